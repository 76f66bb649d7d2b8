// The org.bluez client against the fake bluetoothd on a private bus, with virtual boxes behind it.
#include <systemd/sd-bus.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "mobrix/platform/internal/bluez/bluez_client.hpp"
#include "tests/support/bluez_fake/bluez_test_bed.hpp"
#include "tests/support/event_log.hpp"

namespace mobrix::platform::bluez {
namespace {

using sandbox::BoxAction;
using testsupport::EventLog;
using sandbox::VirtualBox;
using testsupport::bluez::BluezTestBed;
using testsupport::bluez::FakeBluez;

constexpr const char* kDataService = "0000fef6-0000-1000-8000-00805f9b34fb";
constexpr const char* kUpdateService = "0000fef5-0000-1000-8000-00805f9b34fb";
constexpr const char* kNotifyCharacteristic = "0783b03e-8535-b5a0-7140-a304d2495cb8";
constexpr const char* kWriteCharacteristic = "0783b03e-8535-b5a0-7140-a304d2495cba";

// Lock request (command 3, key 1, sequence 7) and the box's answer, written out by hand.
const Bytes kLockRequest = {0xAA, 0x00, 0x00, 0x07, 0x00, 0x04, 0xC0, 0xCB, 0x03, 0x00, 0x01, 0x00};
const Bytes kLockReply = {0xAA, 0x02, 0x00, 0x07, 0x00, 0x05, 0x9D, 0x53, 0x03, 0x00, 0x81, 0x01, 0x00};

// Turns the interface enum into the word used in Recorder's log lines, so expectations such as
// "added service <path>" and "removed service <path>" match exactly; the "?" after the switch
// covers only values outside the four listed cases.
const char* name(BluezInterface i) {
  switch (i) {
    case BluezInterface::adapter: return "adapter";
    case BluezInterface::device: return "device";
    case BluezInterface::gattService: return "service";
    case BluezInterface::gattCharacteristic: return "characteristic";
  }
  return "?";
}

// One propertiesChanged callback kept whole, so a test can look at the invalidated names as well
// as the new values, as the RSSI test does with the last entry.
struct Change {
  ObjectPath path;
  BluezInterface interface;
  PropertyMap changed;
  std::vector<std::string> invalidated;
};

// Observer that records every callback twice: as a text line in the EventLog, whose order and
// exact wording the tests compare, and as structured entries that values() and direct inspection
// read back by path and property.
class Recorder : public BluezObserver {
 public:
  EventLog log;
  std::vector<Error> unavailable;
  std::vector<Change> changes;
  std::vector<std::pair<ObjectPath, BluezInterface>> added;

  void bluezAvailable() override { log.add("available"); }
  void bluezUnavailable(const Error& e) override {
    log.add("unavailable");
    unavailable.push_back(e);
  }
  void interfaceAdded(const ObjectPath& path, BluezInterface i) override {
    log.add(std::string("added ") + name(i) + " " + path);
    added.emplace_back(path, i);
  }
  void interfaceRemoved(const ObjectPath& path, BluezInterface i) override {
    log.add(std::string("removed ") + name(i) + " " + path);
  }
  // The log line is "changed <path>", then each changed key after a space, then each invalidated
  // key prefixed with "-"; Connected changed with RSSI invalidated gives "changed <path> Connected
  // -RSSI". A lookup for "changed <device> Connected" therefore matches only a callback that
  // carried Connected alone.
  void propertiesChanged(const ObjectPath& path, BluezInterface i, const PropertyMap& changed,
                         const std::vector<std::string>& invalidated) override {
    std::string line = std::string("changed ") + path;
    for (auto& [k, v] : changed) line += " " + k;
    for (auto& k : invalidated) line += " -" + k;
    log.add(line);
    changes.push_back({path, i, changed, invalidated});
  }

  // Counts whole-line matches only, so "added device <path>" must equal a logged line exactly.
  int count(const std::string& event) const {
    return static_cast<int>(std::count(log.events.begin(), log.events.end(), event));
  }
  // Values of one property of one object, in the order they changed.
  std::vector<DBusValue> values(const ObjectPath& path, const std::string& property) const {
    std::vector<DBusValue> out;
    for (auto& c : changes)
      if (c.path == path && c.changed.count(property)) out.push_back(c.changed.at(property));
    return out;
  }
  // Answers log.events.size() when the event is absent, which is why callers check the index
  // against the size before relying on the order.
  std::size_t indexOf(const std::string& event) const {
    return static_cast<std::size_t>(std::find(log.events.begin(), log.events.end(), event) - log.events.begin());
  }
};

// Each test gets its own bed with a fake bluetoothd, and a client on a fresh bus connection that
// reports to the recorder; SetUp waits until the client is available, so every test starts with
// the adapter known and "available" as the first logged event.
class BluezClientTest : public ::testing::Test {
 protected:
  explicit BluezClientTest(FakeBluez::Options options = {}) : bed(options) {}

