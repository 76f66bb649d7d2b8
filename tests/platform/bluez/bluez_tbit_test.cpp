// The Tbit stack end to end over the BlueZ central: TbitBluetooth, the central, D-Bus, the fake
// bluetoothd and a virtual box behind it. The main queue runs on a clock four times as fast as
// real time, so the stack's seconds (the ten-second connect search, the three-second command
// time-out) pass quickly; every wait is bounded and nothing is timed.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "mobrix/platform/bluez_central.hpp"
#include "mobrix/platform/internal/bluez/bluez_central.hpp"
#include "mobrix/platform/notification_center.hpp"
#include "mobrix/tbit/tbit_bluetooth.hpp"
#include "mobrix/tbit/tbit_log.hpp"
#include "tests/support/bluez_fake/bluez_test_bed.hpp"
#include "tests/support/firmware_image.hpp"
#include "tests/support/temporary_directory.hpp"

namespace mobrix::tbit {
namespace {

using sandbox::BoxAction;
using sandbox::BoxRequest;
using sandbox::BoxScript;
using sandbox::OtaEvent;
using sandbox::VirtualBox;
using testsupport::bluez::BluezTestBed;
using testsupport::bluez::FakeBluez;
using testsupport::bluez::RepeatedStartNotify;
using namespace std::chrono_literals;

constexpr const char* kUpdateStatus = "5f78df94-798c-46f5-990a-b3eb6a065c88";

constexpr const char* kDeviceNumber = "123456789";
constexpr const char* kKey = "00112233445566778899aabbccddeeff";
constexpr int kClockFactor = 4;

// What a callback heard; shared so that a late callback never touches a dead local.
struct Heard {
  std::vector<std::int32_t> codes;
  std::vector<std::shared_ptr<BikeState>> states;
  bool allOnMainQueue = true;
};

class BluezTbitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TbitLog::shareManger().setSystemLogSink([this](std::string_view line) { log.emplace_back(line); });
    disconnectObserver = platform::NotificationCenter::defaultCenter().addObserver(
        "BluetoothDisConnect", nullptr, std::nullopt, [this](const platform::Notification&) { ++disconnectNotices; });
    openCentral({});
  }

  // A new stack over a new BlueZ central.
  void openCentral(platform::bluez::BluezCentralSettings settings) {
    TbitBluetooth::destroySharedManager();
    auto opened = platform::bluez::openBluezCentral(bed.busAddress(), settings);
    ASSERT_TRUE(opened.isObject());
    central = *opened.value();
    platform::installCentralFactory([c = central] { return c; });
    auto stack = TbitBluetooth::sharedManager();
    ASSERT_TRUE(run([&] { return stack->state() == static_cast<std::int64_t>(platform::CentralState::poweredOn); }));
  }

  void TearDown() override {
    TbitBluetooth::destroySharedManager();
    platform::installCentralFactory(nullptr);
    central.reset();
    // The central's last Disconnect reaches bluetoothd, and its connection closes after the answer.
    EXPECT_TRUE(run([&] { return !bed.fake().connected(device) && bed.fake().activeClients() == 0; }));
    bed.queue().drain();
    platform::NotificationCenter::defaultCenter().removeObserver(disconnectObserver);
    TbitLog::shareManger().setSystemLogSink([](std::string_view) {});
  }

  // Real time: generous, for a loaded machine and a sanitizer build.
  bool run(const std::function<bool()>& pred, std::chrono::seconds bound = std::chrono::seconds(30)) {
    return bed.runUntil(pred, bound);
  }

  static std::shared_ptr<Heard> heard() { return std::make_shared<Heard>(); }
  static CodeBlock codes(const std::shared_ptr<Heard>& h) {
    return [h](std::int32_t code) {
      h->codes.push_back(code);
      h->allOnMainQueue = h->allOnMainQueue && platform::MainQueue::isCurrent();
    };
  }
  static BikeStateBlock states(const std::shared_ptr<Heard>& h) {
    return [h](std::shared_ptr<BikeState> state, std::int32_t code) {
      h->codes.push_back(code);
      h->states.push_back(std::move(state));
      h->allOnMainQueue = h->allOnMainQueue && platform::MainQueue::isCurrent();
    };
  }
  // Runs until the callback was heard once; returns its code.
  std::int32_t await(const std::shared_ptr<Heard>& h) {
    if (!run([&] { return !h->codes.empty(); })) return 12345;
    return h->codes.front();
  }

  std::int32_t connect() {
    auto h = heard();
    TbitBluetooth::connect(kDeviceNumber, kKey, states(h));
    return await(h);
  }

