// The central contract of mobrix/platform/ble_central.hpp, shown on the simulated central that
// the stack's tests run against (a backend for a real adapter answers the same questions), and
// the virtual box's own side of the protocol.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/main_queue_support.hpp"
#include "mobrix/sandbox/simulated_central.hpp"
#include "mobrix/sandbox/virtual_box.hpp"
#include "tests/tbit/hex_bytes.hpp"

namespace mobrix::testsupport {
namespace {

using namespace std::chrono_literals;
using platform::CentralErrorCode;
using platform::BleUuid;
using platform::Bytes;
using platform::PeripheralId;
using sandbox::SimulatedCentral;
using sandbox::VirtualBox;

// Records every report, in order, as one line each.
class Recorder : public platform::CentralDelegate {
 public:
  // Each callback appends one short tag here, in arrival order, so a test can check the whole
  // sequence of reports with one vector comparison; state updates and discoveries add no tag.
  std::vector<std::string> events;
  // Only the callbacks that carry an error (failed connect, disconnect, RSSI, write) push here, so
  // errors.back() always belongs to the latest of those four kinds of report.
  std::vector<std::optional<Error>> errors;

  void centralManagerDidUpdateState(platform::CentralState) override {}
  // Keeps only the most recent advertisement and adds no tag, so scanning never disturbs the event
  // list that other tests compare.
  void centralManagerDidDiscoverPeripheral(const PeripheralId&, const platform::Advertisement& ad, int) override {
    advertisement = ad;
  }
  void centralManagerDidConnectPeripheral(const PeripheralId&) override { events.push_back("connected"); }
  void centralManagerDidFailToConnectPeripheral(const PeripheralId&, const std::optional<Error>& error) override {
    events.push_back("failed");
    errors.push_back(error);
  }
  void centralManagerDidDisconnectPeripheral(const PeripheralId&, const std::optional<Error>& error) override {
    events.push_back("disconnected");
    errors.push_back(error);
  }
  void peripheralDidDiscoverServices(const PeripheralId&, const std::optional<Error>&) override {
    events.push_back("services");
  }
  void peripheralDidDiscoverCharacteristicsForService(const PeripheralId&, const BleUuid& service,
                                                      const std::optional<Error>&) override {
    events.push_back("characteristics " + service.toString());
  }
  void peripheralDidUpdateValueForCharacteristic(const PeripheralId&, const BleUuid&, const BleUuid&,
                                                 const Bytes& value, const std::optional<Error>&) override {
    // Records only the first byte, or -1 for an empty value, which is enough to tell notifications
    // apart: a value {2} becomes "value 2".
    events.push_back("value " + std::to_string(value.empty() ? -1 : value[0]));
  }
  void peripheralDidReadRSSI(const PeripheralId&, int, const std::optional<Error>& error) override {
    events.push_back("rssi");
    errors.push_back(error);
  }
  void peripheralDidUpdateNotificationStateForCharacteristic(const PeripheralId&, const BleUuid&, const BleUuid&,
                                                             bool enabled, const std::optional<Error>&) override {
    events.push_back(enabled ? "notifying" : "not notifying");
  }
  void peripheralDidWriteValueForCharacteristic(const PeripheralId&, const BleUuid&, const BleUuid&,
                                                const std::optional<Error>& error) override {
    events.push_back("written");
    errors.push_back(error);
  }
  void peripheralIsReadyToSendWriteWithoutResponse(const PeripheralId&) override { events.push_back("ready"); }

  // Stays empty until a scan reports a peripheral.
  std::optional<platform::Advertisement> advertisement;
};

// One simulated central with one box built from default options, reporting to the recorder;
// simulated time moves only when a test advances mq.
class CentralContractTest : public ::testing::Test {
 protected:
  // The delegate is set before the box is added so no report is missed; drain runs whatever setup
  // queued, so tests start from a quiet queue.
  void SetUp() override {
    central->setDelegate(recorder);
    boxId = central->addBox(box);
    mq.drain();
  }
  // Connects and discovers everything of the box.
  void connectAndDiscover() {
    // Each step waits 100 ms of queue time so the simulated answer lands before the next call
    // needs it; characteristics can only be asked for once services() lists the discovered
    // services.
    central->connect(boxId);
    mq.advance(100ms);
    central->discoverServices(boxId);
    mq.advance(100ms);
    for (const auto& service : central->services(boxId)) central->discoverCharacteristics(boxId, service);
    mq.advance(100ms);
    // Drops the setup's own reports so each test sees only those its calls cause.
    recorder->events.clear();
  }

