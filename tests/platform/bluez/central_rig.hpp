// What the tests of the BlueZ central share: a fake bluetoothd with a central on the same private
// bus, a delegate that records every report as one line, and the box's UUIDs and frames.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "mobrix/platform/bluez_central.hpp"
#include "mobrix/platform/internal/bluez/bluez_central.hpp"
#include "mobrix/platform/internal/bluez/bluez_client.hpp"
#include "tests/support/bluez_fake/bluez_test_bed.hpp"
#include "tests/support/event_log.hpp"

namespace mobrix::platform::central_test {

using sandbox::VirtualBox;
using testsupport::EventLog;
using testsupport::bluez::BluezTestBed;
using testsupport::bluez::FakeBluez;
using testsupport::bluez::FakePeripheral;
using testsupport::bluez::RepeatedStartNotify;

// find filters its scan by this service and connectAndDiscover discovers its characteristics; that
// step waits for the line built from full().toString(), so the central must report the service in
// that full form for the wait to end.
const BleUuid kDataService = BleUuid::fromUInt16(0xFEF6);
const BleUuid kUpdateService = BleUuid::fromUInt16(0xFEF5);
const BleUuid kNotifyCharacteristic = BleUuid::parse("0783b03e-8535-b5a0-7140-a304d2495cb8");
const BleUuid kIdleCharacteristic = BleUuid::parse("0783b03e-8535-b5a0-7140-a304d2495cb9");
const BleUuid kWriteCharacteristic = BleUuid::parse("0783b03e-8535-b5a0-7140-a304d2495cba");
// A device object path in bluetoothd's layout, under adapter hci0.
inline constexpr const char* kFirstDevice = "/org/bluez/hci0/dev_C0_00_00_00_00_01";

// Lock request (command 3, key 1, sequence 7) and the box's answer, written out by hand.
const Bytes kLockRequest = {0xAA, 0x00, 0x00, 0x07, 0x00, 0x04, 0xC0, 0xCB, 0x03, 0x00, 0x01, 0x00};
const Bytes kLockReply = {0xAA, 0x02, 0x00, 0x07, 0x00, 0x05, 0x9D, 0x53, 0x03, 0x00, 0x81, 0x01, 0x00};

// Each byte becomes two lowercase digits, high half first: {0xAA, 0x03} gives "aa03" and an empty
// value gives "", so value lines can be compared with frames written as hex.
inline std::string hex(const Bytes& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (auto b : bytes) {
    out.push_back(digits[b >> 4]);
    out.push_back(digits[b & 0x0F]);
  }
  return out;
}

// No error gives "none", an error of another domain gives its domain name instead of its number,
// and a central error gives its code as a decimal number; a requested disconnect therefore logs as
// "disconnected <path> none".
inline std::string codeOf(const std::optional<Error>& error) {
  if (!error) return "none";
  if (error->domain != kCentralErrorDomain) return error->domain;
  return std::to_string(error->code);
}

// Empty both when there is no error and when the error has no description.
inline std::string textOf(const std::optional<Error>& error) { return error ? error->description.value_or("") : ""; }

// Builds the number part of an expected line the way codeOf prints a central error, e.g. "failed "
// + device + " " + code(...).
inline std::string code(CentralErrorCode c) { return std::to_string(static_cast<int>(c)); }

// Every report as one line, in arrival order.
class Recorder : public CentralDelegate {
 public:
  // Lines in arrival order; advertisements and rssis grow by one with each "discovered" line, so
  // entry i of each belongs to the same discovery.
  EventLog log;
  std::vector<Advertisement> advertisements;
  std::vector<int> rssis;

  void centralManagerDidUpdateState(CentralState state) override {
    log.add("state " + std::to_string(static_cast<int>(state)));
  }
  void centralManagerDidDiscoverPeripheral(const PeripheralId& p, const Advertisement& ad, int rssi) override {
    log.add("discovered " + p);
    advertisements.push_back(ad);
    rssis.push_back(rssi);
  }
  void centralManagerDidConnectPeripheral(const PeripheralId& p) override { log.add("connected " + p); }
  void centralManagerDidFailToConnectPeripheral(const PeripheralId& p, const std::optional<Error>& e) override {
    log.add("failed " + p + " " + codeOf(e));
  }
  void centralManagerDidDisconnectPeripheral(const PeripheralId& p, const std::optional<Error>& e) override {
    log.add("disconnected " + p + " " + codeOf(e));
  }
  // The line names no peripheral, so "services none" matches a successful discovery on any
  // peripheral.
  void peripheralDidDiscoverServices(const PeripheralId&, const std::optional<Error>& e) override {
    log.add("services " + codeOf(e));
  }
  // The error is not recorded: a failed characteristic discovery logs the same line as a
  // successful one.
  void peripheralDidDiscoverCharacteristicsForService(const PeripheralId&, const BleUuid& s,
                                                      const std::optional<Error>&) override {
    log.add("characteristics " + s.toString());
  }
  // The error is dropped here too; only the characteristic and the value in hex are logged.
  void peripheralDidUpdateValueForCharacteristic(const PeripheralId&, const BleUuid&, const BleUuid& c,
                                                 const Bytes& value, const std::optional<Error>&) override {
    log.add("value " + c.toString() + " " + hex(value));
  }
  void peripheralDidReadRSSI(const PeripheralId&, int, const std::optional<Error>& e) override {
    log.add("rssi " + codeOf(e));
  }
  void peripheralDidUpdateNotificationStateForCharacteristic(const PeripheralId&, const BleUuid&, const BleUuid& c,
                                                             bool enabled, const std::optional<Error>& e) override {
    log.add(std::string(enabled ? "notifying " : "not notifying ") + c.toString() + " " + codeOf(e));
  }
  void peripheralDidWriteValueForCharacteristic(const PeripheralId&, const BleUuid&, const BleUuid& c,
                                                const std::optional<Error>& e) override {
    // The line keeps only the code; the description goes to errorTexts in the same order, for
    // tests that check the text.
    log.add("written " + c.toString() + " " + codeOf(e));
    if (e) errorTexts.push_back(textOf(e));
  }
  void peripheralIsReadyToSendWriteWithoutResponse(const PeripheralId&) override { log.add("ready"); }
  void peripheralDidModifyServices(const PeripheralId& p) override { log.add("services changed " + p); }