  bool logged(const std::string& text) const {
    return std::any_of(log.begin(), log.end(), [&](const std::string& line) { return line.find(text) != std::string::npos; });
  }

  // Ends the link and waits until the stack heard it.
  void disconnect() {
    TbitBluetooth::disConnect();
    ASSERT_TRUE(run([&] { return !TbitBluetooth::sharedManager()->isConnected() && !bed.fake().connected(device); }));
  }

  // An image file of `size` bytes; `image` holds its bytes.
  std::filesystem::path imageFile(std::size_t size) {
    image = testsupport::firmwareImage(size);
    return testsupport::writeImageFile(files / ("image-" + std::to_string(size) + ".bin"), image);
  }

  std::vector<std::uint8_t> commandIds() const {
    std::vector<std::uint8_t> out;
    for (auto& r : box->requests()) out.push_back(r.commandId);
    return out;
  }

  BluezTestBed bed{FakeBluez::Options{.advertisingInterval = std::chrono::milliseconds(200)},
                   std::make_shared<testsupport::FastClock>(kClockFactor)};
  std::shared_ptr<VirtualBox> box = VirtualBox::make({.deviceNumber = kDeviceNumber, .connectKey = kKey});
  std::string device = bed.addBox(box);
  std::shared_ptr<platform::BluezCentral> central;
  std::vector<std::string> log;
  int disconnectNotices = 0;
  platform::ObserverToken disconnectObserver;
  Bytes image;
  testsupport::TemporaryDirectory files{"mobrix-bluez-image"};
};

TEST_F(BluezTbitTest, ScanFindsTheBoxByItsAdvertisedNumber) {
  std::optional<std::vector<platform::PeripheralId>> found;
  auto h = heard();
  TbitBluetooth::scan(1, [&found, h](std::optional<std::vector<platform::PeripheralId>> list, std::int32_t code) {
    found = std::move(list);
    h->codes.push_back(code);
  });
  ASSERT_EQ(await(h), kTbitSuccess);
  ASSERT_TRUE(found);
  EXPECT_EQ(*found, std::vector<platform::PeripheralId>{device});
  auto* values = TbitBluetooth::sharedManager()->peripheralValues(device);
  ASSERT_NE(values, nullptr);
  EXPECT_EQ(values->tid, kDeviceNumber);
  EXPECT_EQ(values->rssiValue, -60);
  EXPECT_EQ(values->advertisementData.manufacturerData, box->manufacturerData());
  ASSERT_TRUE(run([&] { return !bed.fake().discovering(); }));
}

TEST_F(BluezTbitTest, ConnectsWithTheKeyThenLocksUnlocksAndReadsTheStatus) {
  auto c = heard();
  TbitBluetooth::connect(kDeviceNumber, kKey, states(c));
  ASSERT_EQ(await(c), kTbitSuccess);
  EXPECT_TRUE(box->keyAccepted());
  EXPECT_TRUE(TbitBluetooth::sharedManager()->isRealConnected());
  EXPECT_EQ(TbitBluetooth::sharedManager()->peripheral(), device);

  auto locked = heard(), unlocked = heard(), status = heard();
  TbitBluetooth::lock(codes(locked));
  TbitBluetooth::unlock(codes(unlocked));
  TbitBluetooth::getMachineStatus(states(status));
  EXPECT_EQ(await(locked), kTbitSuccess);
  EXPECT_EQ(await(unlocked), kTbitSuccess);
  EXPECT_EQ(await(status), kTbitSuccess);
  ASSERT_EQ(status->states.size(), 1u);
  EXPECT_NE(status->states[0], nullptr);
  // Connect key, lock and unlock (both command 3), status: in order, each obeyed once.
  EXPECT_EQ(commandIds(), (std::vector<std::uint8_t>{0x02, 0x03, 0x03, 0x04}));
  EXPECT_EQ(box->ignoredRequests(), 0);
  EXPECT_EQ(box->decodeErrors(), 0);
  for (auto& h : {c, locked, unlocked, status}) {
    EXPECT_EQ(h->codes.size(), 1u);
    EXPECT_TRUE(h->allOnMainQueue);
  }
}