  void SetUp() override {
    client = BluezClient::create(bed.connect(), recorder);
    ASSERT_TRUE(bed.runUntil([&] { return client->available(); }));
  }

  // Runs a call to its end (bounded) and answers its status.
  Status await(const std::function<void(BluezClient::StatusHandler)>& start) {
    auto result = std::make_shared<std::optional<Status>>();
    start([result](Status s) { *result = std::move(s); });
    if (!bed.runUntil([&] { return result->has_value(); })) return Status::error(Error("test", 0, "no answer"));
    return **result;
  }

  std::string adapter() { return bed.fake().adapterPath(); }

  // The default filter asks for the short UUID "fef6" over "le" with duplicate data on; the
  // session test shows the fake receives such short forms as the full lowercase UUID.
  void discover(const DiscoveryFilter& filter = {{"fef6"}, "le", true}) {
    ASSERT_TRUE(await([&](auto done) { client->setDiscoveryFilter(adapter(), filter, done); }).isSuccess());
    ASSERT_TRUE(await([&](auto done) { client->startDiscovery(adapter(), done); }).isSuccess());
  }

  // Discovers the box's device, connects and waits for its services.
  void connectBox(const std::string& device) {
    discover();
    ASSERT_TRUE(bed.runUntil([&] { return client->device(device).has_value(); }));
    ASSERT_TRUE(await([&](auto done) { client->stopDiscovery(adapter(), done); }).isSuccess());
    ASSERT_TRUE(await([&](auto done) { client->connect(device, done); }).isSuccess());
    ASSERT_TRUE(bed.runUntil([&] { return client->device(device)->servicesResolved; }));
  }

  // Answers an empty path when either the service or the characteristic is missing; BoxLinkTest
  // asserts both paths are non-empty before using them.
  ObjectPath characteristicPath(const std::string& device, const char* service, const char* characteristic) {
    auto s = client->findService(device, service);
    if (!s) return {};
    auto c = client->findCharacteristic(s->path, characteristic);
    return c ? c->path : ObjectPath{};
  }

