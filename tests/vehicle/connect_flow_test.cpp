// The connect flow through both handlers (by device id and by VIN) over the loopback backend:
// the ordered log of delegate reports and bus events for each device status, vehicle status,
// active-rental VIN, model protocol, device type and PIN, with device and vehicle stored before
// the first of them.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/vehicle/vehicle_fixture.hpp"

namespace mobrix::testsupport {
namespace {

using Log = std::vector<std::string>;

// Expected entries of the fixture's log, compared by exact string equality; each case's expected
// Log is an ordered sequence of these.
const std::string kPin = "event:network_event_enter_pin_to_connect";
const std::string kEnterPin = "status:enterPin";
const std::string kTbit = "event:bt_event_request_connect_tbit";
const std::string kIconCox = "event:bt_event_request_connect_iconcox";
const std::string kToDevice = "event:bt_event_request_connect_to_device";
const std::string kNotSold = "status:notMarkedSold";
const std::string kRental = "status:markedRental";

// The stored active-rental VIN: absent, or a text.
struct RentalVin {
  // An absent value means run() never writes PreferenceKey::activeRentalVin, which differs from an
  // empty string that is written.
  std::optional<std::string> value;
};
const RentalVin kNoRental{std::nullopt};
const RentalVin kEmptyRental{""};
// kSameRental equals the VIN that connectUsingVin is called with below, and the cases using it
// expect no markedRental report; kOtherRental differs from it.
const RentalVin kSameRental{"VIN-1"};
const RentalVin kOtherRental{"VIN-OTHER"};

// byDeviceId is the expected log of the connectUsingDeviceId run and byVin that of the
// connectUsingVin run; kNotMapped in byDeviceId skips the device-id run.
struct FlowCase {
  const char* name;
  DeviceFixture device;
  RentalVin rental;
  Log byDeviceId;
  Log byVin;
};

// A device that path does not map at all (see FetchesThatBringNoDeviceAreReported).
const Log kNotMapped = {"<not mapped>"};

// Fields not passed keep DeviceFixture's defaults; a nullopt vehicleStatus yields a device
// selection without a vehicle, as in the "activated without vehicle" case.
DeviceFixture fixture(std::string status, std::optional<std::string> vehicleStatus, std::optional<std::string> protocol,
                std::optional<std::string> type, std::optional<std::string> pin) {
  DeviceFixture d;
  d.status = std::move(status);
  d.vehicleStatus = std::move(vehicleStatus);
  d.protocol = std::move(protocol);
  d.type = std::move(type);
  d.pin = std::move(pin);
  return d;
}

// Named nullopts keep the positional arguments of fixture() readable in the table below.
const std::optional<std::string> kNoPin = std::nullopt;
const std::optional<std::string> kNoVehicle = std::nullopt;

// The two paths do not always agree. For INITIALIZED/UNSOLD the device-id run stops at
// notMarkedSold while the VIN run adds a connect event. A DISABLED or unknown device status
// reports status:failed by device id but the type's connect event by VIN. A GPS_IOT type expects
// an empty log on both paths, and a missing protocol gives connect_to_device instead of the type's
// event.
const FlowCase kCases[] = {
    {"activated sold tbit", fixture("ACTIVATED", "SOLD", "PNP", "TBIT", kNoPin), kNoRental, {kTbit}, {kTbit}},
    // The example order: a rented vehicle of another rider, with a PIN, on a PNP Tbit model.
    {"activated rental of another rider", fixture("ACTIVATED", "RENTAL", "PNP", "TBIT", "1234"), kOtherRental,
     {kRental, kPin, kEnterPin, kTbit}, {kRental, kPin, kEnterPin, kTbit}},
    {"activated rental of this rider", fixture("ACTIVATED", "RENTAL", "PNP", "ICONCOX", "1234"), kSameRental,
     {kPin, kEnterPin, kIconCox}, {kPin, kEnterPin, kIconCox}},
    {"rental, empty rental VIN", fixture("ACTIVATED", "RENTAL", "PNP", "TBIT", kNoPin), kEmptyRental,
     {kRental, kTbit}, {kRental, kTbit}},
    // A host that never stores the active rental hears no rental report.
    {"rental, no rental VIN stored", fixture("ACTIVATED", "RENTAL", "PNP", "TBIT", kNoPin), kNoRental,
     {kTbit}, {kTbit}},
    {"initialized unsold view", fixture("INITIALIZED", "UNSOLD", "VIEW", "TBIT", "1234"), kNoRental,
     {kNotSold}, {kNotSold, kToDevice}},
    {"initialized sold", fixture("INITIALIZED", "SOLD", "PNP", "TBIT", "1234"), kNoRental,
     {kPin, kEnterPin, kTbit}, {kPin, kEnterPin, kTbit}},
    {"initialized rental is not a rental check", fixture("INITIALIZED", "RENTAL", "PNP", "TBIT", kNoPin), kOtherRental,
     {kNotSold}, {kNotSold, kTbit}},
    {"activated without vehicle", fixture("ACTIVATED", kNoVehicle, "PNP", "TBIT", "1234"), kNoRental,
     kNotMapped, {kNotSold, kToDevice}},
    {"activated unsold", fixture("ACTIVATED", "UNSOLD", "PNP", "TBIT", "1234"), kNoRental,
     {kNotSold}, {kNotSold, kPin, kEnterPin, kTbit}},
    {"other family", fixture("ACTIVATED", "SOLD", "PNP", "GPS_IOT", kNoPin), kNoRental, {}, {}},
    {"empty PIN still asks for it", fixture("ACTIVATED", "SOLD", "PNP", "TBIT", ""), kNoRental,
     {kPin, kEnterPin, kTbit}, {kPin, kEnterPin, kTbit}},
    {"no protocol", fixture("ACTIVATED", "SOLD", std::nullopt, "ICONCOX", "1234"), kNoRental, {kToDevice}, {kToDevice}},
    {"rental of another rider, not PNP", fixture("ACTIVATED", "RENTAL", "VIEW", "TBIT", "1234"), kOtherRental,
     {kRental, kToDevice}, {kRental, kToDevice}},
    {"disabled device", fixture("DISABLED", "SOLD", "PNP", "TBIT", kNoPin), kNoRental, {"status:failed"}, {kTbit}},
    {"device status unknown to the schema", fixture("RETIRED", "SOLD", "PNP", "ICONCOX", kNoPin), kNoRental,
     {"status:failed"}, {kIconCox}},
};

class ConnectFlowTest : public VehicleTest {
 protected:
  // Runs one connect with `answer` scripted; returns the log once the handler has stored the
  // device and everything it handed to the main queue has run.
  template <class Connect>
  Log run(const char* name, const FlowCase& c, const char* operation, const Json& answer, Connect connect) {
    // Each run gets its own preference directory, for example "initialized sold-vin", so nothing
    // stored by an earlier run, case or path is seen by this one.
    testing::resetPreferenceStore(preferences.dir() / (std::string(c.name) + "-" + name));
    // The token is written again after every reset because the fresh store starts without it.
    store().setValue(platform::UserDefaults::Value(std::string("bearer-1")), PreferenceKey::authToken);
    // Written only when present; kEmptyRental stores "", kNoRental leaves the key absent.
    if (c.rental.value) store().setValue(platform::UserDefaults::Value(*c.rental.value), PreferenceKey::activeRentalVin);
    // Only the named operation is scripted, always with HTTP 200 and the given JSON.
    answerGraphQL({{operation, ScriptedAnswer::json(200, answer)}});
    // Cleared so the returned log holds only this connect's entries.
    log().clear();
    storedAtEveryLine = true;
    // Runs before each logged line; the AND keeps a single miss sticky, so the flag ends true only
    // if device and vehicle were stored before every line.
    delegate->beforeLine = [this] { storedAtEveryLine = storedAtEveryLine && manager().getDevice() && manager().getVehicle(); };
    connect();
    // EXPECT rather than ASSERT, so a run that never stores the device still returns its log for
    // the comparison.
    EXPECT_TRUE(mq.runUntil([&] { return manager().getDevice().has_value(); }));
    // Runs work still queued after the device was stored, so events posted later in the flow also
    // reach the log.
    mq.drain();
    // Cleared so the callback, which captures this, does not run for log lines outside run().
    delegate->beforeLine = nullptr;
    EXPECT_TRUE(storedAtEveryLine);
    return log();
  }