  // clear() leaves this untouched, so it still holds texts from before a clear.
  std::vector<std::string> errorTexts;

  const std::vector<std::string>& events() const { return log.events; }
  // Counts whole lines that match exactly, not lines that merely contain the text.
  int count(const std::string& event) const {
    return static_cast<int>(std::count(log.events.begin(), log.events.end(), event));
  }
  int countStartingWith(const std::string& prefix) const {
    // rfind at position 0 is a starts-with test: the prefix "written " counts every write report,
    // whatever its characteristic or code.
    return static_cast<int>(std::count_if(log.events.begin(), log.events.end(),
                                          [&](const std::string& e) { return e.rfind(prefix, 0) == 0; }));
  }
  bool saw(const std::string& event) const { return count(event) > 0; }
  void clear() {
    log.events.clear();
    advertisements.clear();
    rssis.clear();
  }
};

// A peripheral that only advertises (and takes a link without services).
class Advertiser final : public FakePeripheral {
 public:
  // The link is accepted at once inside connect, offers no services, and writes and notify changes
  // are dropped.
  explicit Advertiser(Advertisement ad) : ad_(std::move(ad)) {}
  void attach(Link*) override {}
  bool advertising() const override { return true; }
  Advertisement advertisement() const override { return ad_; }
  std::vector<Service> services() const override { return {}; }
  void connect(std::function<void(bool)> done) override { done(true); }
  void disconnect() override {}
  void setNotifying(const std::string&, const std::string&, bool) override {}
  void write(const std::string&, const std::string&, const Bytes&, bool) override {}

 private:
  Advertisement ad_;
};

// A fake bluetoothd, a BlueZ central on the same private bus and the delegate that hears it.
struct Rig {
  // The central is built on the rig's own bus connection, and the recorder becomes its delegate
  // before any step runs, so no report is missed.
  explicit Rig(FakeBluez::Options options = {}, bluez::BluezCentralSettings settings = {}) : bed(options) {
    connection = bed.connect();
    central = bluez::makeBluezCentral(connection, settings);
    central->setDelegate(recorder);
  }
  // A central destroyed with a link up disconnects it first: let that finish on this bus.
  ~Rig() {
    // The central goes first so that its final disconnect leaves over the still open connection;
    // the wait then runs until bluetoothd sees no client, and a failed wait is ignored.
    central.reset();
    connection.reset();
    bed.runUntil([&] { return bed.fake().activeClients() == 0; });
  }

  // Uses the test bed's default bound; false means the predicate never held within it.
  bool run(const std::function<bool()>& pred) { return bed.runUntil(pred); }
  bool runUntilSaw(const std::string& event) {
    return run([&] { return recorder->saw(event); });
  }

  // By default the box needs no connect key; each call replaces box, and the device path comes
  // from the bed.
  std::string addBox(VirtualBox::Config config = {.requiresConnectKey = false}) {
    box = VirtualBox::make(config);
    return bed.addBox(box);
  }

  bool poweredOn() {
    return run([&] { return central->state() == CentralState::poweredOn; });
  }

  // Scans until the device is reported, then stops.
  bool find(const std::string& device) {
    if (!poweredOn()) return false;
    // The second argument is false; the scan is stopped whether or not the device turned up, so no
    // discovery stays running.
    central->scanForPeripherals({kDataService}, false);
    bool found = runUntilSaw("discovered " + device);
    central->stopScan();
    return found;
  }

  // Finds, connects and discovers the box's data service and its characteristics.
  bool connectAndDiscover(const std::string& device) {
    // Each step waits for the report of the one before it and returns false at the first that
    // never comes, possibly leaving a link up for the destructor to end.
    if (!find(device)) return false;
    central->connect(device);
    if (!runUntilSaw("connected " + device)) return false;
    central->discoverServices(device);
    if (!runUntilSaw("services none")) return false;
    central->discoverCharacteristics(device, kDataService);
    return runUntilSaw("characteristics " + kDataService.full().toString());
  }

  BluezTestBed bed;
  std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
  // The central's own connection: another client on it is the same client to bluetoothd.
  std::shared_ptr<bluez::DBusConnection> connection;
  std::shared_ptr<BluezCentral> central;
  std::shared_ptr<VirtualBox> box;
};

// Built exactly as Recorder builds its state lines, so these compare equal to whole logged events.
constexpr int kPoweredOn = static_cast<int>(CentralState::poweredOn);
const std::string kOn = "state " + std::to_string(kPoweredOn);
const std::string kOff = "state " + std::to_string(static_cast<int>(CentralState::poweredOff));
const std::string kUnsupported = "state " + std::to_string(static_cast<int>(CentralState::unsupported));

}  // namespace mobrix::platform::central_test
