// The BlueZ central against the fake bluetoothd on the private bus: each item of the central
// contract (mobrix/platform/ble_central.hpp) as bluetoothd gives it for state, scan and links,
// and the default central. Notifications, writes and Service Changed: bluez_central_gatt_test.cpp.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "tests/platform/bluez/central_rig.hpp"
#include "mobrix/sandbox/simulated_central.hpp"
#include "tests/support/scoped_environment.hpp"

namespace mobrix::platform {
namespace {

using namespace central_test;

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

// bluetoothd is connecting the device itself when the central's Connect comes (InProgress): the
// attempt is that one and succeeds once Connected is true; the central going away later drops
// the link.
TEST(BluezCentral, ConnectAnsweredInProgressSucceedsOnceTheLinkIsUp) {
  Rig rig;
  auto device = rig.addBox();
  ASSERT_TRUE(rig.find(device));
  rig.bed.fake().setConnectAnswer(device, FakeBluez::ConnectAnswer::alreadyConnecting);
  rig.central->connect(device);
  ASSERT_TRUE(rig.run([&] { return rig.recorder->countStartingWith("connected") + rig.recorder->countStartingWith("failed") == 1; }));
  EXPECT_TRUE(rig.recorder->saw("connected " + device));
  EXPECT_EQ(rig.bed.fake().connectRequests(device), 1);
  rig.central->discoverServices(device);
  ASSERT_TRUE(rig.runUntilSaw("services none"));
  rig.central.reset();
  EXPECT_TRUE(rig.run([&] { return !rig.bed.fake().connected(device); }));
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
    // bluetoothd turns ServicesResolved false before Connected: that is no Service Changed.
    EXPECT_EQ(rig.recorder->countStartingWith("services changed"), 0);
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
  rig.connection.reset();
  // The Disconnect goes out, and the connection closes once bluetoothd answered it.
  EXPECT_TRUE(rig.run([&] { return !rig.bed.fake().connected(device) && rig.bed.fake().activeClients() == 0; }));
}

// A Connect that bluetoothd answered with a failure brought no link up: a link another client
// makes later is that client's, and stays when the central goes away.
TEST(BluezCentral, ALinkAnotherClientMadeAfterAFailedConnectOutlivesTheCentral) {
  Rig rig;
  auto device = rig.addBox();
  ASSERT_TRUE(rig.find(device));
  rig.bed.fake().setConnectAnswer(device, FakeBluez::ConnectAnswer::fail);
  rig.central->connect(device);
  ASSERT_TRUE(rig.runUntilSaw("failed " + device + " " + code(CentralErrorCode::connectionFailed)));

  rig.bed.fake().setConnectAnswer(device, FakeBluez::ConnectAnswer::link);
  auto other = bluez::BluezClient::create(rig.bed.connect());
  ASSERT_TRUE(rig.run([&] { return other->available(); }));
  bool up = false;
  other->connect(device, [&](Status s) { up = s.isSuccess(); });
  ASSERT_TRUE(rig.run([&] { return up; }));
  rig.central.reset();
  rig.connection.reset();
  // Only the other client is left on the bus once the central's connection closed.
  ASSERT_TRUE(rig.run([&] { return rig.bed.fake().activeClients() == 1; }));
  EXPECT_TRUE(rig.bed.fake().connected(device));
  other.reset();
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