  // Members are built in declaration order: bed, then recorder, then client. They are destroyed in
  // the reverse order, so the client goes away before the recorder it reports to and before the
  // bus it runs on.
  BluezTestBed bed;
  std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
  std::shared_ptr<BluezClient> client;
};

// The log holds only "available" before any call is made. Powering off goes through the client,
// and the fake's own state confirms it.
TEST_F(BluezClientTest, SeesTheAdapterAndReportsOnTheMainQueue) {
  auto adapters = client->adapters();
  ASSERT_EQ(adapters.size(), 1u);
  EXPECT_EQ(adapters[0].path, "/org/bluez/hci0");
  EXPECT_EQ(adapters[0].address, "00:1A:7D:DA:71:13");
  EXPECT_TRUE(adapters[0].powered);
  EXPECT_FALSE(adapters[0].discovering);
  EXPECT_TRUE(client->devices().empty());
  EXPECT_EQ(recorder->log.events, std::vector<std::string>{"available"});

  ASSERT_TRUE(await([&](auto done) { client->setPowered(adapter(), false, done); }).isSuccess());
  // The call's reply and the Powered property change travel separately, so a successful await
  // alone does not prove the cached adapter has changed; hence the second wait.
  ASSERT_TRUE(bed.runUntil([&] { return !client->adapter(adapter())->powered; }));
  EXPECT_FALSE(bed.fake().powered());
  EXPECT_TRUE(recorder->log.allOnMainQueue);
}

// Stopping the fake must drop the adapters and report unavailability once, with ServiceUnknown as
// the error domain. After the restart, both clients must end up available, and their logs must
// show exactly the transitions each one went through.
TEST_F(BluezClientTest, FollowsBluezLeavingAndComingBack) {
  bed.stopFake();
  ASSERT_TRUE(bed.runUntil([&] { return !client->available(); }));
  ASSERT_EQ(recorder->unavailable.size(), 1u);
  EXPECT_EQ(recorder->unavailable[0].domain, dbus_errors::kServiceUnknown);
  EXPECT_TRUE(client->adapters().empty());

  // A client that starts while org.bluez is away hears so once.
  auto lateRecorder = std::make_shared<Recorder>();
  auto late = BluezClient::create(bed.connect(), lateRecorder);
  ASSERT_TRUE(bed.runUntil([&] { return !lateRecorder->unavailable.empty(); }));
  EXPECT_EQ(lateRecorder->unavailable[0].domain, dbus_errors::kServiceUnknown);

  bed.startFake();
  ASSERT_TRUE(bed.runUntil([&] { return client->available() && late->available(); }));
  EXPECT_EQ(client->adapters().size(), 1u);
  EXPECT_EQ(recorder->log.events, (std::vector<std::string>{"available", "unavailable", "available"}));
  EXPECT_EQ(lateRecorder->log.events, (std::vector<std::string>{"unavailable", "available"}));
}

// Adding a box does not make it visible: the device must appear only after startDiscovery, even
// though the filter call's reply has already flushed anything sent earlier. The uppercase short
// filter UUID reaches the fake as kDataService.
TEST_F(BluezClientTest, ADeviceAppearsOnlyThroughDiscoveryWithManufacturerDataByCompanyId) {
  auto box = VirtualBox::make({});
  auto device = bed.addBox(box);
  ASSERT_TRUE(await([&](auto done) { client->setDiscoveryFilter(adapter(), {{"FEF6"}, "le", true}, done); }).isSuccess());
  // Anything the fake announced before answering has arrived by now.
  EXPECT_TRUE(client->devices().empty());

  ASSERT_TRUE(await([&](auto done) { client->startDiscovery(adapter(), done); }).isSuccess());
  ASSERT_TRUE(bed.runUntil([&] { return client->device(device).has_value(); }));
  EXPECT_TRUE(client->adapter(adapter())->discovering);
  auto found = *client->device(device);
  EXPECT_EQ(found.path, "/org/bluez/hci0/dev_C0_00_00_00_00_01");
  EXPECT_EQ(found.adapter, adapter());
  EXPECT_EQ(found.address, "C0:00:00:00:00:01");
  EXPECT_EQ(found.name, "TBIT-BOX");
  EXPECT_EQ(found.rssi, -60);
  EXPECT_EQ(found.uuids, std::vector<std::string>{kDataService});
  EXPECT_FALSE(found.connected);
  // The box's advertisement is company id 0x01AA (little-endian) and then its data; BlueZ keys the
  // data by the company id.
  const Bytes advertised = box->manufacturerData();
  ASSERT_GE(advertised.size(), 2u);
  ASSERT_EQ(advertised[0], 0xAA);
  ASSERT_EQ(advertised[1], 0x01);
  // For advertised bytes AA 01 x y the expected map is {0x01AA: x y}: the two little-endian id
  // bytes become the key, and the rest becomes the value.
  const std::map<std::uint16_t, Bytes> expected = {{0x01AA, Bytes(advertised.begin() + 2, advertised.end())}};
  EXPECT_EQ(found.manufacturerData, expected);

  auto sessions = bed.fake().discoverySessions();
  ASSERT_EQ(sessions.size(), 1u);
  EXPECT_EQ(sessions[0].uuids, std::vector<std::string>{kDataService});
  EXPECT_EQ(sessions[0].transport, "le");
  EXPECT_TRUE(sessions[0].duplicateData);
  // With duplicates on, every advertisement is reported again.
  ASSERT_TRUE(bed.runUntil([&] { return recorder->values(device, "ManufacturerData").size() >= 2; }));
  EXPECT_EQ(recorder->count("added device " + device), 1);
}

// Waiting for three ManufacturerData changes from the wanted box gives the other box time to have
// been advertised before the test concludes that the filter kept it out.
TEST_F(BluezClientTest, TheFilterDecidesWhichDevicesAppear) {
  auto wanted = bed.addBox(VirtualBox::make({}));
  auto other = bed.addBox(VirtualBox::make({.longFormDataService = true}));
  discover({{kDataService}, "le", true});
  ASSERT_TRUE(bed.runUntil([&] { return recorder->values(wanted, "ManufacturerData").size() >= 3; }));
  EXPECT_FALSE(client->device(other));

  // A second client's filter adds its own devices, and both clients see them.
  auto second = BluezClient::create(bed.connect());
  ASSERT_TRUE(bed.runUntil([&] { return second->available(); }));
  ASSERT_TRUE(await([&](auto done) {
                second->setDiscoveryFilter(adapter(), {{"0783b03e-8535-b5a0-7140-a304d2495cb7"}, "le", false}, done);
              }).isSuccess());
  ASSERT_TRUE(await([&](auto done) { second->startDiscovery(adapter(), done); }).isSuccess());
  ASSERT_TRUE(bed.runUntil([&] { return client->device(other).has_value(); }));
  EXPECT_EQ(bed.fake().discoverySessions().size(), 2u);

  // Sessions belong to their client: one that leaves the bus ends its own.
  second.reset();
  ASSERT_TRUE(bed.runUntil([&] { return bed.fake().discoverySessions().size() == 1; }));
  EXPECT_TRUE(bed.fake().discovering());
}

// Stopping discovery must invalidate RSSI rather than change it. That invalidation must be the
// last recorded change, and the device must stay known with one manufacturer data entry.
TEST_F(BluezClientTest, StoppingDiscoveryInvalidatesTheSignalStrength) {
  auto device = bed.addBox(VirtualBox::make({}));
  discover();
  ASSERT_TRUE(bed.runUntil([&] { return client->device(device).has_value(); }));
  ASSERT_TRUE(await([&](auto done) { client->stopDiscovery(adapter(), done); }).isSuccess());
  ASSERT_TRUE(bed.runUntil([&] { return !client->device(device)->rssi.has_value(); }));
  EXPECT_FALSE(client->adapter(adapter())->discovering);
  EXPECT_FALSE(bed.fake().discovering());
  auto& last = recorder->changes.back();
  EXPECT_EQ(last.path, device);
  EXPECT_EQ(last.invalidated, std::vector<std::string>{"RSSI"});
  // The device stays known, with its advertisement data.
  EXPECT_EQ(client->device(device)->manufacturerData.size(), 1u);
}

// After connecting, kUpdateService joins the device's UUIDs. findService and findCharacteristic
// are given short, lowercase and uppercase forms, and each must match the canonical UUID. The data
// service has 3 characteristics and the update service has 6. An unknown service yields an empty
// optional.
TEST_F(BluezClientTest, ConnectResolvesServicesAndFindsTheBoxCharacteristicsByUuid) {
  auto device = bed.addBox(VirtualBox::make({}));
  connectBox(device);
  auto info = *client->device(device);
  EXPECT_TRUE(info.connected);
  // Connected first, then the GATT objects, then ServicesResolved.
  auto connectedAt = recorder->indexOf("changed " + device + " Connected");
  auto resolvedAt = recorder->indexOf("changed " + device + " ServicesResolved");
  ASSERT_LT(resolvedAt, recorder->log.events.size());
  EXPECT_LT(connectedAt, resolvedAt);
  EXPECT_NE(std::find(info.uuids.begin(), info.uuids.end(), kUpdateService), info.uuids.end());

  auto services = client->services(device);
  ASSERT_EQ(services.size(), 2u);
  EXPECT_EQ(services[0].uuid, kDataService);
  EXPECT_EQ(services[0].device, device);
  EXPECT_EQ(services[1].uuid, kUpdateService);
  auto data = client->findService(device, "FEF6");
  ASSERT_TRUE(data);
  EXPECT_EQ(data->path, services[0].path);
  auto characteristics = client->characteristics(data->path);
  ASSERT_EQ(characteristics.size(), 3u);
  auto notify = client->findCharacteristic(data->path, "0783B03E-8535-B5A0-7140-A304D2495CB8");
  ASSERT_TRUE(notify);
  EXPECT_EQ(notify->uuid, kNotifyCharacteristic);
  EXPECT_EQ(notify->service, data->path);
  EXPECT_EQ(notify->flags, (std::vector<std::string>{"read", "notify"}));
  EXPECT_FALSE(notify->notifying);
  auto write = client->findCharacteristic(data->path, kWriteCharacteristic);
  ASSERT_TRUE(write);
  EXPECT_TRUE(write->hasFlag("write-without-response"));
  EXPECT_FALSE(write->hasFlag("notify"));
  EXPECT_EQ(client->characteristics(client->findService(device, "fef5")->path).size(), 6u);
  EXPECT_FALSE(client->findService(device, "1802"));
}

class BoxLinkTest : public BluezClientTest {
 protected:
  // The base SetUp runs first, so the client is available before the box is added, discovered and
  // connected, and before both characteristic paths are resolved.
  void SetUp() override {
    BluezClientTest::SetUp();
    // These tests speak single commands to show the link; the connect key is the stack's business.
    box = VirtualBox::make({.requiresConnectKey = false});
    device = bed.addBox(box);
    connectBox(device);
    notify = characteristicPath(device, kDataService, kNotifyCharacteristic);
    write = characteristicPath(device, kDataService, kWriteCharacteristic);
    ASSERT_FALSE(notify.empty());
    ASSERT_FALSE(write.empty());
  }