TEST_F(BluezTbitTest, UpdatesTheFirmwareWithA500ByteImage) {
  auto file = imageFile(500);
  ASSERT_EQ(connect(), kTbitSuccess);
  auto update = heard();
  TbitBluetooth::OTA(1, file, codes(update));
  EXPECT_EQ(await(update), kTbitSuccess);
  EXPECT_EQ(box->image(), testsupport::withChecksum(image));
  // Blocks of 240, 240 and the last 21 bytes (the image and its checksum byte).
  EXPECT_EQ(box->patchLengthWrites(), (std::vector<std::uint16_t>{240, 21}));
  // The host hears 0 once the reboot value went to the central; the box gets it right after.
  ASSERT_TRUE(run([&] { return box->rebooted(); }));
  EXPECT_EQ(box->memoryDeviceWrites(), (std::vector<std::uint32_t>{0x13000000, 0xFE000000, 0xFD000000}));
  // Every piece of the image went as a write without response of at most 20 bytes.
  const auto patchData = bed.fake().characteristicPath(device, "fef5", "457871e8-d516-4ca1-9116-57d0b17b9cb2");
  int pieces = 0;
  for (auto& w : bed.fake().writes()) {
    EXPECT_LE(w.value.size(), 20u);
    if (w.characteristic == patchData && w.type == "command") ++pieces;
  }
  EXPECT_EQ(pieces, 12 + 12 + 2);
  EXPECT_EQ(update->codes.size(), 1u);
}

TEST_F(BluezTbitTest, ADisconnectFromTheBoxEndsWhatWaitsAndAllowsANewConnect) {
  ASSERT_EQ(connect(), kTbitSuccess);
  // The box drops the link instead of answering the lock.
  box->on(0x03, [](const BoxRequest&) { return BoxScript{VirtualBox::disconnect()}; });
  auto locked = heard();
  TbitBluetooth::lock(codes(locked));
  EXPECT_EQ(await(locked), kTbitDisconnected);
  EXPECT_FALSE(TbitBluetooth::sharedManager()->isConnected());
  ASSERT_TRUE(run([&] { return disconnectNotices == 1; }));
  EXPECT_FALSE(bed.fake().connected(device));
  EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const std::string& line) {
    return line.find("The link ended without the central asking") != std::string::npos;
  }));

  box->clearHandlers();
  ASSERT_EQ(connect(), kTbitSuccess);
  auto again = heard();
  TbitBluetooth::lock(codes(again));
  EXPECT_EQ(await(again), kTbitSuccess);
}

// A box in range that no longer answers a connect: the search ends with -2002 after its ten
// seconds, the attempt still pending is cancelled in bluetoothd, and the next connect works.
TEST_F(BluezTbitTest, ABoxThatStopsAnsweringEndsTheSearchWithMinus2002) {
  bed.fake().setConnectAnswer(device, FakeBluez::ConnectAnswer::silence);
  auto first = heard();
  TbitBluetooth::connect(kDeviceNumber, kKey, states(first));
  ASSERT_EQ(await(first), kTbitNoBox);
  EXPECT_GE(bed.fake().connectRequests(device), 1);
  EXPECT_FALSE(TbitBluetooth::sharedManager()->isConnecting());
  // No attempt is left pending in bluetoothd: a Connect now starts a new one.
  bed.fake().setConnectAnswer(device, FakeBluez::ConnectAnswer::link);
  const int before = bed.fake().connectRequests(device);
  EXPECT_EQ(connect(), kTbitSuccess);
  EXPECT_EQ(bed.fake().connectRequests(device), before + 1);
  EXPECT_EQ(first->codes.size(), 1u);
}

// Connected, then the box stops answering commands: the command times out with -2.
TEST_F(BluezTbitTest, ACommandTheBoxNoLongerAnswersTimesOut) {
  ASSERT_EQ(connect(), kTbitSuccess);
  box->setSilent(true);
  auto locked = heard();
  TbitBluetooth::lock(codes(locked));
  EXPECT_EQ(await(locked), kTbitTimeout);
  // Written three times, three seconds apart, before giving up.
  EXPECT_EQ(commandIds(), (std::vector<std::uint8_t>{0x02, 0x03, 0x03, 0x03}));
  EXPECT_TRUE(TbitBluetooth::sharedManager()->isConnected());
}

}  // namespace
}  // namespace mobrix::tbit

