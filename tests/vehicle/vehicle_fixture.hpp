// Fixture of the vehicle suite: a manual-clock main queue (Bluetooth timers run on it; answers of
// the loopback backend arrive on it in real time), a private preference store, the loopback TLS
// backend for the GraphQL, vehicle-command and data-feed hosts, and one log in which the vehicle
// manager's delegate and a host listening to the framework's bus events write in arrival order.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "mobrix/backend/internal/preference_store_testing.hpp"
#include "mobrix/backend/internal/request_token.hpp"
#include "mobrix/backend/internal/shared_preference_manager.hpp"
#include "mobrix/config.hpp"
#include "mobrix/sandbox/simulated_central.hpp"
#include "mobrix/sandbox/virtual_box.hpp"
#include "mobrix/vehicle/event_bus.hpp"
#include "mobrix/vehicle/event_names.hpp"
#include "mobrix/vehicle/vehicle_manager.hpp"
#include "tests/support/event_log.hpp"
#include "tests/support/loopback_backend.hpp"
#include "tests/support/main_queue_support.hpp"
#include "tests/support/preference_store_support.hpp"

namespace mobrix::testsupport {

using Json = nlohmann::json;
using sandbox::BoxRequest;
using sandbox::SimulatedCentral;
using sandbox::VirtualBox;

std::string text(ConnectionStatus status);
std::string text(CmdResponse status);
std::string text(PinStatus status);
std::string text(BaseResponse status);

// Writes every callback as "<callback>:<value>" ("onError:<message>"); beforeLine, when set, runs
// first (to look at the store at that moment).
class RecordingVehicleDelegate : public VehicleManagerDelegate, public EventLog {
 public:
  void onConnectionStatusUpdate(ConnectionStatus s) override { line("status:" + text(s)); }
  void onVehicleLocked(CmdResponse s) override { line("locked:" + text(s)); }
  void onVehicleUnLocked(CmdResponse s) override { line("unlocked:" + text(s)); }
  void onVehicleFound(CmdResponse s) override { line("found:" + text(s)); }
  void onDeviceAvailable(const std::vector<Device>& devices) override {
    lastDevices = devices;
    line("devices:" + std::to_string(devices.size()));
  }
  void onPinChange(PinStatus s) override { line("pinChange:" + text(s)); }
  void onPinVerified(PinStatus s) override { line("pinVerified:" + text(s)); }
  void onOnGoingRental(BaseResponse s) override { line("onGoingRental:" + text(s)); }
  void onDeviceDataRefreshed(BaseResponse s) override { line("deviceRefreshed:" + text(s)); }
  void onVehicleDataRefreshed(BaseResponse s) override { line("vehicleRefreshed:" + text(s)); }
  void onError(const std::optional<std::string>& message) override { line("onError:" + message.value_or("<none>")); }

  void line(std::string entry) {
    if (beforeLine) beforeLine();
    add(std::move(entry));
  }

  std::vector<Device> lastDevices;
  std::function<void()> beforeLine;
};

// The host's side of the bus: hears the framework's four requests without a queue, so each lands
// in the log where the main queue runs its post, among the delegate's reports ("event:<name>").
class BusListener {
 public:
  explicit BusListener(RecordingVehicleDelegate& log);
  ~BusListener();
  BusListener(const BusListener&) = delete;
  BusListener& operator=(const BusListener&) = delete;

 private:
  EventBus::Owner owner_;
};

// Compares JSON that may hold PINs, keys or tokens: a failure names the paths that differ, never
// a value.
::testing::AssertionResult sameJson(const Json& actual, const Json& expected);

// ---- GraphQL answers written as the backend sends them ----

// A device selection with everything the schema marks non-null. A null `vehicle` leaves the
// device without one.
struct DeviceFixture {
  std::string status = "ACTIVATED";
  std::optional<std::string> type = "TBIT";
  std::optional<std::string> pin = "1234";
  std::optional<std::string> vehicleStatus = "SOLD";  // nullopt: the device has no vehicle
  std::string vin = "VIN-1";
  std::optional<std::string> protocol = "PNP";
  std::string deviceId = "861000";
};
Json deviceSelection(const DeviceFixture& d);
// {"data": {"device": {"get": device}}} and {"data": {"vehicles": {"get": {..., "device": device}}}}.
Json fetchDeviceAnswer(const Json& device);
Json fetchVehicleAnswer(const Json& device);
// A set-PIN answer whose changed device is `device` (null: the backend gave none).
Json setPinAnswer(const Json& device);

class VehicleTest : public ::testing::Test {
 protected:
  static const std::string kGraphQLHost;
  static const std::string kVehicleApiHost;
  static const std::string kDataFeedHost;

  void SetUp() override;
  void TearDown() override;

  // Answers each GraphQL operation (by operationName) with its script; others get 404.
  void answerGraphQL(std::map<std::string, ScriptedAnswer> byOperation);
  std::vector<RecordedRequest> graphQLRequests() const;

  // Runs the main queue until the log holds `count` lines, then checks nothing more arrives on
  // what is already queued and that everything ran on the main queue.
  void waitFor(std::size_t count);
  std::vector<std::string>& log() { return delegate->events; }

  static SharedPreferenceManager& store() { return SharedPreferenceManager::shared(); }
  static VehicleManager& manager() { return VehicleManager::shared(); }
  static void storeDevice(const Device& device);

  ScopedMainQueue mq{true};
  ScopedPreferenceStore preferences{"mobrix-vehicle"};
  LoopbackBackend backend{LoopbackBackend::Options{{kGraphQLHost, kVehicleApiHost, kDataFeedHost}, {}, false}};
  std::shared_ptr<RecordingVehicleDelegate> delegate = std::make_shared<RecordingVehicleDelegate>();
  std::unique_ptr<BusListener> bus;
};

// Adds the simulated central with one virtual Tbit box, and a fresh Bluetooth stack per test.
class VehicleBoxTest : public VehicleTest {
 protected:
  static constexpr const char* kDeviceNumber = "123456789";
  static constexpr const char* kBoxKey = "00112233445566778899aabbccddeeff";

  void SetUp() override;
  void TearDown() override;

  // The host's Bluetooth layer connecting to the box (the search finds it within a second).
  void connectBox();
  // The box refuses lock (key 1) or unlock (key 2) commands with refusal value 2 (code -3002).
  void refuseCommands(std::uint8_t key);
  // The code the stack gives an unlock now (the box, if connected, carries it out).
  std::int32_t unlockCode();

  std::shared_ptr<SimulatedCentral> central = std::make_shared<SimulatedCentral>();
  std::unique_ptr<SimulatedCentral::Installation> installation = SimulatedCentral::install(central);
  std::shared_ptr<VirtualBox> box;
};

}  // namespace mobrix::testsupport