  ScopedMainQueue mq{true};
  std::shared_ptr<SimulatedCentral> central = std::make_shared<SimulatedCentral>();
  std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
  std::shared_ptr<VirtualBox> box = VirtualBox::make({});
  PeripheralId boxId;
  // The short forms are used below even when the central reports long forms, since both compare
  // equal.
  const BleUuid dataService = BleUuid::parse("FEF6");
  const BleUuid updateService = BleUuid::parse("FEF5");
  const BleUuid memoryDevice = BleUuid::parse("8082CAA8-41A6-4021-91C6-56F9B954CC34");
  const BleUuid updateStatus = BleUuid::parse("5F78DF94-798C-46F5-990A-B3EB6A065C88");
};

// A 16-bit UUID equals its expansion on the Bluetooth base UUID in either letter case, but not a
// 128-bit UUID that merely begins with the same two bytes; full() gives the upper-case long text.
TEST(BleUuidTest, SixteenBitUuidEqualsItsFormOnTheBaseUuid) {
  const BleUuid fef6 = BleUuid::parse("FEF6");
  EXPECT_EQ(fef6, BleUuid::parse("0000fef6-0000-1000-8000-00805f9b34fb"));
  EXPECT_EQ(fef6, BleUuid::parse("0000FEF6-0000-1000-8000-00805F9B34FB"));
  EXPECT_FALSE(fef6 == BleUuid::parse("fef60000-0000-0000-0000-000000000000"));
  EXPECT_FALSE(fef6 == BleUuid::parse("FEF5"));
  EXPECT_EQ(fef6.full().toString(), "0000FEF6-0000-1000-8000-00805F9B34FB");
}

// The two-byte company id comes first, low byte first, then the payload; an empty payload leaves
// just the id.
TEST(AdvertisementTest, ManufacturerDataCarriesTheCompanyIdFirstLittleEndian) {
  EXPECT_EQ(platform::Advertisement::manufacturerDataOf(0x01AA, hex("78 9A BC")), hex("AA 01 78 9A BC"));
  EXPECT_EQ(platform::Advertisement::manufacturerDataOf(0x004C, {}), hex("4C 00"));
}

// Scans with no service filter; the assertion below requires the box to have advertised within 300
// ms of queue time.
TEST_F(CentralContractTest, AdvertisementHoldsTheWholeManufacturerData) {
  central->scanForPeripherals({}, true);
  mq.advance(300ms);
  ASSERT_TRUE(recorder->advertisement);
  // Company id AA 01, then the device number 123456789 as the box scrambles it (placeholder
  // table: '1' is entry 7, and so on), a zero nibble, 00 00, versions 01 04, 00, status 00 00.
  EXPECT_EQ(recorder->advertisement->manufacturerData, hex("AA 01 78 9A BC DE F0 00 00 01 04 00 00 00"));
  // The same scrambled digits that the manufacturer data carries right after the company id, as
  // lower-case text.
  EXPECT_EQ(box->advertisedId(), "789abcdef");
}

// Right after connect nothing has been discovered, so the write, the notify switch and the
// characteristic discovery must all be dropped without any report, and without even reaching the
// box as an ignored request.
TEST_F(CentralContractTest, CallsOutOfOrderDoNothing) {
  central->connect(boxId);
  mq.advance(100ms);
  // Connected, but nothing discovered yet.
  central->writeValue(hex("AA 02 00 0D 00 05 00 00 04 00 05 01 00"), boxId, dataService,
                      BleUuid::parse("0783b03e-8535-b5a0-7140-a304d2495cba"), platform::WriteType::withoutResponse);
  central->setNotifyValue(true, boxId, dataService, BleUuid::parse("0783b03e-8535-b5a0-7140-a304d2495cb8"));
  central->discoverCharacteristics(boxId, dataService);
  mq.advance(200ms);
  EXPECT_EQ(recorder->events, std::vector<std::string>{"connected"});
  EXPECT_TRUE(box->requests().empty());
  EXPECT_EQ(box->ignoredRequests(), 0);
  EXPECT_TRUE(central->services(boxId).empty());
}

// With report128BitUuids set, discovered services come back as 16-byte UUIDs, yet they still
// compare equal to the short constants and calls made with the short form still work.
TEST_F(CentralContractTest, ReportsUuidsInTheirLongFormWhenAskedAndTakesEitherForm) {
  central->report128BitUuids = true;
  connectAndDiscover();
  const auto services = central->services(boxId);
  ASSERT_FALSE(services.empty());
  EXPECT_EQ(services.front().bytes().size(), 16u);
  EXPECT_EQ(services.front(), dataService);
  // The short form is taken as well.
  central->setNotifyValue(true, boxId, dataService, BleUuid::parse("0783b03e-8535-b5a0-7140-a304d2495cb8"));
  mq.advance(100ms);
  EXPECT_EQ(recorder->events, std::vector<std::string>{"notifying"});
}

// connectDelay keeps the connect pending at 100 ms, so the cancel meets a connect that has not
// finished; the delegate must see a failed connect with the cancelled code and never a connect.
TEST_F(CentralContractTest, CancelOfAPendingConnectAbandonsIt) {
  central->connectDelay = 1s;
  central->connect(boxId);
  mq.advance(100ms);
  central->cancelPeripheralConnection(boxId);
  mq.advance(3s);
  EXPECT_EQ(recorder->events, std::vector<std::string>{"failed"});
  ASSERT_TRUE(recorder->errors.back());
  EXPECT_EQ(recorder->errors.back()->domain, platform::kCentralErrorDomain);
  EXPECT_EQ(recorder->errors.back()->code, static_cast<long long>(CentralErrorCode::cancelled));
  EXPECT_FALSE(central->isConnected(boxId));

  // An adapter whose cancel comes too late reports the link after all.
  recorder->events.clear();
  // With honourCancel off, the simulated adapter lets the pending connect finish despite the
  // cancel, which the stack above must cope with.
  central->honourCancel = false;
  central->connect(boxId);
  mq.advance(100ms);
  central->cancelPeripheralConnection(boxId);
  mq.advance(3s);
  EXPECT_EQ(recorder->events, std::vector<std::string>{"connected"});
}

// A disconnect the app asked for reports no error; a link dropped from the other side via dropLink
// reports remoteDisconnected in the central error domain.
TEST_F(CentralContractTest, DisconnectReasonIsNoErrorWhenAskedForAndTheCauseOtherwise) {
  connectAndDiscover();
  central->cancelPeripheralConnection(boxId);
  mq.advance(100ms);
  ASSERT_EQ(recorder->events, std::vector<std::string>{"disconnected"});
  EXPECT_EQ(recorder->errors.back(), std::nullopt);

  // Reconnects the same box; connectAndDiscover clears the first disconnect tag, so the next
  // assertion sees only the second report.
  connectAndDiscover();
  central->dropLink(boxId);
  mq.advance(100ms);
  ASSERT_EQ(recorder->events, std::vector<std::string>{"disconnected"});
  ASSERT_TRUE(recorder->errors.back());
  EXPECT_EQ(recorder->errors.back()->domain, platform::kCentralErrorDomain);
  EXPECT_EQ(recorder->errors.back()->code, static_cast<long long>(CentralErrorCode::remoteDisconnected));
}

// Enabling notifications takes 500 ms here: the value sent at 100 ms arrives before the
// confirmation and is never reported, while the one at 600 ms follows the "notifying" report.
TEST_F(CentralContractTest, NotificationsAreConfirmedAndValuesBeforeAreLost) {
  central->notifyEnableDelay = 500ms;
  connectAndDiscover();
  central->setNotifyValue(true, boxId, updateService, updateStatus);
  central->notify(boxId, updateService, updateStatus, {1}, 100ms);
  central->notify(boxId, updateService, updateStatus, {2}, 600ms);
  mq.advance(1s);
  EXPECT_EQ(recorder->events, (std::vector<std::string>{"notifying", "value 2"}));
}

// Notifications on the update status characteristic must be on first, because the box answers the
// write there; the write confirmation has to come before that answer.
TEST_F(CentralContractTest, WriteWithResponseIsConfirmedBeforeTheBoxAnswersIt) {
  connectAndDiscover();
  central->setNotifyValue(true, boxId, updateService, updateStatus);
  mq.advance(100ms);
  recorder->events.clear();
  central->writeValue(hex("00 00 00 13"), boxId, updateService, memoryDevice, platform::WriteType::withResponse);
  mq.advance(100ms);
  EXPECT_EQ(recorder->events, (std::vector<std::string>{"written", "value 16"}));
}

// Every write with response is answered, also one that cannot be delivered: here to a
// characteristic not discovered on the link.
TEST_F(CentralContractTest, WriteWithResponseThatCannotGoIsAnsweredWithAnError) {
  // Only services are discovered, so memoryDevice is unknown on this link and the write cannot go
  // out.
  central->connect(boxId);
  mq.advance(100ms);
  central->discoverServices(boxId);
  mq.advance(100ms);
  recorder->events.clear();
  central->writeValue(hex("00 00 00 13"), boxId, updateService, memoryDevice, platform::WriteType::withResponse);
  mq.advance(100ms);
  ASSERT_EQ(recorder->events, std::vector<std::string>{"written"});
  ASSERT_TRUE(recorder->errors.back());
  EXPECT_EQ(recorder->errors.back()->domain, platform::kCentralErrorDomain);
  EXPECT_EQ(recorder->errors.back()->code, static_cast<long long>(CentralErrorCode::operationFailed));
  // The failed write never reached the box.
  EXPECT_TRUE(box->memoryDeviceWrites().empty());
}

// With a budget of one write, the first write uses it up; a second sent before the queue runs is
// dropped and counted. When the queue runs, the central reports ready, the budget returns, and the
// box has received only the first byte.
TEST_F(CentralContractTest, FlowControlOfWritesWithoutResponse) {
  central->writeWithoutResponseLimit = 1;
  connectAndDiscover();
  const BleUuid patchData = BleUuid::parse("457871E8-D516-4CA1-9116-57D0B17B9CB2");
  EXPECT_TRUE(central->canSendWriteWithoutResponse(boxId));
  central->writeValue({1}, boxId, updateService, patchData, platform::WriteType::withoutResponse);
  EXPECT_FALSE(central->canSendWriteWithoutResponse(boxId));
  central->writeValue({2}, boxId, updateService, patchData, platform::WriteType::withoutResponse);  // dropped
  EXPECT_EQ(central->droppedWrites(), 1);
  mq.advance(100ms);
  EXPECT_EQ(recorder->events, std::vector<std::string>{"ready"});
  EXPECT_TRUE(central->canSendWriteWithoutResponse(boxId));
  EXPECT_EQ(box->image(), Bytes{1});
}

// Even when connected RSSI is unsupported, readRSSI still gets exactly one answer, carrying
// notSupported.
TEST_F(CentralContractTest, UnsupportedConnectedRssiAnswersNotSupported) {
  central->connectedRssiSupported = false;
  connectAndDiscover();
  EXPECT_FALSE(central->supportsConnectedRSSI());
  central->readRSSI(boxId);
  mq.advance(100ms);
  ASSERT_EQ(recorder->events, std::vector<std::string>{"rssi"});
  ASSERT_TRUE(recorder->errors.back());
  EXPECT_EQ(recorder->errors.back()->code, static_cast<long long>(CentralErrorCode::notSupported));
}

// The box's own side: commands count only after it accepted a connect key on this link.
TEST_F(CentralContractTest, BoxObeysCommandsOnlyAfterItAcceptedAConnectKey) {
  connectAndDiscover();
  const BleUuid write = BleUuid::parse("0783b03e-8535-b5a0-7140-a304d2495cba");
  // Splits a frame into writes of at most 20 bytes, e.g. 23 bytes become 20 and 3. The checks
  // after each send run without advancing the queue, so in this simulation writes without response
  // reach the box at once.
  auto send = [&](const Bytes& frame) {
    for (std::size_t i = 0; i < frame.size(); i += 20)
      central->writeValue(Bytes(frame.begin() + static_cast<long>(i),
                                frame.begin() + static_cast<long>(std::min(frame.size(), i + 20))),
                          boxId, dataService, write, platform::WriteType::withoutResponse);
  };
  const Bytes lock = VirtualBox::frame(0x02, 12, hex("03 00 01 01 01"));
  send(lock);
  // A command before any key is counted as ignored and not recorded as a request.
  EXPECT_EQ(box->ignoredRequests(), 1);
  EXPECT_TRUE(box->requests().empty());
  // A rejected key leaves the box without a key, so the next lock is ignored too.
  send(VirtualBox::frame(0x02, 10, hex("02 00 01 02 12 34")));  // a wrong key
  EXPECT_FALSE(box->keyAccepted());
  send(lock);
  EXPECT_EQ(box->ignoredRequests(), 2);
  send(VirtualBox::frame(0x02, 10, hex("02 00 01 10 00 11 22 33 44 55 66 77 88 99 aa bb cc dd ee ff")));
  EXPECT_TRUE(box->keyAccepted());
  send(lock);
  // Both connect attempts are recorded, the rejected one included, but neither ignored lock is.
  ASSERT_EQ(box->requests().size(), 3u);  // the two connects and the lock
  EXPECT_EQ(box->requests().back().commandId, 0x03);
  // A new link starts without a key.
  central->dropLink(boxId);
  mq.advance(100ms);
  EXPECT_FALSE(box->keyAccepted());
}

}  // namespace
}  // namespace mobrix::testsupport