namespace mobrix::tbit {
namespace {

// ---------------------------------------------------------------- bluetoothd as it behaves

// bluetoothd never answers the memory-device value of a firmware update (the write request
// stalls). A lock asked for meanwhile waits behind it and times out; the host hears -2 once for
// each, and nothing of either reaches the box afterwards, also once the stalled call gave up.
TEST_F(BluezTbitTest, NothingOfACommandThatTimedOutBehindAStalledWriteReachesTheBoxLater) {
  // The call (real time) gives up long after the lock's nine seconds and the update's ten on the
  // stack's clock (about 2.5 s here), also on a loaded machine: had it given up first, the lock
  // would have gone to the box.
  constexpr auto kGiveUp = 15s;
  openCentral({.gattCallTimeout = kGiveUp});
  ASSERT_EQ(connect(), kTbitSuccess);
  auto file = imageFile(479);
  bed.fake().holdWriteResponses(true);
  auto update = heard(), locked = heard();
  TbitBluetooth::OTA(1, file, codes(update));
  ASSERT_TRUE(run([&] { return !box->memoryDeviceWrites().empty(); }));
  TbitBluetooth::lock(codes(locked));
  EXPECT_EQ(await(locked), kTbitTimeout);
  EXPECT_EQ(await(update), kTbitTimeout);
  // The stalled call gives up; then a status command goes through the same pipe, after whatever
  // was still held back.
  ASSERT_TRUE(run([&] { return logged("didWriteValue error:"); }, kGiveUp + 30s));
  EXPECT_TRUE(logged("WriteValue got no answer within 15000 ms"));
  bed.fake().holdWriteResponses(false);
  auto status = heard();
  TbitBluetooth::getMachineStatus(states(status));
  EXPECT_EQ(await(status), kTbitSuccess);
  // Connect, update, status: the box never got the lock, nor more of the update.
  EXPECT_EQ(commandIds(), (std::vector<std::uint8_t>{0x02, 0x01, 0x04}));
  EXPECT_TRUE(box->pinMapWrites().empty());
  EXPECT_TRUE(box->image().empty());
  EXPECT_EQ(locked->codes.size(), 1u);
  EXPECT_EQ(update->codes.size(), 1u);
}

// bluetoothd keeps the notify session over a link loss and answers the next link's StartNotify
// with InProgress or "Already notifying": the box connects again and answers commands.
TEST_F(BluezTbitTest, ReconnectsAfterALinkLossWhileBluetoothdKeepsTheNotifySession) {
  for (auto answer : {RepeatedStartNotify::inProgress, RepeatedStartNotify::alreadyNotifying}) {
    SCOPED_TRACE(static_cast<int>(answer));
    bed.fake().options().notifySessionsOutliveLinks = true;
    bed.fake().options().repeatedStartNotify = answer;
    ASSERT_EQ(connect(), kTbitSuccess);
    bed.fake().dropLink(device);
    ASSERT_TRUE(run([&] { return !TbitBluetooth::sharedManager()->isConnected(); }));
    ASSERT_EQ(connect(), kTbitSuccess);
    auto locked = heard();
    TbitBluetooth::lock(codes(locked));
    EXPECT_EQ(await(locked), kTbitSuccess);
    disconnect();
  }
}

// bluetoothd is connecting the box on its own when the stack's Connect comes (InProgress): the
// stack's connect is that one, and succeeds; no link is left behind at the end.
TEST_F(BluezTbitTest, AConnectBluetoothdHasUnderWayAlreadySucceeds) {
  bed.fake().setConnectAnswer(device, FakeBluez::ConnectAnswer::alreadyConnecting);
  ASSERT_EQ(connect(), kTbitSuccess);
  auto locked = heard();
  TbitBluetooth::lock(codes(locked));
  EXPECT_EQ(await(locked), kTbitSuccess);
  EXPECT_EQ(bed.fake().connectRequests(device), 1);
}

// The box's services change while a lock is in flight: the box obeys it, but its reply cannot
// arrive. The lock is answered -1005 at once; the stack discovers the services again and the
// next lock is answered by the box, whether bluetoothd made its objects at the same or at new
// paths.
TEST_F(BluezTbitTest, ServiceChangedFailsTheCommandInFlightAndTheNextOneWorks) {
  for (bool newPaths : {false, true}) {
    SCOPED_TRACE(newPaths);
    ASSERT_EQ(connect(), kTbitSuccess);
    const auto before = box->requests().size();
    bool changed = false;
    box->on(0x03, [this, &changed, newPaths](const BoxRequest& r) {
      if (!changed) bed.fake().changeServices(device, newPaths);
      changed = true;
      return box->defaultScript(r);
    });
    auto first = heard(), second = heard();
    TbitBluetooth::lock(codes(first));
    EXPECT_EQ(await(first), kTbitServicesChanged);
    TbitBluetooth::lock(codes(second));
    EXPECT_EQ(await(second), kTbitSuccess);
    // The first lock's reply, sent before the change, may still arrive and complete the second
    // (both carry the lock's sequence id) before the second's write reached the box.
    EXPECT_TRUE(run([&] { return box->requests().size() >= before + 2; }));
    EXPECT_EQ(box->requests().size(), before + 2);  // each lock obeyed once
    EXPECT_EQ(first->codes.size(), 1u);
    box->clearHandlers();
    disconnect();
  }
}

// The box notifies status 16 before bluetoothd answers the memory-device write that caused it:
// the update takes it and completes.
TEST_F(BluezTbitTest, AnUpdateTakesAStatusThatArrivesBeforeItsWriteIsAnswered) {
  auto file = imageFile(479);
  ASSERT_EQ(connect(), kTbitSuccess);
  bed.fake().holdWriteResponses(true);
  auto update = heard();
  TbitBluetooth::OTA(1, file, codes(update));
  ASSERT_TRUE(run([&] { return logged("message SPOTA started for downloading image"); }));
  bed.fake().holdWriteResponses(false);
  EXPECT_EQ(await(update), kTbitSuccess);
  EXPECT_EQ(box->image(), testsupport::withChecksum(image));
}

// Update 1 times out waiting for the status of its first block, which the box sends late: it
// arrives during update 2, while that one waits for the status of its own first block. It must
// not count there: update 2 still needs its own (which the box does not send here), so it times
// out too, and the box never gets its second block. The statuses that do come have the default
// status timeout (2.5 s here) to arrive, also on a loaded machine.
TEST_F(BluezTbitTest, ALateStatusOfAnUpdateThatEndedNeverCountsForTheNext) {
  auto file = imageFile(479);
  ASSERT_EQ(connect(), kTbitSuccess);
  const auto status = bed.fake().characteristicPath(device, "fef5", kUpdateStatus);
  ASSERT_FALSE(status.empty());
  int updates = 0;
  box->onOta([this, &updates, status](const OtaEvent& e) -> std::vector<std::int8_t> {
    if (e.kind == OtaEvent::Kind::memoryDevice && e.value == 0x13000000) ++updates;
    if (e.kind == OtaEvent::Kind::blockComplete && e.value == 0) {
      if (updates == 1) {
        bed.fake().holdNextValue(status);  // sent now, arrives late
        return {2};
      }
      bed.fake().releaseHeldValues();  // update 1's status arrives now
      return {};                       // update 2's own never comes
    }
    if (e.kind == OtaEvent::Kind::memoryDevice && e.value == 0x13000000) return {16};
    if (e.kind == OtaEvent::Kind::blockComplete) return {2};
    if (e.kind == OtaEvent::Kind::memoryDevice && e.value == 0xFE000000) return {2};
    return {};
  });
  auto first = heard(), second = heard();
  TbitBluetooth::OTA(1, file, codes(first));
  EXPECT_EQ(await(first), kTbitTimeout);
  TbitBluetooth::OTA(1, file, codes(second));
  EXPECT_EQ(await(second), kTbitTimeout);
  EXPECT_EQ(updates, 2);
  EXPECT_EQ(box->image().size(), 240u);  // update 2's first block only
  EXPECT_EQ(box->memoryDeviceWrites(), (std::vector<std::uint32_t>{0x13000000, 0x13000000}));
}

// A host calling the stack from a worker thread: each call is handed to the main queue, and every
// callback runs there and is heard once, the refusal of a command without a box included.
TEST_F(BluezTbitTest, OperationsCalledFromAnotherThreadRunOnTheMainQueue) {
  auto early = heard(), connected = heard(), locked = heard(), unlocked = heard(), status = heard();
  std::promise<void> linked;
  auto up = linked.get_future();
  std::thread worker([&] {
    TbitBluetooth::unlock(codes(early));
    TbitBluetooth::connect(kDeviceNumber, kKey, [&, c = states(connected)](std::shared_ptr<BikeState> s, std::int32_t code) {
      c(std::move(s), code);
      linked.set_value();
    });
    if (up.wait_for(20s) != std::future_status::ready) return;
    TbitBluetooth::lock(codes(locked));
    TbitBluetooth::unlock(codes(unlocked));
    TbitBluetooth::getMachineStatus(states(status));
  });
  const bool all = run([&] { return !status->codes.empty(); });
  worker.join();
  ASSERT_TRUE(all);
  EXPECT_EQ(early->codes, std::vector<std::int32_t>{kTbitNoBox});
  for (auto& h : {connected, locked, unlocked, status}) EXPECT_EQ(h->codes, std::vector<std::int32_t>{kTbitSuccess});
  for (auto& h : {early, connected, locked, unlocked, status}) EXPECT_TRUE(h->allOnMainQueue);
}

}  // namespace
}  // namespace mobrix::tbit
