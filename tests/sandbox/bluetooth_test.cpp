// The sandbox's virtual box is the fixture's Tbit device: the SDK's Bluetooth stack finds it by
// the device number, connects with the device's key, unlocks and locks it, and the box refuses a
// lock when told to.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "mobrix/tbit/tbit_bluetooth.hpp"
#include "tests/support/main_queue_support.hpp"
#include "tests/support/sandbox_support.hpp"

namespace mobrix {
namespace {

using namespace std::chrono_literals;

TEST(SandboxBluetooth, TheStackConnectsToTheFixturesBoxAndTheBoxRefusesWhenTold) {
  // With a manual clock nothing runs by wall time; each `queue.advance` moves time forward and
  // runs what falls due, so the waits below are simulated, not slept.
  testsupport::ScopedMainQueue queue(/*manualClock=*/true);
  sandbox::Sandbox sandbox(testsupport::sandboxOnFreePorts());
  // The returned installation is kept for the whole test, while the stack talks to the sandbox's
  // central.
  auto installation = sandbox::SimulatedCentral::install(sandbox.central());
  // Runs before `connect` so the stack starts from a new shared manager instead of one left by an
  // earlier test.
  tbit::TbitBluetooth::destroySharedManager();
  const auto& device = *sandbox.fixture().tbitVehicle.device;

  std::vector<std::int32_t> codes;
  auto record = [&](std::int32_t code) { codes.push_back(code); };
  // The callback ignores the bike state and records only the code; the connection succeeds when
  // the first recorded code is 0.
  tbit::TbitBluetooth::connect(device.deviceId, *device.key,
                               [&](std::shared_ptr<tbit::BikeState>, std::int32_t code) { record(code); });
  queue.advance(10s);
  ASSERT_EQ(codes, std::vector<std::int32_t>{0});
  EXPECT_TRUE(sandbox.tbitBox()->keyAccepted());

  tbit::TbitBluetooth::unlock(record);
  queue.advance(2s);
  // The refusal is armed between the unlock and the first lock, so that lock gets -3001 and the
  // repeated lock gets 0 again, which gives the four codes checked below.
  sandbox.refuseNextBoxLock();
  tbit::TbitBluetooth::lock(record);
  queue.advance(2s);
  tbit::TbitBluetooth::lock(record);
  queue.advance(2s);
  EXPECT_EQ(codes, (std::vector<std::int32_t>{0, 0, -3001, 0}));

  // Destroying the manager and draining the queue lets pending work finish while `codes` and the
  // sandbox still exist.
  tbit::TbitBluetooth::destroySharedManager();
  queue.drain();
}

TEST(SandboxBluetooth, AWrongKeyIsNotAccepted) {
  testsupport::ScopedMainQueue queue(/*manualClock=*/true);
  sandbox::Sandbox sandbox(testsupport::sandboxOnFreePorts());
  auto installation = sandbox::SimulatedCentral::install(sandbox.central());
  tbit::TbitBluetooth::destroySharedManager();

  std::optional<std::int32_t> code;
  // The key passed here is not the fixture device's key, so the box must not accept it.
  tbit::TbitBluetooth::connect(sandbox.fixture().tbitVehicle.device->deviceId, "ffeeddccbbaa99887766554433221100",
                               [&](std::shared_ptr<tbit::BikeState>, std::int32_t c) { code = c; });
  queue.advance(10s);
  // This passes whether the callback never fired (no value) or fired with a non-zero code.
  EXPECT_NE(code, std::optional<std::int32_t>(0));
  EXPECT_FALSE(sandbox.tbitBox()->keyAccepted());
  tbit::TbitBluetooth::destroySharedManager();
  queue.drain();
}

}  // namespace
}  // namespace mobrix
