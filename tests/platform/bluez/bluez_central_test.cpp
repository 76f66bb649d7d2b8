// The BlueZ central against the fake bluetoothd on the private bus: each item of the central
// contract (mobrix/platform/ble_central.hpp) as bluetoothd gives it, and the default central.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "mobrix/platform/bluez_central.hpp"
#include "mobrix/platform/internal/bluez/bluez_central.hpp"
#include "mobrix/platform/internal/bluez/bluez_client.hpp"
#include "mobrix/sandbox/simulated_central.hpp"
#include "tests/support/bluez_fake/bluez_test_bed.hpp"
#include "tests/support/event_log.hpp"
#include "tests/support/scoped_environment.hpp"

namespace mobrix::platform {
namespace {

using testsupport::EventLog;
using sandbox::VirtualBox;
using testsupport::bluez::BluezTestBed;
using testsupport::bluez::FakeBluez;
using testsupport::bluez::FakePeripheral;

const BleUuid kDataService = BleUuid::fromUInt16(0xFEF6);
const BleUuid kUpdateService = BleUuid::fromUInt16(0xFEF5);
const BleUuid kNotifyCharacteristic = BleUuid::parse("0783b03e-8535-b5a0-7140-a304d2495cb8");
const BleUuid kIdleCharacteristic = BleUuid::parse("0783b03e-8535-b5a0-7140-a304d2495cb9");
const BleUuid kWriteCharacteristic = BleUuid::parse("0783b03e-8535-b5a0-7140-a304d2495cba");
constexpr const char* kFirstDevice = "/org/bluez/hci0/dev_C0_00_00_00_00_01";

// Lock request (command 3, key 1, sequence 7) and the box's answer, written out by hand.
const Bytes kLockRequest = {0xAA, 0x00, 0x00, 0x07, 0x00, 0x04, 0xC0, 0xCB, 0x03, 0x00, 0x01, 0x00};
const Bytes kLockReply = {0xAA, 0x02, 0x00, 0x07, 0x00, 0x05, 0x9D, 0x53, 0x03, 0x00, 0x81, 0x01, 0x00};

std::string hex(const Bytes& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (auto b : bytes) {
    out.push_back(digits[b >> 4]);
    out.push_back(digits[b & 0x0F]);
  }
  return out;
}

std::string codeOf(const std::optional<Error>& error) {
  if (!error) return "none";
  if (error->domain != kCentralErrorDomain) return error->domain;
  return std::to_string(error->code);
}

std::string code(CentralErrorCode c) { return std::to_string(static_cast<int>(c)); }

// Every report as one line, in arrival order.
class Recorder : public CentralDelegate {
 public:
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
  void peripheralDidDiscoverServices(const PeripheralId&, const std::optional<Error>& e) override {
    log.add("services " + codeOf(e));
  }
  void peripheralDidDiscoverCharacteristicsForService(const PeripheralId&, const BleUuid& s,
                                                      const std::optional<Error>&) override {
    log.add("characteristics " + s.toString());
  }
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
    log.add("written " + c.toString() + " " + codeOf(e));
  }
  void peripheralIsReadyToSendWriteWithoutResponse(const PeripheralId&) override { log.add("ready"); }

  const std::vector<std::string>& events() const { return log.events; }
  int count(const std::string& event) const {
    return static_cast<int>(std::count(log.events.begin(), log.events.end(), event));
  }
  int countStartingWith(const std::string& prefix) const {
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
  explicit Rig(FakeBluez::Options options = {}) : bed(options) {
    auto opened = bluez::openBluezCentral(bed.busAddress());
    if (opened.isError()) throw std::runtime_error(opened.error()->localizedDescription());
    central = *opened.value();
    central->setDelegate(recorder);
  }
  // A central destroyed with a link up disconnects it first: let that finish on this bus.
  ~Rig() {
    central.reset();
    bed.runUntil([&] { return bed.fake().activeClients() == 0; });
  }

  bool run(const std::function<bool()>& pred) { return bed.runUntil(pred); }
  bool runUntilSaw(const std::string& event) {
    return run([&] { return recorder->saw(event); });
  }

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
    central->scanForPeripherals({kDataService}, false);
    bool found = runUntilSaw("discovered " + device);
    central->stopScan();
    return found;
  }

