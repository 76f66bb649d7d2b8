// The Tbit stack end to end over the BlueZ central: TbitBluetooth, the central, D-Bus, the fake
// bluetoothd and a virtual box behind it. The main queue runs on a clock four times as fast as
// real time, so the stack's seconds (the ten-second connect search, the three-second command
// time-out) pass quickly; every wait is bounded and nothing is timed.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "mobrix/platform/bluez_central.hpp"
#include "mobrix/platform/internal/bluez/bluez_central.hpp"
#include "mobrix/platform/notification_center.hpp"
#include "mobrix/tbit/tbit_bluetooth.hpp"
#include "mobrix/tbit/tbit_log.hpp"
#include "tests/support/bluez_fake/bluez_test_bed.hpp"

namespace mobrix::tbit {
namespace {

using sandbox::BoxAction;
using sandbox::BoxRequest;
using sandbox::BoxScript;
using sandbox::VirtualBox;
using testsupport::bluez::BluezTestBed;
using testsupport::bluez::FakeBluez;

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
    auto opened = platform::bluez::openBluezCentral(bed.busAddress());
    ASSERT_TRUE(opened.isObject());
    central = *opened.value();
    platform::installCentralFactory([c = central] { return c; });
    TbitBluetooth::destroySharedManager();
    disconnectObserver = platform::NotificationCenter::defaultCenter().addObserver(
        "BluetoothDisConnect", nullptr, std::nullopt, [this](const platform::Notification&) { ++disconnectNotices; });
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

  bool run(const std::function<bool()>& pred) { return bed.runUntil(pred, std::chrono::seconds(20)); }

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
  Bytes image(500);
  for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(i * 7 + 3);
  std::uint8_t checksum = 0;
  for (auto b : image) checksum ^= b;
  auto file = std::filesystem::temp_directory_path() / ("mobrix-bluez-image-" + std::to_string(::getpid()) + ".bin");
  {
    std::ofstream out(file, std::ios::binary);
    out.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
  }
  ASSERT_EQ(connect(), kTbitSuccess);
  auto update = heard();
  TbitBluetooth::OTA(1, file, codes(update));
  EXPECT_EQ(await(update), kTbitSuccess);
  std::filesystem::remove(file);

  Bytes sent = image;
  sent.push_back(checksum);
  EXPECT_EQ(box->image(), sent);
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