  bool storedAtEveryLine = true;
};

// Both paths run for every case in turn, each one on a freshly reset store.
TEST_F(ConnectFlowTest, ReportsAndEventsInTheFlowsOrder) {
  for (const FlowCase& c : kCases) {
    SCOPED_TRACE(c.name);
    // The same device JSON feeds both the fetchDevice and the fetchVehicle answers, so the two
    // paths see identical data.
    const Json device = deviceSelection(c.device);
    if (c.byDeviceId != kNotMapped) {
      EXPECT_EQ(run("device id", c, "fetchDeviceQuery", fetchDeviceAnswer(device),
                    [] { manager().connectUsingDeviceId("861000"); }),
                c.byDeviceId);
      // Checks the device the device-id run stored before the VIN run replaces it.
      EXPECT_EQ(manager().getDevice()->status, c.device.status);
    }
    EXPECT_EQ(run("vin", c, "fetchVehicleQuery", fetchVehicleAnswer(device), [] { manager().connectUsingVin("VIN-1"); }),
              c.byVin);
    // Compared as optionals: for a kNoVehicle case the stored vehicle's status must be nullopt
    // too.
    EXPECT_EQ(manager().getVehicle()->status, c.device.vehicleStatus);
    // Every delegate call across both runs must have happened on the main queue.
    EXPECT_TRUE(delegate->allOnMainQueue);
  }
}

TEST_F(ConnectFlowTest, ReconnectRunsTheVinFlowWithTheStoredRentalVin) {
  // The reconnect reads PreferenceKey::rentalVin, a different key from activeRentalVin, and must
  // send that value as the VIN.
  store().setValue(platform::UserDefaults::Value(std::string("VIN-R")), PreferenceKey::rentalVin);
  DeviceFixture d;
  d.vin = "VIN-R";
  answerGraphQL({{"fetchVehicleQuery", ScriptedAnswer::json(200, fetchVehicleAnswer(deviceSelection(d)))}});
  manager().reconnectToPreviouslyConnectedVehicle();
  // The count matches the three entries expected on the next line.
  waitFor(3);
  EXPECT_EQ(log(), (Log{kPin, kEnterPin, kTbit}));
  const auto requests = graphQLRequests();
  ASSERT_EQ(requests.size(), 1u);
  // Exactly one fetch, whose variables carry the stored VIN and not the fixture default.
  EXPECT_EQ(requests[0].jsonBody()->at("variables"), Json::parse(R"({"vehicleWhereInputVar":{"vin":"VIN-R"}})"));
}

// What the host hears when the fetch brings no device to check: before, it heard nothing.
TEST_F(ConnectFlowTest, FetchesThatBringNoDeviceAreReported) {
  // A null "get" with no errors is expected to give noDeviceFound, while the same null beside an
  // errors array gives unableToFetchData.
  const Json noDevice = {{"data", {{"__typename", "Query"}, {"device", {{"__typename", "DeviceQ"}, {"get", nullptr}}}}}};
  const Json noVehicle = {{"data", {{"__typename", "Query"}, {"vehicles", {{"__typename", "VehiclesQ"}, {"get", nullptr}}}}}};
  // A vehicle whose device selection is null.
  const Json vehicleWithoutDevice = fetchVehicleAnswer(nullptr);
  DeviceFixture lone;
  lone.vehicleStatus = std::nullopt;
  const Json deviceWithoutVehicle = fetchDeviceAnswer(deviceSelection(lone));
  const Json resolverError = {{"message", "Device service unavailable"}, {"extensions", {{"code", "INTERNAL"}}}};
  const Json partialDevice = {{"data", {{"__typename", "Query"}, {"device", {{"__typename", "DeviceQ"}, {"get", nullptr}}}}},
                              {"errors", Json::array({resolverError})}};
  const Json partialVehicle = {{"data", {{"__typename", "Query"}, {"vehicles", nullptr}}},
                               {"errors", Json::array({resolverError})}};
  struct Case {
    const char* name;
    bool byVin;
    ScriptedAnswer answer;
    std::string report;
  };
  // Transport drops, HTTP 500, errors-only bodies and null data beside errors expect
  // unableToFetchData. A well-formed answer with nothing usable in it expects noDeviceFound.
  const Case cases[] = {
      {"device: transport failure", false, ScriptedAnswer::drop(), "status:unableToFetchData"},
      {"device: HTTP 500", false, ScriptedAnswer::json(500, {{"errors", Json::array({resolverError})}}),
       "status:unableToFetchData"},
      {"device: errors only", false, ScriptedAnswer::json(200, {{"data", nullptr}, {"errors", Json::array({resolverError})}}),
       "status:unableToFetchData"},
      {"device: null beside errors", false, ScriptedAnswer::json(200, partialDevice), "status:unableToFetchData"},
      {"device: no such device", false, ScriptedAnswer::json(200, noDevice), "status:noDeviceFound"},
      {"device: no data", false, ScriptedAnswer::json(200, {{"data", {{"__typename", "Query"}, {"device", nullptr}}}}),
       "status:noDeviceFound"},
      // Before, it was stored with an empty vehicle (over the rider's pair) and reported notMarkedSold.
      {"device: without a vehicle", false, ScriptedAnswer::json(200, deviceWithoutVehicle), "status:noDeviceFound"},
      {"vin: transport failure", true, ScriptedAnswer::drop(), "status:unableToFetchData"},
      {"vin: null beside errors", true, ScriptedAnswer::json(200, partialVehicle), "status:unableToFetchData"},
      {"vin: no such vehicle", true, ScriptedAnswer::json(200, noVehicle), "status:noDeviceFound"},
      {"vin: vehicle without device", true, ScriptedAnswer::json(200, vehicleWithoutDevice), "status:noDeviceFound"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    log().clear();
    // Only the operation the chosen path sends is scripted.
    answerGraphQL({{c.byVin ? "fetchVehicleQuery" : "fetchDeviceQuery", c.answer}});
    if (c.byVin) manager().connectUsingVin("VIN-1");
    else manager().connectUsingDeviceId("861000");
    // Each case expects exactly one report.
    waitFor(1);
    EXPECT_EQ(log(), Log{c.report});
    // The store is not reset between these cases, so this also shows that no earlier case stored a
    // device.
    EXPECT_FALSE(manager().getDevice().has_value());
  }
}

// A device without a vehicle, fetched by device id, is not stored over a rider's device: the
// stored device and vehicle and the device PIN stay as they were.
TEST_F(ConnectFlowTest, ADeviceWithoutAVehicleLeavesTheRidersStoredDeviceAlone) {
  // First the rider's own device is stored by device id 861000 and reported with the Tbit event.
  const Json mine = deviceSelection(fixture("ACTIVATED", "SOLD", "PNP", "TBIT", kNoPin));
  answerGraphQL({{"fetchDeviceQuery", ScriptedAnswer::json(200, fetchDeviceAnswer(mine))}});
  manager().connectUsingDeviceId("861000");
  waitFor(1);
  ASSERT_EQ(log(), Log{kTbit});
  ASSERT_TRUE(manager().getDevice() && manager().getVehicle());
  // A PIN is written after the first connect so the snapshot can show whether the second connect
  // overwrites it.
  store().setValue(platform::UserDefaults::Value(std::string("4321")), PreferenceKey::devicePin);
  // Reads the raw stored values through UserDefaults::standard rather than through the manager, so
  // any write to these keys shows.
  const auto stored = [] {
    std::vector<std::optional<platform::UserDefaults::Value>> values;
    for (auto key : {PreferenceKey::deviceModel, PreferenceKey::vehicleModel, PreferenceKey::devicePin})
      values.push_back(platform::UserDefaults::standard().valueForKey(keyString(key)));
    return values;
  };
  const auto before = stored();

  // A device with no vehicle, another id and another PIN, all of which must leave the store
  // untouched.
  DeviceFixture lone = fixture("ACTIVATED", kNoVehicle, "PNP", "TBIT", "9876");
  lone.deviceId = "999000";
  log().clear();
  answerGraphQL({{"fetchDeviceQuery", ScriptedAnswer::json(200, fetchDeviceAnswer(deviceSelection(lone)))}});
  manager().connectUsingDeviceId("999000");
  waitFor(1);
  EXPECT_EQ(log(), Log{"status:noDeviceFound"});
  // The message does not print the values, as they include a PIN.
  EXPECT_TRUE(stored() == before) << "the stored device, vehicle or device PIN changed (not printed)";
  // The manager still holds the first device, not the lone one.
  EXPECT_EQ(manager().getDevice()->deviceId, "861000");
}

TEST_F(ConnectFlowTest, DeviceIdLosesOnlyALeadingTwo) {
  // Only one leading 2 is dropped: "2861000" sends "861000", "1286" is unchanged because its 2 is
  // not leading, "22" sends "2", "2" and "" both send "".
  const std::pair<const char*, const char*> cases[] = {{"2861000", "861000"}, {"1286", "1286"}, {"22", "2"},
                                                       {"2", ""},             {"", ""}};
  // Scripted once before the loop; every iteration expects one request.
  answerGraphQL({{"fetchDeviceQuery", ScriptedAnswer::json(200, fetchDeviceAnswer(deviceSelection({})))}});
  for (const auto& [given, sent] : cases) {
    SCOPED_TRACE(given);
    // Clearing the requests makes the size check count this iteration's fetch only.
    backend.clearRequests();
    log().clear();
    manager().connectUsingDeviceId(given);
    waitFor(3);
    const auto requests = graphQLRequests();
    ASSERT_EQ(requests.size(), 1u);
    const Json body = *requests[0].jsonBody();
    EXPECT_EQ(body.at("operationName"), "fetchDeviceQuery");
    // Even an emptied id is sent as deviceId "".
    EXPECT_EQ(body.at("variables"), (Json{{"deviceWhereUniqueInputVar", {{"deviceId", sent}}}}));
  }
}

}  // namespace
}  // namespace mobrix::testsupport