  // Finds, connects and discovers the box's data service and its characteristics.
  bool connectAndDiscover(const std::string& device) {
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
  std::shared_ptr<BluezCentral> central;
  std::shared_ptr<VirtualBox> box;
};

constexpr int kPoweredOn = static_cast<int>(CentralState::poweredOn);
const std::string kOn = "state " + std::to_string(kPoweredOn);
const std::string kOff = "state " + std::to_string(static_cast<int>(CentralState::poweredOff));
const std::string kUnsupported = "state " + std::to_string(static_cast<int>(CentralState::unsupported));

// ---------------------------------------------------------------- state

TEST(BluezCentral, ReportsItsStateOnceKnownAndEveryChange) {
  Rig rig;
  // Nothing before bluetoothd answered: the first report is the real state.
  EXPECT_EQ(rig.central->state(), CentralState::unknown);
  EXPECT_EQ(rig.central->stateDescription(), "Asking bluetoothd (org.bluez) on the system bus for its adapters.");
  ASSERT_TRUE(rig.poweredOn());
  EXPECT_EQ(rig.central->adapterPath(), "/org/bluez/hci0");
  EXPECT_EQ(rig.central->stateDescription(), "The Bluetooth adapter hci0 is on.");

  rig.bed.fake().setPowered(false);
  ASSERT_TRUE(rig.runUntilSaw(kOff));
  EXPECT_EQ(rig.central->stateDescription(), "The Bluetooth adapter hci0 is powered off.");
  rig.bed.fake().setPowered(true);
  ASSERT_TRUE(rig.run([&] { return rig.recorder->count(kOn) == 2; }));

  rig.bed.stopFake();
  ASSERT_TRUE(rig.runUntilSaw(kUnsupported));
  EXPECT_EQ(rig.central->stateDescription(),
            "bluetoothd (org.bluez) is not on the system bus (org.freedesktop.DBus.Error.ServiceUnknown).");
  rig.bed.startFake({.powered = false});
  ASSERT_TRUE(rig.run([&] { return rig.recorder->count(kOff) == 2; }));

  EXPECT_EQ(rig.recorder->events(), (std::vector<std::string>{kOn, kOff, kOn, kUnsupported, kOff}));
  EXPECT_TRUE(rig.recorder->log.allOnMainQueue);

  // A new delegate hears the state once.
  auto second = std::make_shared<Recorder>();
  rig.central->setDelegate(second);
  ASSERT_TRUE(rig.run([&] { return second->saw(kOff); }));
  EXPECT_EQ(second->events(), std::vector<std::string>{kOff});
}

// ---------------------------------------------------------------- scan

TEST(BluezCentral, ScanReportsEachManufacturerDataEntryAndOnlyTheScannedServices) {
  Rig rig;
  auto two = rig.bed.fake().addDevice(std::make_shared<Advertiser>(FakePeripheral::Advertisement{
      .name = "TWO", .manufacturerData = {{0x01AA, {0x01, 0x02, 0x03}}, {0x0059, {0x09}}}, .serviceUuids = {"fef6"},
      .rssi = -71}));
  auto other = rig.bed.fake().addDevice(std::make_shared<Advertiser>(FakePeripheral::Advertisement{
      .name = "HEART", .manufacturerData = {{0x0059, {0x07}}}, .serviceUuids = {"180d"}, .rssi = -50}));
  ASSERT_TRUE(rig.poweredOn());

  // Another client discovers every device first: bluetoothd shows both to us too, and sends
  // nothing new about them when our scan starts.
  auto wide = bluez::BluezClient::create(rig.bed.connect());
  ASSERT_TRUE(rig.run([&] { return wide->available(); }));
  wide->startDiscovery(rig.bed.fake().adapterPath(), nullptr);
  auto seen = [&](const std::string& d) { return wide->device(d) && wide->device(d)->rssi; };
  ASSERT_TRUE(rig.run([&] { return seen(two) && seen(other); }));

  rig.central->scanForPeripherals({kDataService}, false);
  EXPECT_TRUE(rig.central->isScanning());
  ASSERT_TRUE(rig.run([&] { return rig.recorder->count("discovered " + two) == 2; }));
  ASSERT_EQ(rig.recorder->advertisements.size(), 2u);
  // Company id first, little-endian, then its data: one report per entry (0x0059 sorts first).
  EXPECT_EQ(rig.recorder->advertisements[0].manufacturerData, (Bytes{0x59, 0x00, 0x09}));
  EXPECT_EQ(rig.recorder->advertisements[1].manufacturerData, (Bytes{0xAA, 0x01, 0x01, 0x02, 0x03}));
  EXPECT_EQ(rig.recorder->advertisements[1].localName, "TWO");
  EXPECT_EQ(rig.recorder->advertisements[1].serviceUuids, std::vector<BleUuid>{kDataService});
  EXPECT_EQ(rig.recorder->rssis, (std::vector<int>{-71, -71}));
  EXPECT_EQ(rig.central->name(two), "TWO");

  // The filter bluetoothd got: the 128-bit form, LE only, duplicates as asked.
  ASSERT_TRUE(rig.run([&] { return rig.bed.fake().discoverySessions().size() == 2; }));
  auto sessions = rig.bed.fake().discoverySessions();
  auto ours = std::find_if(sessions.begin(), sessions.end(), [](auto& s) { return !s.uuids.empty(); });
  ASSERT_NE(ours, sessions.end());
  EXPECT_EQ(ours->uuids, std::vector<std::string>{"0000fef6-0000-1000-8000-00805f9b34fb"});
  EXPECT_EQ(ours->transport, "le");
  EXPECT_FALSE(ours->duplicateData);

  // With duplicates every advertisement is reported again.
  rig.recorder->clear();
  rig.central->scanForPeripherals({kDataService}, true);
  ASSERT_TRUE(rig.run([&] { return rig.recorder->count("discovered " + two) >= 6; }));
  EXPECT_EQ(rig.recorder->count("discovered " + other), 0);

  rig.central->stopScan();
  EXPECT_FALSE(rig.central->isScanning());
  ASSERT_TRUE(rig.run([&] { return rig.bed.fake().discoverySessions().size() == 1; }));
  EXPECT_TRUE(rig.recorder->log.allOnMainQueue);
}

// ---------------------------------------------------------------- call order and connect

TEST(BluezCentral, CallsOutOfOrderDoNothing) {
  Rig rig;
  auto device = rig.addBox();
  ASSERT_TRUE(rig.poweredOn());
  // Not reported by a scan yet.
  rig.central->connect(device);
  ASSERT_TRUE(rig.find(device));
  // Not connected.
  rig.central->discoverServices(device);
  rig.central->discoverCharacteristics(device, kDataService);
  rig.central->writeValue(kLockRequest, device, kDataService, kWriteCharacteristic, WriteType::withoutResponse);
  rig.central->connect(device);
  ASSERT_TRUE(rig.runUntilSaw("connected " + device));
  EXPECT_EQ(rig.bed.fake().connectRequests(device), 1);
  // Connected, services not discovered.
  EXPECT_TRUE(rig.central->services(device).empty());
  rig.central->discoverCharacteristics(device, kDataService);
  rig.central->setNotifyValue(true, device, kDataService, kNotifyCharacteristic);
  rig.central->writeValue(kLockRequest, device, kDataService, kWriteCharacteristic, WriteType::withoutResponse);
  rig.central->discoverServices(device);
  ASSERT_TRUE(rig.runUntilSaw("services none"));
  EXPECT_EQ(rig.central->services(device),
            (std::vector<BleUuid>{kDataService.full(), kUpdateService.full()}));
  // Characteristics of the data service not discovered.
  EXPECT_TRUE(rig.central->characteristics(device, kDataService).empty());
  rig.central->writeValue(kLockRequest, device, kDataService, kWriteCharacteristic, WriteType::withoutResponse);
  rig.central->discoverCharacteristics(device, kDataService);
  ASSERT_TRUE(rig.runUntilSaw("characteristics " + kDataService.full().toString()));
  EXPECT_EQ(rig.central->characteristics(device, kDataService),
            (std::vector<BleUuid>{kNotifyCharacteristic, kIdleCharacteristic, kWriteCharacteristic}));

  EXPECT_TRUE(rig.bed.fake().writes().empty());
  EXPECT_EQ(rig.recorder->events(),
            (std::vector<std::string>{kOn, "discovered " + device, "connected " + device, "services none",
                                      "characteristics " + kDataService.full().toString()}));
}

// The whole path, 16-bit UUIDs given and 128-bit ones reported: notifications confirmed once
// StartNotify returned and Notifying is true; a write with response confirmed before the box's
// answer to it.
TEST(BluezCentral, NotifiesAndConfirmsAWriteBeforeTheAnswerToIt) {
  Rig rig;
  auto device = rig.addBox();
  ASSERT_TRUE(rig.connectAndDiscover(device));
  rig.bed.fake().holdNotifying(true);
  rig.central->setNotifyValue(true, device, kDataService, kNotifyCharacteristic);
  // StartNotify has returned by the time a later write is confirmed; Notifying is not true yet.
  rig.central->writeValue({0x00}, device, kDataService, kIdleCharacteristic, WriteType::withResponse);
  ASSERT_TRUE(rig.runUntilSaw("written " + kIdleCharacteristic.toString() + " none"));
  const std::string notifying = "notifying " + kNotifyCharacteristic.toString() + " none";
  EXPECT_FALSE(rig.recorder->saw(notifying));
  rig.bed.fake().holdNotifying(false);
  ASSERT_TRUE(rig.runUntilSaw(notifying));
  auto path = rig.bed.fake().characteristicPath(device, "fef6", kNotifyCharacteristic.toString());
  ASSERT_FALSE(path.empty());

  rig.recorder->clear();
  rig.central->writeValue(kLockRequest, device, kDataService, kWriteCharacteristic, WriteType::withResponse);
  const std::string answer = "value " + kNotifyCharacteristic.toString() + " " + hex(kLockReply);
  ASSERT_TRUE(rig.runUntilSaw(answer));
  EXPECT_EQ(rig.recorder->events(),
            (std::vector<std::string>{"written " + kWriteCharacteristic.toString() + " none", answer}));
  EXPECT_EQ(rig.central->value(device, kDataService, kNotifyCharacteristic), kLockReply);
  ASSERT_EQ(rig.bed.fake().writes().size(), 2u);
  EXPECT_EQ(rig.bed.fake().writes()[1].type, "request");
  EXPECT_EQ(rig.bed.fake().writes()[1].value, kLockRequest);

  // Asking again confirms again; switching off stops the values.
  rig.central->setNotifyValue(true, device, kDataService, kNotifyCharacteristic);
  ASSERT_TRUE(rig.runUntilSaw(notifying));
  rig.central->setNotifyValue(false, device, kDataService, kNotifyCharacteristic);
  ASSERT_TRUE(rig.runUntilSaw("not notifying " + kNotifyCharacteristic.toString() + " none"));
  EXPECT_EQ(rig.recorder->count(notifying), 1);
  EXPECT_TRUE(rig.recorder->log.allOnMainQueue);
}

// Writes reach the box in the order they were made: a write with response waits for every
// earlier write, one without response for the write with response ahead of it. At most
// kWritesWithoutResponseInFlight writes are unanswered; the central says when it takes more.
TEST(BluezCentral, WritesKeepTheirOrderAndWritesWithoutResponseHaveFlowControl) {
  Rig rig;
  auto device = rig.addBox();
  ASSERT_TRUE(rig.connectAndDiscover(device));
  rig.bed.fake().holdWriteResponses(true);

  rig.central->writeValue({0x00}, device, kDataService, kIdleCharacteristic, WriteType::withResponse);
  std::uint8_t n = 1;
  while (rig.central->canSendWriteWithoutResponse(device) && n < 100) {
    rig.central->writeValue({n++}, device, kDataService, kIdleCharacteristic, WriteType::withoutResponse);
  }
  EXPECT_EQ(n, BluezCentral::kWritesWithoutResponseInFlight);
  // Anything sent before this call's own has reached the fake by its confirmation: only the
  // write with response.
  rig.central->setNotifyValue(true, device, kDataService, kNotifyCharacteristic);
  ASSERT_TRUE(rig.runUntilSaw("notifying " + kNotifyCharacteristic.toString() + " none"));
  ASSERT_EQ(rig.bed.fake().writes().size(), 1u);
  EXPECT_FALSE(rig.recorder->saw("ready"));

  rig.bed.fake().holdWriteResponses(false);
  ASSERT_TRUE(rig.runUntilSaw("ready"));
  EXPECT_TRUE(rig.central->canSendWriteWithoutResponse(device));
  // Three requests in a row: bluetoothd refuses a second one while the first is pending, so each
  // waits for the one before.
  for (std::uint8_t v : {0x10, 0x11, 0x12})
    rig.central->writeValue({v}, device, kDataService, kIdleCharacteristic, WriteType::withResponse);
  const std::string written = "written " + kIdleCharacteristic.toString() + " none";
  ASSERT_TRUE(rig.run([&] { return rig.recorder->count(written) == 4; }));

  std::vector<std::string> seen;
  for (auto& w : rig.bed.fake().writes()) seen.push_back(w.type + " " + hex(w.value));
  EXPECT_EQ(seen, (std::vector<std::string>{"request 00", "command 01", "command 02", "command 03", "request 10",
                                            "request 11", "request 12"}));
  EXPECT_EQ(rig.recorder->count("ready"), 1);
  EXPECT_EQ(rig.recorder->countStartingWith("written"), 4);
}

TEST(BluezCentral, CancelOfAPendingConnectFailsItWithCancelled) {
  Rig rig;
  auto device = rig.addBox();
  ASSERT_TRUE(rig.find(device));
  rig.bed.fake().setConnectAnswer(device, FakeBluez::ConnectAnswer::silence);
  rig.central->connect(device);
  ASSERT_TRUE(rig.run([&] { return rig.bed.fake().connectRequests(device) == 1; }));
  rig.central->cancelPeripheralConnection(device);
  // A connect asked for while the cancel runs starts once it is over.
  rig.bed.fake().setConnectAnswer(device, FakeBluez::ConnectAnswer::link);
  rig.central->connect(device);
  ASSERT_TRUE(rig.runUntilSaw("connected " + device));
  EXPECT_EQ(rig.recorder->events(),
            (std::vector<std::string>{kOn, "discovered " + device,
                                      "failed " + device + " " + code(CentralErrorCode::cancelled),
                                      "connected " + device}));
  EXPECT_EQ(rig.bed.fake().connectRequests(device), 2);

  // A connect that bluetoothd fails is reported once.
  rig.central->cancelPeripheralConnection(device);
  ASSERT_TRUE(rig.runUntilSaw("disconnected " + device + " none"));
  rig.bed.fake().setConnectAnswer(device, FakeBluez::ConnectAnswer::fail);
  rig.central->connect(device);
  ASSERT_TRUE(rig.runUntilSaw("failed " + device + " " + code(CentralErrorCode::connectionFailed)));
  EXPECT_FALSE(rig.bed.fake().connected(device));
}

// No error when the stack asked; otherwise Device1.Disconnected's reason when bluetoothd sends
// one, and `unknown` when it does not (bookworm).
TEST(BluezCentral, DisconnectReasons) {
  enum class Cause { stackAsked, boxEnded, outOfRange };
  struct Case {
    bool signal;
    Cause cause;
    std::string expected;
  };
  for (const auto& c : {Case{false, Cause::stackAsked, "none"}, Case{false, Cause::boxEnded, code(CentralErrorCode::unknown)},
                        Case{false, Cause::outOfRange, code(CentralErrorCode::unknown)},
                        Case{true, Cause::stackAsked, "none"},
                        Case{true, Cause::boxEnded, code(CentralErrorCode::remoteDisconnected)},
                        Case{true, Cause::outOfRange, code(CentralErrorCode::linkLost)}}) {
    SCOPED_TRACE(std::to_string(c.signal) + " " + std::to_string(static_cast<int>(c.cause)));
    Rig rig({.disconnectedSignal = c.signal});
    auto device = rig.addBox();
    ASSERT_TRUE(rig.connectAndDiscover(device));
    switch (c.cause) {
      case Cause::stackAsked:
        rig.central->cancelPeripheralConnection(device);
        break;
      case Cause::boxEnded:
        rig.box->perform({VirtualBox::disconnect(std::chrono::milliseconds(0))});
        break;
      case Cause::outOfRange:
        rig.bed.fake().dropLink(device);
        break;
    }
    ASSERT_TRUE(rig.run([&] { return rig.recorder->countStartingWith("disconnected ") == 1; }));
    EXPECT_TRUE(rig.recorder->saw("disconnected " + device + " " + c.expected));
    // The link is gone with everything discovered on it.
    EXPECT_TRUE(rig.central->services(device).empty());
    EXPECT_FALSE(rig.central->canSendWriteWithoutResponse(device));
  }
}

TEST(BluezCentral, PoweringOffEndsTheLinkAndTheScan) {
  Rig rig;
  auto device = rig.addBox();
  ASSERT_TRUE(rig.connectAndDiscover(device));
  rig.central->scanForPeripherals({kDataService}, true);
  rig.bed.fake().setPowered(false);
  ASSERT_TRUE(rig.runUntilSaw(kOff));
  EXPECT_FALSE(rig.central->isScanning());
  EXPECT_TRUE(rig.central->services(device).empty());
  rig.central->scanForPeripherals({kDataService}, true);
  EXPECT_FALSE(rig.central->isScanning());

  rig.bed.fake().setPowered(true);
  ASSERT_TRUE(rig.run([&] { return rig.recorder->count(kOn) == 2; }));
  rig.recorder->clear();
  rig.central->connect(device);
  ASSERT_TRUE(rig.runUntilSaw("connected " + device));
}

TEST(BluezCentral, ConnectedSignalStrengthIsNotSupported) {
  Rig rig;
  auto device = rig.addBox();
  ASSERT_TRUE(rig.connectAndDiscover(device));
  EXPECT_FALSE(rig.central->supportsConnectedRSSI());
  rig.central->readRSSI(device);
  EXPECT_TRUE(rig.runUntilSaw("rssi " + code(CentralErrorCode::notSupported)));
}

TEST(BluezCentral, ACentralThatGoesAwayTakesItsLinkWithIt) {
  Rig rig;
  auto device = rig.addBox();
  ASSERT_TRUE(rig.connectAndDiscover(device));
  ASSERT_TRUE(rig.bed.fake().connected(device));
  rig.central.reset();
  // The Disconnect goes out, and the connection closes once bluetoothd answered it.
  EXPECT_TRUE(rig.run([&] { return !rig.bed.fake().connected(device) && rig.bed.fake().activeClients() == 0; }));
}

// ---------------------------------------------------------------- the default central

TEST(BluezCentral, IsTheDefaultWhenTheSystemBusCanBeReached) {
  BluezTestBed bed;
  auto state = [&](const std::shared_ptr<Central>& central) {
    auto recorder = std::make_shared<Recorder>();
    central->setDelegate(recorder);
    bed.runUntil([&] { return !recorder->events().empty(); });
    return recorder->events();
  };
  {
    testsupport::ScopedEnvironment system("DBUS_SYSTEM_BUS_ADDRESS", bed.busAddress());
    auto central = makeCentral();
    ASSERT_TRUE(std::dynamic_pointer_cast<BluezCentral>(central));
    EXPECT_EQ(state(central), std::vector<std::string>{kOn});

    // A host's own central wins.
    auto mine = std::make_shared<sandbox::SimulatedCentral>();
    installCentralFactory([mine] { return mine; });
    EXPECT_EQ(makeCentral(), mine);
    installCentralFactory(nullptr);

    // bluetoothd missing from the bus.
    bed.stopFake();
    auto lonely = makeCentral();
    EXPECT_EQ(state(lonely), std::vector<std::string>{kUnsupported});
    EXPECT_EQ(std::dynamic_pointer_cast<BluezCentral>(lonely)->stateDescription(),
              "bluetoothd (org.bluez) is not on the system bus (org.freedesktop.DBus.Error.ServiceUnknown).");
  }
  {
    // No system bus at all: Bluetooth is unsupported, as without any backend.
    testsupport::ScopedEnvironment system("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/mobrix/bus");
    auto central = makeCentral();
    EXPECT_FALSE(std::dynamic_pointer_cast<BluezCentral>(central));
    EXPECT_EQ(state(central), std::vector<std::string>{kUnsupported});
    EXPECT_FALSE(BluezCentral::openSystemBus().isObject());
  }
}

}  // namespace
}  // namespace mobrix::platform
