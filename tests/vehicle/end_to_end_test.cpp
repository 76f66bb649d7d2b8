// One road over the real loopback TLS backend and the virtual box: connect by VIN, the host's
// Bluetooth layer connects, unlock over Bluetooth, a refused lock falls back to the backend.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "mobrix/backend/login_manager.hpp"
#include "mobrix/tbit/tbit_bluetooth.hpp"
#include "tests/vehicle/vehicle_fixture.hpp"

namespace mobrix::testsupport {
namespace {

using namespace std::chrono_literals;
using Log = std::vector<std::string>;

class EndToEndTest : public VehicleBoxTest {};

TEST_F(EndToEndTest, ConnectByVinUnlockAndLock) {
  ZentuLoginManager::feedAuthToken("app-1", "bearer-at-connect");
  DeviceFixture d;
  d.vin = "VIN-E2E";
  answerGraphQL({{"fetchVehicleQuery", ScriptedAnswer::json(200, fetchVehicleAnswer(deviceSelection(d)))}});
  backend.on(kVehicleApiHost, "POST", "/v2/vehicles/VIN-E2E/exec",
             ScriptedAnswer::json(200, {{"status", 200}, {"data", "LOCKED"}, {"message", "ok"}}));

  manager().connectUsingVin("VIN-E2E");
  waitFor(3);
  EXPECT_EQ(log(), (Log{"event:network_event_enter_pin_to_connect", "status:enterPin",
                        "event:bt_event_request_connect_tbit"}));
  const auto graphQL = graphQLRequests();
  ASSERT_EQ(graphQL.size(), 1u);
  EXPECT_TRUE(graphQL[0].headerValues("Authorization") == std::vector<std::string>{"Bearer bearer-at-connect"})
      << "Authorization differs (values not printed)";
  EXPECT_TRUE(graphQL[0].headerValues("token") == std::vector<std::string>{config::kRequestToken})
      << "token differs (values not printed)";

  // The host's Bluetooth layer answers the request and reports the link.
  connectBox();
  EventBus::post(eventName::stateConnected, nullptr);
  mq.drain();
  EXPECT_EQ(log().back(), "status:connected");

  ZentuLoginManager::feedAuthToken("app-1", "bearer-later");
  const auto device = manager().getDevice();
  ASSERT_TRUE(device.has_value());
  auto tbit = manager().getPnpDevice(*device);
  ASSERT_NE(tbit, nullptr);
  tbit->unlock();
  mq.advance(1s);
  EXPECT_EQ(log().back(), "unlocked:success");
  EXPECT_EQ(backend.requestsTo("/v2/vehicles/VIN-E2E/exec").size(), 0u);

  refuseCommands(1);
  tbit->lock();
  mq.advance(1s);
  waitFor(7);
  EXPECT_EQ(log().back(), "locked:success");
  const auto commands = backend.requestsTo("/v2/vehicles/VIN-E2E/exec");
  ASSERT_EQ(commands.size(), 1u);
  EXPECT_TRUE(sameJson(commands[0].jsonBody().value_or(nullptr), Json{{"command", "LOCK"}, {"pin", "1234"}}));
  EXPECT_TRUE(commands[0].headerValues("Authorization") == std::vector<std::string>{"Bearer bearer-later"});

  // Unlock and the refused lock reached the box; the box's key came from the stored device.
  int controlRequests = 0;
  for (const auto& r : box->requests()) controlRequests += r.commandId == 0x03;
  EXPECT_EQ(controlRequests, 2);
  EXPECT_TRUE(device->key == kBoxKey) << "key differs (not printed)";
}

}  // namespace
}  // namespace mobrix::testsupport
