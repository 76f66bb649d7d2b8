// The vehicle manager's own wiring: one instance, the host's connection-state events, a delegate
// held weakly and read at delivery.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/support/system_log_support.hpp"
#include "tests/vehicle/vehicle_fixture.hpp"

namespace mobrix::testsupport {
namespace {

using Log = std::vector<std::string>;

class VehicleManagerTest : public VehicleTest {};

TEST_F(VehicleManagerTest, HostConnectionStatesReachTheDelegateOnce) {
  EXPECT_EQ(&VehicleManager::shared(), &VehicleManager::shared());
  EventBus::post(eventName::stateConnecting, nullptr);
  EventBus::post(eventName::stateConnected, nullptr);
  EventBus::post("pnp_bt_event_state_unknown", nullptr);
  EventBus::postToMainThread(eventName::stateDisconnected, nullptr);
  EXPECT_TRUE(log().empty());
  mq.drain();
  EXPECT_EQ(log(), (Log{"status:connecting", "status:connected", "status:disconnected"}));
  EXPECT_TRUE(delegate->allOnMainQueue);
}

TEST_F(VehicleManagerTest, TheDelegateIsHeldWeaklyAndReadWhenTheReportRuns) {
  CapturedSystemLog systemLog;
  manager().refreshVehicleData();  // nothing stored: noData, handed to the main queue
  auto later = std::make_shared<RecordingVehicleDelegate>();
  manager().setDelegate(later);
  EXPECT_EQ(manager().delegate(), later);
  mq.drain();
  EXPECT_TRUE(log().empty());
  EXPECT_EQ(later->events, Log{"vehicleRefreshed:noData"});

  EXPECT_TRUE(systemLog.lines().empty());

  manager().refreshVehicleData();
  later.reset();  // the host let it go
  EXPECT_EQ(manager().delegate(), nullptr);
  mq.drain();
  EventBus::post(eventName::stateConnected, nullptr);
  mq.drain();
  // The first lost report is named in the system log; the next one adds nothing.
  const auto lines = systemLog.lines();
  ASSERT_EQ(lines.size(), 1u) << ::testing::PrintToString(lines);
  EXPECT_EQ(lines[0].rfind("Mobrix VehicleManager: the report onVehicleDataRefreshed found no delegate", 0), 0u)
      << lines[0];
}

}  // namespace
}  // namespace mobrix::testsupport