  // The client's cached Notifying must already be true when the StartNotify reply arrives; no
  // extra wait is made for the property signal.
  void enableNotifications() {
    ASSERT_TRUE(await([&](auto done) { client->startNotify(notify, done); }).isSuccess());
    ASSERT_TRUE(client->characteristic(notify)->notifying);
  }

  std::shared_ptr<VirtualBox> box;
  std::string device;
  ObjectPath notify;
  ObjectPath write;
};

// Each write type is tried in turn, with counts taken before each pass so the second pass waits
// for a new reply. The fake records the wire type as the string "command" or "request". The box
// must see exactly one request per write, and its reply must arrive both as a Value change and in
// the cached characteristic value.
TEST_F(BoxLinkTest, WritesOfBothTypesReachTheBoxAndItsRepliesArriveAsValueChanges) {
  enableNotifications();
  struct Case {
    GattWriteType type;
    const char* wire;
  };
  for (auto c : {Case{GattWriteType::command, "command"}, Case{GattWriteType::request, "request"}}) {
    SCOPED_TRACE(c.wire);
    auto repliesBefore = recorder->values(notify, "Value").size();
    auto requestsBefore = box->requests().size();
    ASSERT_TRUE(await([&](auto done) { client->writeValue(write, kLockRequest, c.type, done); }).isSuccess());
    ASSERT_EQ(bed.fake().writes().back().type, c.wire);
    EXPECT_EQ(bed.fake().writes().back().value, kLockRequest);
    ASSERT_TRUE(bed.runUntil([&] { return recorder->values(notify, "Value").size() > repliesBefore; }));
    ASSERT_EQ(box->requests().size(), requestsBefore + 1);
    EXPECT_EQ(box->requests().back().commandId, 0x03);
    EXPECT_EQ(box->requests().back().sequenceId, 0x07);
    EXPECT_EQ(recorder->values(notify, "Value").back(), DBusValue::bytes(kLockReply));
    EXPECT_EQ(client->characteristic(notify)->value, kLockReply);
  }
  // readValue answers a Response<Bytes> rather than a Status, so await cannot be used; the same
  // shared slot pattern collects the result. The read must return the last notified reply.
  auto read = std::make_shared<std::optional<Response<Bytes>>>();
  client->readValue(notify, [read](Response<Bytes> r) { *read = std::move(r); });
  ASSERT_TRUE(bed.runUntil([&] { return read->has_value(); }));
  ASSERT_TRUE((*read)->isObject());
  EXPECT_EQ(*(*read)->value(), kLockReply);
}

// The two values hold 20 and 7 bytes, 27 in all. 20 is the most one notification carries at MTU 23
// once the 3-byte ATT header is taken off. The wait is for exactly two changes, so each
// notification must be reported separately, not joined.
TEST_F(BoxLinkTest, EachNotificationIsItsOwnValueChange) {
  enableNotifications();
  // A status request (command 4, key 5, sequence 8): the 27-byte answer comes in two notifications.
  const Bytes request = {0xAA, 0x00, 0x00, 0x08, 0x00, 0x04, 0xF0, 0x8A, 0x04, 0x00, 0x05, 0x00};
  ASSERT_TRUE(await([&](auto done) { client->writeValue(write, request, GattWriteType::command, done); }).isSuccess());
  ASSERT_TRUE(bed.runUntil([&] { return recorder->values(notify, "Value").size() == 2; }));
  auto values = recorder->values(notify, "Value");
  EXPECT_EQ(values[0], DBusValue::bytes({0xAA, 0x02, 0x00, 0x08, 0x00, 0x13, 0x63, 0x9D, 0x04, 0x00, 0x85, 0x0F, 0x03,
                                         0x37, 0xF9, 0x80, 0x02, 0x85, 0x72, 0x60}));
  EXPECT_EQ(values[1], DBusValue::bytes({0x00, 0x00, 0x05, 0x09, 0x02, 0x00, 0x4B}));
}

TEST_F(BoxLinkTest, WithoutNotificationsTheRepliesAreNotHeard) {
  // The box answers at once, so its first answer is gone before notifications go on.
  auto* b = box.get();
  box->on(0x03, [b](const sandbox::BoxRequest& r) {
    auto script = b->defaultScript(r);
    for (auto& action : script) action.delay = std::chrono::milliseconds(0);
    return script;
  });
  ASSERT_TRUE(await([&](auto done) { client->writeValue(write, kLockRequest, GattWriteType::command, done); }).isSuccess());
  // Waiting until the box has received the first request ensures its instant reply went out before
  // notifications were enabled. Two requests but only one Value change then prove the first reply
  // was lost.
  ASSERT_TRUE(bed.runUntil([&] { return !box->requests().empty(); }));
  enableNotifications();
  ASSERT_TRUE(await([&](auto done) { client->writeValue(write, kLockRequest, GattWriteType::command, done); }).isSuccess());
  ASSERT_TRUE(bed.runUntil([&] { return !recorder->values(notify, "Value").empty(); }));
  EXPECT_EQ(box->requests().size(), 2u);
  EXPECT_EQ(recorder->values(notify, "Value").size(), 1u);
}

// After a box-side disconnect, Notifying must fall to false and be logged before the device's own
// changes. The device's last two events are ServicesResolved and then Connected. A write to the
// now-unlinked characteristic fails with kFailed.
TEST_F(BoxLinkTest, ABoxSideDisconnectIsSeenAndTheBoxCanBeReachedAgain) {
  enableNotifications();
  box->perform({VirtualBox::disconnect(std::chrono::milliseconds(0))});
  ASSERT_TRUE(bed.runUntil([&] { return !client->device(device)->connected; }));
  EXPECT_FALSE(client->device(device)->servicesResolved);
  EXPECT_FALSE(client->characteristic(notify)->notifying);
  auto notifyingAt = recorder->indexOf("changed " + notify + " Notifying");
  EXPECT_LT(notifyingAt, recorder->log.events.size());
  auto tail = std::vector<std::string>(recorder->log.events.end() - 2, recorder->log.events.end());
  EXPECT_EQ(tail, (std::vector<std::string>{"changed " + device + " ServicesResolved", "changed " + device + " Connected"}));
  auto failed = await([&](auto done) { client->writeValue(write, kLockRequest, GattWriteType::command, done); });
  ASSERT_TRUE(failed.isError());
  EXPECT_EQ(failed.error()->domain, bluez_errors::kFailed);

  // The GATT objects stay (GATT cache); a new connect resolves them again.
  ASSERT_TRUE(await([&](auto done) { client->connect(device, done); }).isSuccess());
  ASSERT_TRUE(bed.runUntil([&] { return client->device(device)->servicesResolved; }));
  EXPECT_EQ(recorder->count("added service " + client->findService(device, "fef6")->path), 1);
  enableNotifications();
  ASSERT_TRUE(await([&](auto done) { client->writeValue(write, kLockRequest, GattWriteType::command, done); }).isSuccess());
  ASSERT_TRUE(bed.runUntil([&] { return !recorder->values(notify, "Value").empty(); }));
}

// The uncached box is added up front; connectBox can run again because SetUp's connectBox stopped
// discovery. A disconnect the client asks for must show connected false as soon as the call
// answers. A second disconnect must fail with kNotConnected.
TEST_F(BoxLinkTest, ADisconnectByTheClientAndWithoutGattCacheRemovesTheObjects) {
  auto uncached = bed.addBox(VirtualBox::make({}), {.keepGattAfterDisconnect = false});
  ASSERT_TRUE(await([&](auto done) { client->disconnect(device, done); }).isSuccess());
  EXPECT_FALSE(client->device(device)->connected);
  auto again = await([&](auto done) { client->disconnect(device, done); });
  ASSERT_TRUE(again.isError());
  EXPECT_EQ(again.error()->domain, bluez_errors::kNotConnected);

  connectBox(uncached);
  auto service = client->findService(uncached, "fef6")->path;
  // Without the GATT cache, disconnecting removes the service objects, each reported once as
  // removed.
  ASSERT_TRUE(await([&](auto done) { client->disconnect(uncached, done); }).isSuccess());
  EXPECT_FALSE(client->service(service));
  EXPECT_TRUE(client->services(uncached).empty());
  EXPECT_EQ(recorder->count("removed service " + service), 1);
}

// Each GATT error must keep its BlueZ name as the domain. Notify on the write characteristic and a
// write to the notify characteristic both fail with kNotSupported. Stopping notifications that
// never started fails with kFailed.
TEST_F(BoxLinkTest, GattErrorsSurfaceByName) {
  auto startOnWrite = await([&](auto done) { client->startNotify(write, done); });
  ASSERT_TRUE(startOnWrite.isError());
  EXPECT_EQ(startOnWrite.error()->domain, bluez_errors::kNotSupported);
  EXPECT_EQ(startOnWrite.error()->description, "Operation is not supported");

  auto stopUnstarted = await([&](auto done) { client->stopNotify(notify, done); });
  ASSERT_TRUE(stopUnstarted.isError());
  EXPECT_EQ(stopUnstarted.error()->domain, bluez_errors::kFailed);

  auto writeOnNotify = await([&](auto done) { client->writeValue(notify, {0x01}, GattWriteType::request, done); });
  ASSERT_TRUE(writeOnNotify.isError());
  EXPECT_EQ(writeOnNotify.error()->domain, bluez_errors::kNotSupported);

  // A write without response longer than the link takes (MTU 23) fails.
  auto tooLong = await([&](auto done) { client->writeValue(write, Bytes(21, 0x00), GattWriteType::command, done); });
  ASSERT_TRUE(tooLong.isError());
  EXPECT_EQ(tooLong.error()->domain, bluez_errors::kFailed);

  // One request write at a time per characteristic.
  bed.fake().holdWriteResponses(true);
  auto first = std::make_shared<std::optional<Status>>();
  client->writeValue(write, kLockRequest, GattWriteType::request, [first](Status s) { *first = s; });
  auto second = await([&](auto done) { client->writeValue(write, kLockRequest, GattWriteType::request, done); });
  ASSERT_TRUE(second.isError());
  EXPECT_EQ(second.error()->domain, bluez_errors::kInProgress);
  EXPECT_FALSE(first->has_value());
  bed.fake().holdWriteResponses(false);
  ASSERT_TRUE(bed.runUntil([&] { return first->has_value(); }));
  EXPECT_TRUE((*first)->isSuccess());
}

// Discovery errors must keep their BlueZ names and descriptions: stop without start, a malformed
// filter UUID, and a second start on an adapter already discovering.
TEST_F(BluezClientTest, DiscoveryErrorsSurfaceByName) {
  auto stopUnstarted = await([&](auto done) { client->stopDiscovery(adapter(), done); });
  ASSERT_TRUE(stopUnstarted.isError());
  EXPECT_EQ(stopUnstarted.error()->domain, bluez_errors::kFailed);
  EXPECT_EQ(stopUnstarted.error()->description, "No discovery started");

  auto badFilter = await([&](auto done) { client->setDiscoveryFilter(adapter(), {{"not-a-uuid"}, "le", false}, done); });
  ASSERT_TRUE(badFilter.isError());
  EXPECT_EQ(badFilter.error()->domain, bluez_errors::kInvalidArguments);

  ASSERT_TRUE(await([&](auto done) { client->startDiscovery(adapter(), done); }).isSuccess());
  auto twice = await([&](auto done) { client->startDiscovery(adapter(), done); });
  ASSERT_TRUE(twice.isError());
  EXPECT_EQ(twice.error()->domain, bluez_errors::kInProgress);
  EXPECT_EQ(twice.error()->description, "Operation already in progress");
}

// A cached device is known without discovery and has no RSSI. Powering off through the fake, not
// the client, must also end discovering. Each of the three calls must then fail with kNotReady.
TEST_F(BluezClientTest, APoweredOffAdapterIsNotReady) {
  auto device = bed.addBox(VirtualBox::make({}), {.cached = true});
  ASSERT_TRUE(bed.runUntil([&] { return client->device(device).has_value(); }));
  EXPECT_FALSE(client->device(device)->rssi);  // known from before, not heard now
  ASSERT_TRUE(await([&](auto done) { client->startDiscovery(adapter(), done); }).isSuccess());
  bed.fake().setPowered(false);
  ASSERT_TRUE(bed.runUntil([&] { return !client->adapter(adapter())->powered; }));
  EXPECT_FALSE(client->adapter(adapter())->discovering);
  for (auto& call : std::vector<std::function<void(BluezClient::StatusHandler)>>{
           [&](auto done) { client->startDiscovery(adapter(), done); },
           [&](auto done) { client->setDiscoveryFilter(adapter(), {}, done); },
           [&](auto done) { client->connect(device, done); },
       }) {
    auto status = await(call);
    ASSERT_TRUE(status.isError());
    EXPECT_EQ(status.error()->domain, bluez_errors::kNotReady);
    EXPECT_EQ(status.error()->description, "Resource Not Ready");
  }
}

// The fake's connect timeout is cut to 200 ms, so a connect that gets no link fails within the
// bed's bounded waits.
class ConnectAnswerTest : public BluezClientTest {
 protected:
  ConnectAnswerTest() : BluezClientTest({.connectTimeout = std::chrono::milliseconds(200)}) {}
};

// With silence set, the first connect stays pending. A second connect fails at once with domain
// kFailed, not kInProgress. The fake counts only one connect request, so the rejected second call
// never counted as a request.
TEST_F(ConnectAnswerTest, AConnectThatGetsNoLinkFailsAndASecondOneWhilePendingToo) {
  auto box = VirtualBox::make({});
  auto device = bed.addBox(box, {.cached = true});
  ASSERT_TRUE(bed.runUntil([&] { return client->device(device).has_value(); }));
  bed.fake().setConnectAnswer(device, FakeBluez::ConnectAnswer::silence);
  auto first = std::make_shared<std::optional<Status>>();
  client->connect(device, [first](Status s) { *first = s; });
  auto second = await([&](auto done) { client->connect(device, done); });
  ASSERT_TRUE(second.isError());
  EXPECT_EQ(second.error()->domain, bluez_errors::kFailed);
  EXPECT_EQ(second.error()->description, "Operation already in progress");
  ASSERT_TRUE(bed.runUntil([&] { return first->has_value(); }));
  ASSERT_TRUE((*first)->isError());
  EXPECT_EQ((*first)->error()->domain, bluez_errors::kFailed);
  EXPECT_EQ((*first)->error()->description, "le-connection-abort-by-local");
  EXPECT_FALSE(client->device(device)->connected);
  EXPECT_EQ(bed.fake().connectRequests(device), 1);

  // A box that lost power never answers either.
  bed.fake().setConnectAnswer(device, FakeBluez::ConnectAnswer::link);
  box->perform({VirtualBox::powerOff(std::chrono::milliseconds(0))});
  // Draining the queue runs the zero-delay power-off before the connect is sent. The connect then
  // fails with the same abort, even though the answer is set back to link.
  bed.queue().drain();
  auto off = await([&](auto done) { client->connect(device, done); });
  ASSERT_TRUE(off.isError());
  EXPECT_EQ(off.error()->description, "le-connection-abort-by-local");
}

TEST_F(BluezClientTest, SignalsFromAnotherSenderAreIgnored) {
  auto device = bed.addBox(VirtualBox::make({}), {.cached = true});
  ASSERT_TRUE(bed.runUntil([&] { return client->device(device).has_value(); }));
  const char* clientName = nullptr;
  // The client's unique name is the destination for the spoofed signals; the spoofer's name is
  // what the marker subscription filters on.
  ASSERT_GE(sd_bus_get_unique_name(client->connection()->bus(), &clientName), 0);
  auto spoofer = bed.connect();
  const char* spooferName = nullptr;
  ASSERT_GE(sd_bus_get_unique_name(spoofer->bus(), &spooferName), 0);
  bool marker = false;
  client->connection()->subscribe({spooferName, {}, {}, "org.mobrix.Test", "Marker", {}},
                                  [&](const Signal&) { marker = true; });
  // Sent straight to the client, so no match rule at the bus stands in the way.
  auto send = [&](const char* path, const char* interface, const char* member, const Arguments& args) {
    sd_bus_message* m = nullptr;
    ASSERT_GE(sd_bus_message_new_signal(spoofer->bus(), &m, path, interface, member), 0);
    ASSERT_GE(sd_bus_message_set_destination(m, clientName), 0);
    ASSERT_GE(appendArguments(m, args), 0);
    ASSERT_GE(sd_bus_send(spoofer->bus(), m, nullptr), 0);
    sd_bus_message_unref(m);
    spoofer->rewatch();
  };
  // The marker's match must be in place first: a round trip through the bus settles it.
  ASSERT_TRUE(await([&](auto done) { client->stopDiscovery(adapter(), [done](Status) { done(Status::success()); }); })
                  .isSuccess());
  // The three signals leave one connection in order, so by the time the marker is heard, the two
  // spoofed BlueZ signals have reached the client. The device must still exist, still be
  // disconnected, and have no Connected change logged.
  send(device.c_str(), interface_names::kProperties, "PropertiesChanged",
       {DBusValue::string(interface_names::kDevice), fromPropertyMap({{"Connected", DBusValue::boolean(true)}}),
        DBusValue::stringArray({})});
  send("/", interface_names::kObjectManager, "InterfacesRemoved",
       {DBusValue::objectPath(device), DBusValue::stringArray({interface_names::kDevice})});
  send("/org/mobrix", "org.mobrix.Test", "Marker", {});
  ASSERT_TRUE(bed.runUntil([&] { return marker; }));
  ASSERT_TRUE(client->device(device));
  EXPECT_FALSE(client->device(device)->connected);
  EXPECT_EQ(recorder->count("changed " + device + " Connected"), 0);
}

}  // namespace
}  // namespace mobrix::platform::bluez
