// The result bridge: lock and unlock codes become no error or an error value.
#include <gtest/gtest.h>

#include "mobrix/tbit/internal/bluetooth_bridge.hpp"
#include "tests/tbit/stack_fixture.hpp"

namespace mobrix::testsupport {
namespace {

using tbit::TbitBle;
using tbit::TbitBluetooth;

// One case names the lock or unlock handler, the code to feed it and the message the resulting
// error should carry.
struct BridgeCase {
  bool lock;
  std::int32_t code;
  const char* message;  // nullptr: no error
};

class BridgeTest : public ::testing::TestWithParam<BridgeCase> {};

// Each handler must call the completion exactly once. Code 0 gives no error; any other code gives
// an error in domain "TbitBluetooth" with that code, for example -1001 on lock giving "Lock
// Failed. Code: -1001".
TEST_P(BridgeTest, MapsTheCodeExactlyOnce) {
  const auto& p = GetParam();
  int calls = 0;
  std::optional<Error> error;
  auto completion = [&](std::optional<Error> e) {
    ++calls;
    error = std::move(e);
  };
  if (p.lock)
    TbitBle::lockResultHandler(p.code, completion);
  else
    TbitBle::unlockResultHandler(p.code, completion);
  ASSERT_EQ(calls, 1);
  if (!p.message) {
    EXPECT_FALSE(error);
    return;
  }
  ASSERT_TRUE(error);
  EXPECT_EQ(error->domain, "TbitBluetooth");
  EXPECT_EQ(error->code, p.code);
  EXPECT_EQ(error->localizedDescription(), p.message);
}

// Both handlers treat 0 as success. The failures cover negative codes and a positive one (7),
// which also counts as an error.
INSTANTIATE_TEST_SUITE_P(Codes, BridgeTest,
                         ::testing::Values(BridgeCase{true, 0, nullptr}, BridgeCase{false, 0, nullptr},
                                           BridgeCase{false, -3002, "Unlock Failed. Code: -3002"},
                                           BridgeCase{true, -1001, "Lock Failed. Code: -1001"},
                                           BridgeCase{false, -2002, "Unlock Failed. Code: -2002"},
                                           BridgeCase{true, -2, "Lock Failed. Code: -2"},
                                           BridgeCase{true, 7, "Lock Failed. Code: 7"}));

// Checks that shared() always returns the same object, and that RSSI callbacks with a value or
// with none simply return.
TEST(BridgeShared, IsOneInstanceAndIgnoresSignalStrength) {
  auto& a = TbitBle::shared();
  EXPECT_EQ(&a, &TbitBle::shared());
  a.connectedRssiCallBack(-50);
  a.connectedRssiCallBack(std::nullopt);
}

class BridgeStackTest : public StackTest {};

TEST_F(BridgeStackTest, RefusedUnlockThroughTheStackBecomesAnError) {
  connectBox();
  // The box answers request type 0x03 with the frame shown, and the stack is expected to report
  // code -3002 for that reply.
  box->on(0x03, [](const BoxRequest& r) {
    return VirtualBox::notifications(VirtualBox::replyFrame(r.sequenceId, {0x03, 0x00, 0x82, 0x01, 0x02}));
  });
  std::vector<std::optional<Error>> results;
  TbitBluetooth::unlock([&](std::int32_t code) {
    TbitBle::unlockResultHandler(code, [&](std::optional<Error> e) { results.push_back(std::move(e)); });
  });
  // Advancing the manual clock in 10 ms steps lets the write, the box's reply and the result
  // callback all fire.
  mq.advance(1s);
  ASSERT_EQ(results.size(), 1u);
  ASSERT_TRUE(results[0]);
  EXPECT_EQ(results[0]->code, -3002);
  EXPECT_EQ(results[0]->localizedDescription(), "Unlock Failed. Code: -3002");
}

TEST_F(BridgeStackTest, LockWithBluetoothOffFailsAtOnce) {
  // Draining delivers the power-off to the stack before lock is called.
  central->setState(platform::CentralState::poweredOff);
  mq.drain();
  std::vector<std::optional<Error>> results;
  TbitBluetooth::lock([&](std::int32_t code) {
    TbitBle::lockResultHandler(code, [&](std::optional<Error> e) { results.push_back(std::move(e)); });
  });
  // No time is advanced here, so the error must have been delivered synchronously by the lock
  // call.
  ASSERT_EQ(results.size(), 1u);
  ASSERT_TRUE(results[0]);
  EXPECT_EQ(results[0]->localizedDescription(), "Lock Failed. Code: -1001");
}

TEST_F(BridgeStackTest, AcceptedLockThroughTheStackIsNoError) {
  // With the box's default behaviour the lock is accepted, so the bridge reports no error after
  // one simulated second.
  connectBox();
  std::vector<std::optional<Error>> results;
  TbitBluetooth::lock([&](std::int32_t code) {
    TbitBle::lockResultHandler(code, [&](std::optional<Error> e) { results.push_back(std::move(e)); });
  });
  mq.advance(1s);
  ASSERT_EQ(results.size(), 1u);
  EXPECT_FALSE(results[0]);
}

}  // namespace
}  // namespace mobrix::testsupport
