// Fixture for tests of the Bluetooth stack against the simulated central and a virtual box, on
// the manual clock.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "mobrix/platform/notification_center.hpp"
#include "mobrix/tbit/tbit_bluetooth.hpp"
#include "mobrix/tbit/tbit_log.hpp"
#include "mobrix/tbit/uuids.hpp"
#include "tests/support/main_queue_support.hpp"
#include "mobrix/sandbox/simulated_central.hpp"
#include "mobrix/sandbox/virtual_box.hpp"

namespace mobrix::testsupport {

using namespace std::chrono_literals;
using platform::BleUuid;
using platform::Bytes;
using sandbox::BoxAction;
using sandbox::BoxRequest;
using sandbox::BoxScript;
using sandbox::BoxUuids;
using sandbox::OtaEvent;
using sandbox::SimulatedCentral;
using sandbox::VirtualBox;

// What a callback received, recorded through a shared pointer so a callback that runs after the
// test body cannot touch a dead local.
struct Calls {
  // Each callback run appends one code here, so count() is the number of answers and a second
  // answer to one call shows up as a count of 2.
  std::vector<std::int32_t> codes;
  // Filled only by stateBlock, so it stays empty when the same Calls is handed to codeBlock.
  std::vector<std::shared_ptr<tbit::BikeState>> states;
  std::vector<std::optional<tbit::ValueDic>> dictionaries;
  std::vector<platform::Clock::time_point> times;
  // Starts true and turns false for good as soon as any single callback runs off the main queue.
  bool allOnMainQueue = true;
  std::size_t count() const { return codes.size(); }
  // Gives 12345 when no callback ran, so connectBox can return a value without reading an empty
  // vector.
  std::int32_t last() const { return codes.empty() ? 12345 : codes.back(); }
};

class StackTest : public ::testing::Test {
 protected:
  static constexpr const char* kDeviceNumber = "123456789";
  static constexpr const char* kKey = "00112233445566778899aabbccddeeff";

  // Installs the log sink before anything else so lines logged by the new manager are captured,
  // and destroys and drains any earlier manager before the box is added.
  void SetUp() override {
    tbit::TbitLog::shareManger().setSystemLogSink([this](std::string_view line) { logLines.emplace_back(line); });
    tbit::TbitBluetooth::destroySharedManager();
    mq.drain();
    box = makeBox(kDeviceNumber);
    boxId = central->addBox(box);
    disconnectObserver = platform::NotificationCenter::defaultCenter().addObserver(
        "BluetoothDisConnect", nullptr, std::nullopt, [this](const platform::Notification&) { ++disconnectNotices; });
    // Reset again by connectBox, so times in most tests count from the moment the connection
    // settled.
    start = clockNow();
  }

  // Swaps in an empty sink because the one set in SetUp captures this fixture, which dies after
  // the test.
  void TearDown() override {
    tbit::TbitBluetooth::destroySharedManager();
    mq.drain();
    platform::NotificationCenter::defaultCenter().removeObserver(disconnectObserver);
    tbit::TbitLog::shareManger().setSystemLogSink([](std::string_view) {});
  }

  std::shared_ptr<VirtualBox> makeBox(const std::string& deviceNumber) {
    VirtualBox::Config config;
    config.deviceNumber = deviceNumber;
    config.connectKey = kKey;
    return VirtualBox::make(config);
  }

  std::shared_ptr<tbit::TbitBluetooth> stack() { return tbit::TbitBluetooth::sharedManager(); }

  static platform::Clock::time_point clockNow() { return platform::MainQueue::shared().clock().now(); }
  std::chrono::milliseconds sinceStart(platform::Clock::time_point t) const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(t - start);
  }

  static std::shared_ptr<Calls> calls() { return std::make_shared<Calls>(); }
  // The lambda holds the shared pointer, so the Calls outlives the test body if the stack answers
  // late.
  static tbit::CodeBlock codeBlock(const std::shared_ptr<Calls>& c) {
    return [c](std::int32_t code) {
      c->codes.push_back(code);
      c->times.push_back(clockNow());
      c->allOnMainQueue = c->allOnMainQueue && onMainQueue();
    };
  }
  static tbit::BikeStateBlock stateBlock(const std::shared_ptr<Calls>& c) {
    return [c](std::shared_ptr<tbit::BikeState> state, std::int32_t code) {
      c->codes.push_back(code);
      c->states.push_back(std::move(state));
      c->times.push_back(clockNow());
      c->allOnMainQueue = c->allOnMainQueue && onMainQueue();
    };
  }

  // Connects to the box (the search finds it after its first tick) and settles.
  std::int32_t connectBox() {
    // Expects exactly one answer within 3 s, then clears the recorded writes and resets start, so
    // a command sent next has its first write at 0ms.
    auto c = calls();
    tbit::TbitBluetooth::connect(kDeviceNumber, kKey, stateBlock(c));
    mq.advance(3s);
    EXPECT_EQ(c->count(), 1u);
    central->clearWrites();
    start = clockNow();
    return c->last();
  }

  // Request frames the stack wrote to the box's write characteristic, reassembled by the box.
  std::vector<BoxRequest> requestsFor(std::uint8_t commandId) const {
    std::vector<BoxRequest> out;
    for (auto& r : box->requests())
      if (r.commandId == commandId) out.push_back(r);
    return out;
  }
  // Times of writes that start a frame with the given sequence id.
  std::vector<std::chrono::milliseconds> frameWriteTimes(std::uint8_t sequenceId) const {
    std::vector<std::chrono::milliseconds> out;
    for (auto& w : central->writesTo(BoxUuids::writeCharacteristic()))
      if (w.value.size() >= 4 && w.value[0] == 0xAA && w.value[1] == 0x02 && w.value[3] == sequenceId)
        out.push_back(sinceStart(w.at));
    return out;
  }

  // Declared first, so it is built before central and installation and destroyed after them.
  ScopedMainQueue mq{true};
  std::shared_ptr<SimulatedCentral> central = std::make_shared<SimulatedCentral>();
  std::unique_ptr<SimulatedCentral::Installation> installation = SimulatedCentral::install(central);
  std::shared_ptr<VirtualBox> box;
  platform::PeripheralId boxId;
  std::vector<std::string> logLines;
  int disconnectNotices = 0;
  platform::ObserverToken disconnectObserver;
  platform::Clock::time_point start{};
};

}  // namespace mobrix::testsupport
