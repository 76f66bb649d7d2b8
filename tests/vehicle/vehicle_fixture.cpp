/*
 * Implements the vehicle suite's fixture helpers: text forms of the manager's status enums for the
 * log, a bus listener that writes framework events into the delegate's log, a JSON comparison that
 * hides values, builders of GraphQL answer bodies, and setup and teardown for both fixtures.
 * VehicleTest::SetUp wires the listener and the delegate and stores the bearer token before each
 * test, and TearDown undoes this in reverse. VehicleBoxTest builds on it with a fresh Bluetooth
 * stack and a fresh virtual box. Its helpers move the manual clock forward by fixed amounts and
 * read codes that callbacks captured.
 */
#include "tests/vehicle/vehicle_fixture.hpp"

#include <utility>

#include "mobrix/backend/preference_key.hpp"
#include "mobrix/tbit/tbit_bluetooth.hpp"
#include "mobrix/tbit/tbit_log.hpp"

namespace mobrix::testsupport {

namespace {

// The events BusListener subscribes to, each logged as "event:<name>".
const char* const kFrameworkEvents[] = {eventName::requestConnectTbit, eventName::requestConnectIconCox,
                                        eventName::requestConnectToDevice, eventName::enterPinToConnect};

// A nullopt protocol becomes an explicit JSON null, not a missing key.
Json model(const std::optional<std::string>& protocol) {
  return {{"__typename", "Model"},
          {"id", "m-1"},
          {"name", "Zip"},
          {"protocol", protocol ? Json(*protocol) : Json(nullptr)},
          {"config", nullptr}};
}

// The path is whatever follows the host in the URL. A URL ending in "<host>/graphql" gives
// "/graphql", and one ending at the host gives "/".
std::string graphQLPath() {
  const std::string url = config::kGraphQLUrl;
  const std::string host = LoopbackBackend::hostOf(url);
  const std::string path = url.substr(url.find(host) + host.size());
  return path.empty() ? "/" : path;
}

}  // namespace

std::string text(ConnectionStatus s) {
  switch (s) {
    case ConnectionStatus::unableToFetchData: return "unableToFetchData";
    case ConnectionStatus::notMarkedSold: return "notMarkedSold";
    case ConnectionStatus::markedRental: return "markedRental";
    case ConnectionStatus::enterPin: return "enterPin";
    case ConnectionStatus::dataFetched: return "dataFetched";
    case ConnectionStatus::noDeviceFound: return "noDeviceFound";
    case ConnectionStatus::connected: return "connected";
    case ConnectionStatus::connecting: return "connecting";
    case ConnectionStatus::disconnected: return "disconnected";
    case ConnectionStatus::failed: return "failed";
  }
  // Reached only for a value outside the listed enumerators, since every listed case returns. The
  // same holds for the three overloads below.
  return "?";
}

std::string text(CmdResponse s) {
  switch (s) {
    case CmdResponse::success: return "success";
    case CmdResponse::failed: return "failed";
    case CmdResponse::vinNotFound: return "vinNotFound";
    case CmdResponse::vehicleNotFound: return "vehicleNotFound";
    case CmdResponse::setPin: return "setPin";
  }
  return "?";
}

std::string text(PinStatus s) {
  switch (s) {
    case PinStatus::success: return "success";
    case PinStatus::incorrectPin: return "incorrectPin";
    case PinStatus::unableToVerify: return "unableToVerify";
    case PinStatus::failed: return "failed";
    case PinStatus::wrongOldPin: return "wrongOldPin";
    case PinStatus::badRequest: return "badRequest";
  }
  return "?";
}

std::string text(BaseResponse s) {
  switch (s) {
    case BaseResponse::success: return "success";
    case BaseResponse::failed: return "failed";
    case BaseResponse::noData: return "noData";
  }
  return "?";
}

// The log is captured by reference, so the listener must go before the delegate does; TearDown
// resets it, and the member order destroys it first.
BusListener::BusListener(RecordingVehicleDelegate& log) {
  for (const char* name : kFrameworkEvents)
    EventBus::on(owner_, name, nullptr, std::nullopt,
                 [&log, name](const EventBus::Notification&) { log.line(std::string("event:") + name); });
}

// Removes every handler registered under owner_, so later posts no longer reach this test's log.
BusListener::~BusListener() { EventBus::unregister(owner_); }

::testing::AssertionResult sameJson(const Json& actual, const Json& expected) {
  if (actual == expected) return ::testing::AssertionSuccess();
  // Each diff operation adds only " op:path", for example " replace:/pin", so a failing assertion
  // never prints a PIN, key or token.
  std::string paths;
  for (const Json& op : Json::diff(actual, expected)) paths += " " + op.value("op", "?") + ":" + op.value("path", "?");
  return ::testing::AssertionFailure() << "JSON differs (values not printed) at" << paths;
}

Json deviceSelection(const DeviceFixture& d) {
  Json device = {{"__typename", "Device"},
                 {"id", "dev-1"},
                 {"deviceId", d.deviceId},
                 {"type", d.type ? Json(*d.type) : Json(nullptr)},
                 {"macId", "AA:BB"},
                 {"status", d.status},
                 {"key", "00112233445566778899aabbccddeeff"},
                 {"pin", d.pin ? Json(*d.pin) : Json(nullptr)},
                 {"firmware", "1.0"},
                 {"expectedFirmware", "1.1"},
                 {"updateStatus", "UPDATED"},
                 {"pinResetRequired", false},
                 {"odoResetRequired", false},
                 {"vehicle", nullptr}};
  // Without a vehicleStatus the "vehicle" entry stays null, which is how a device without a
  // vehicle is expressed.
  if (d.vehicleStatus)
    device["vehicle"] = {{"__typename", "Vehicle"}, {"id", "veh-1"},         {"vin", d.vin},
                         {"status", *d.vehicleStatus}, {"model", model(d.protocol)}};
  return device;
}

Json fetchDeviceAnswer(const Json& device) {
  return {{"data", {{"__typename", "Query"}, {"device", {{"__typename", "DeviceQ"}, {"get", device}}}}}};
}

Json fetchVehicleAnswer(const Json& device) {
  Json listed = {{"__typename", "Vehicle"}, {"id", "veh-1"}, {"vin", "VIN-1"}, {"status", "SOLD"}, {"device", device}};
  // Copies VIN and status from the device's vehicle when it has one; otherwise the listed vehicle
  // keeps VIN-1 and SOLD.
  if (device.is_object() && device["vehicle"].is_object()) {
    listed["vin"] = device["vehicle"]["vin"];
    listed["status"] = device["vehicle"]["status"];
  }
  return {{"data", {{"__typename", "Query"}, {"vehicles", {{"__typename", "VehiclesQ"}, {"get", listed}}}}}};
}

Json setPinAnswer(const Json& device) {
  return {{"data",
           {{"__typename", "Mutation"},
            {"device", {{"__typename", "DeviceM"}, {"setPin", {{"__typename", "Vehicle"}, {"vin", "VIN-1"}, {"device", device}}}}}}}};
}

const std::string VehicleTest::kGraphQLHost = LoopbackBackend::hostOf(config::kGraphQLUrl);
const std::string VehicleTest::kVehicleApiHost = LoopbackBackend::hostOf(config::kVehicleApiHost);
const std::string VehicleTest::kDataFeedHost = LoopbackBackend::hostOf(config::kDataFeedHost);

void VehicleTest::SetUp() {
  // Tokens stored here are what command requests later carry as "Bearer bearer-1".
  bus = std::make_unique<BusListener>(*delegate);
  manager().setDelegate(delegate);
  store().setValue(platform::UserDefaults::Value(std::string("bearer-1")), PreferenceKey::authToken);
}

void VehicleTest::TearDown() {
  // The delegate is cleared before draining, so reports still queued run without writing to the
  // log. The listener is removed only after that drain.
  manager().setDelegate(nullptr);
  mq.drain();
  bus.reset();
}

void VehicleTest::answerGraphQL(std::map<std::string, ScriptedAnswer> byOperation) {
  backend.onRequest(kGraphQLHost, "POST", graphQLPath(), [byOperation = std::move(byOperation)](const RecordedRequest& r) {
    const auto body = r.jsonBody();
    // Only a string operationName with a matching script gets that script. A missing body, a
    // missing or non-string name, or an unknown operation falls to the default answer.
    if (body && body->contains("operationName") && (*body)["operationName"].is_string()) {
      if (auto it = byOperation.find((*body)["operationName"].get<std::string>()); it != byOperation.end())
        return it->second;
    }
    return LoopbackBackend::defaultAnswer();
  });
}

std::vector<RecordedRequest> VehicleTest::graphQLRequests() const {
  std::vector<RecordedRequest> out;
  for (auto& r : backend.requests())
    if (r.host == kGraphQLHost) out.push_back(r);
  return out;
}

void VehicleTest::waitFor(std::size_t count) {
  // If the count is never reached, the fatal assertion ends the helper and prints the log. After
  // the drain, any extra line shows up as a size mismatch.
  ASSERT_TRUE(mq.runUntil([&] { return log().size() >= count; })) << ::testing::PrintToString(log());
  mq.drain();
  EXPECT_EQ(log().size(), count) << ::testing::PrintToString(log());
  EXPECT_TRUE(delegate->allOnMainQueue);
}

void VehicleTest::storeDevice(const Device& device) {
  // ASSERT in a void helper only returns from the helper, so a failed store still lets the test
  // body continue.
  ASSERT_TRUE(store().setObject(device, keyString(PreferenceKey::deviceModel)).isSuccess());
  // A device without a vehicle stores an empty Vehicle, so the vehicle key never keeps a previous
  // test's value.
  ASSERT_TRUE(store().setObject(device.vehicle.value_or(Vehicle{}), keyString(PreferenceKey::vehicleModel)).isSuccess());
}

void VehicleBoxTest::SetUp() {
  VehicleTest::SetUp();
  // The stack is destroyed before the new box is made, so no connection or state carries over from
  // an earlier test.
  tbit::TbitLog::shareManger().setSystemLogSink([](std::string_view) {});
  tbit::TbitBluetooth::destroySharedManager();
  VirtualBox::Config config;
  config.deviceNumber = kDeviceNumber;
  config.connectKey = kBoxKey;
  box = VirtualBox::make(config);
  central->addBox(box);
  // The stack learns the adapter's state before the test speaks to it.
  tbit::TbitBluetooth::sharedManager();
  mq.advance(std::chrono::milliseconds(200));
}

void VehicleBoxTest::TearDown() {
  tbit::TbitBluetooth::destroySharedManager();
  VehicleTest::TearDown();
}

void VehicleBoxTest::connectBox() {
  // A callback that never runs leaves the optional empty, and the assertion below then fails
  // because nullopt does not equal 0.
  auto code = std::make_shared<std::optional<std::int32_t>>();
  tbit::TbitBluetooth::connect(kDeviceNumber, kBoxKey,
                               [code](std::shared_ptr<tbit::BikeState>, std::int32_t c) { *code = c; });
  mq.advance(std::chrono::seconds(3));
  ASSERT_EQ(*code, 0);
}

std::int32_t VehicleBoxTest::unlockCode() {
  auto code = std::make_shared<std::optional<std::int32_t>>();
  tbit::TbitBluetooth::unlock([code](std::int32_t c) { *code = c; });
  mq.advance(std::chrono::seconds(1));
  // 12345 marks "no callback within one second", which differs from every code the tests expect.
  return code->value_or(12345);
}

void VehicleBoxTest::refuseCommands(std::uint8_t key) {
  // Replaces the box's handler for command 0x03. Requests with any other key still get the default
  // script.
  box->on(0x03, [this, key](const BoxRequest& r) {
    if (r.key != key) return box->defaultScript(r);
    // The refusal reply echoes the request's sequence id, so the stack pairs it with the pending
    // command.
    return VirtualBox::notifications(
        VirtualBox::replyFrame(r.sequenceId, {0x03, 0x00, static_cast<std::uint8_t>(r.key | 0x80), 0x01, 0x02}));
  });
}

}  // namespace mobrix::testsupport
