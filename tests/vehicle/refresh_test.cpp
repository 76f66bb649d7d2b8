// The data-feed refresh and the device refresh: what each answer writes to the preference store,
// what the delegate hears, and the stored-state readers.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "tests/vehicle/vehicle_fixture.hpp"

namespace mobrix::testsupport {
namespace {

using Log = std::vector<std::string>;

// Wall-clock seconds since the epoch, used to bracket the stored refresh timestamp.
double nowSeconds() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// A minimal stored device. Its VIN becomes the vin=VIN-1 query of the data-feed request.
Device storedDevice(std::string deviceId = "861000", std::string pin = "1234") {
  Device d;
  d.deviceId = std::move(deviceId);
  d.deviceType = "TBIT";
  d.pin = std::move(pin);
  d.vehicle = Vehicle{.vin = "VIN-1"};
  return d;
}

// Builds a data-feed answer: a status inside the body, with the data beside it.
Json snapshot(int status, Json data) { return {{"status", status}, {"data", std::move(data)}}; }

// What the store holds after a refresh; nullopt: nothing under the key.
struct Stored {
  // Each value read back from its key; nullopt when nothing is stored there.
  std::optional<double> latitude, longitude, speed, battery;
  // Whether the raw snapshot bytes are stored, and whether a refresh timestamp is stored.
  bool snapshot = false;
  bool timestamp = false;
};

class RefreshTest : public VehicleTest {
 protected:
  // Reads every key a refresh can write; the snapshot is read as raw data under
  // "live_packet_json_key".
  static Stored stored() {
    auto& s = store();
    Stored out;
    out.latitude = s.getDoubleForKey(PreferenceKey::lastKnownLatitude);
    out.longitude = s.getDoubleForKey(PreferenceKey::lastKnownLongitude);
    out.speed = s.getDoubleForKey(PreferenceKey::lastKnownSpeed);
    out.battery = s.getDoubleForKey(PreferenceKey::batteryStatus);
    out.snapshot = s.userDefaults().dataForKey("live_packet_json_key").has_value();
    out.timestamp = s.getDoubleForKey(PreferenceKey::livePacketRefreshedTimestamp).has_value();
    return out;
  }
};

// Battery charge is clamped to 0..100, so 104.7 gives 100 and -3 gives 0. In these cases a battery
// object gives success and stores the snapshot and timestamp; without one the result is noData,
// but position and speed are still stored. Any wrong type, status 500, a body without a status, an
// unparseable body or a dropped connection gives failed and stores nothing.
TEST_F(RefreshTest, VehicleDataTable) {
  const Json location = {{"latitude", 12.5}, {"longitude", 77.25}, {"gpsSpeed", 30}};
  const struct {
    const char* name;
    ScriptedAnswer answer;
    std::string report;
    Stored after;
  } cases[] = {
      {"everything, battery over 100",
       ScriptedAnswer::json(200, snapshot(200, {{"location", location}, {"battery", {{"batterySOC", 104.7}}}})),
       "vehicleRefreshed:success", {12.5, 77.25, 30.0, 100.0, true, true}},
      {"battery below 0", ScriptedAnswer::json(200, snapshot(200, {{"battery", {{"batterySOC", -3}}}})),
       "vehicleRefreshed:success", {std::nullopt, std::nullopt, std::nullopt, 0.0, true, true}},
      {"battery in range", ScriptedAnswer::json(200, snapshot(200, {{"battery", {{"batterySOC", 55.5}}}})),
       "vehicleRefreshed:success", {std::nullopt, std::nullopt, std::nullopt, 55.5, true, true}},
      {"battery without charge", ScriptedAnswer::json(200, snapshot(200, {{"battery", {{"batterySOH", 90}}}})),
       "vehicleRefreshed:success", {std::nullopt, std::nullopt, std::nullopt, std::nullopt, true, true}},
      {"no battery", ScriptedAnswer::json(200, snapshot(200, {{"location", location}})), "vehicleRefreshed:noData",
       {12.5, 77.25, 30.0, std::nullopt, false, false}},
      // A position is both coordinates or none.
      {"latitude without longitude",
       ScriptedAnswer::json(200, snapshot(200, {{"location", {{"latitude", 12.5}, {"gpsSpeed", 7.5}}}})),
       "vehicleRefreshed:noData", {std::nullopt, std::nullopt, 7.5, std::nullopt, false, false}},
      {"longitude without latitude", ScriptedAnswer::json(200, snapshot(200, {{"location", {{"longitude", 77.25}}}})),
       "vehicleRefreshed:noData", {}},
      {"empty data", ScriptedAnswer::json(200, snapshot(200, Json::object())), "vehicleRefreshed:noData", {}},
      {"status 500 with data",
       ScriptedAnswer::json(500, snapshot(500, {{"location", location}, {"battery", {{"batterySOC", 50}}}})),
       "vehicleRefreshed:failed", {}},
      {"latitude of the wrong type",
       ScriptedAnswer::json(200, snapshot(200, {{"location", {{"latitude", "12.5"}, {"longitude", 77.25}}}})),
       "vehicleRefreshed:failed", {}},
      {"battery of the wrong type", ScriptedAnswer::json(200, snapshot(200, {{"battery", 55}})),
       "vehicleRefreshed:failed", {}},
      {"no status", ScriptedAnswer::json(200, {{"data", Json::object()}}), "vehicleRefreshed:failed", {}},
      {"not JSON", ScriptedAnswer::malformedJson(), "vehicleRefreshed:failed", {}},
      {"transport failure", ScriptedAnswer::drop(), "vehicleRefreshed:failed", {}},
  };
  int run = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh store per case, in its own numbered directory, so no earlier value remains.
    testing::resetPreferenceStore(preferences.dir() / std::to_string(++run));
    // Stores the token this test expects in the Authorization header.
    store().setValue(platform::UserDefaults::Value(std::string("bearer-1")), PreferenceKey::authToken);
    storeDevice(storedDevice());
    log().clear();
    backend.clearRequests();
    backend.on(kDataFeedHost, "GET", "/v2/vehicleSnapshot", c.answer);
    // Sampled before the call, so the stored timestamp must fall between this and the time after
    // the report.
    const double before = nowSeconds();
    manager().refreshVehicleData();
    waitFor(1);
    EXPECT_EQ(log(), Log{c.report});
    const Stored s = stored();
    EXPECT_EQ(s.latitude, c.after.latitude);
    EXPECT_EQ(s.longitude, c.after.longitude);
    EXPECT_EQ(s.speed, c.after.speed);
    EXPECT_EQ(s.battery, c.after.battery);
    EXPECT_EQ(s.snapshot, c.after.snapshot);
    EXPECT_EQ(s.timestamp, c.after.timestamp);
    if (s.timestamp) {
      const double at = *store().getDoubleForKey(PreferenceKey::livePacketRefreshedTimestamp);
      EXPECT_GE(at, before);
      EXPECT_LE(at, nowSeconds());
    }

    const auto requests = backend.requests();
    // Each case sends one GET to the data-feed host, whatever the answer.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].host, kDataFeedHost);
    EXPECT_EQ(requests[0].query, "vin=VIN-1");
    EXPECT_TRUE(requests[0].headerValues("token") == std::vector<std::string>{config::kRequestToken});
    EXPECT_TRUE(requests[0].headerValues("Authorization") == std::vector<std::string>{"Bearer bearer-1"});
  }
}

// The stored bytes parse to exactly the answer's data, including keys the refresh itself does not
// read, such as uart and battery type.
TEST_F(RefreshTest, StoredSnapshotIsTheAnswersData) {
  const Json data = {{"vin", "VIN-1"}, {"battery", {{"batterySOC", 80.0}, {"type", "BMS"}}}, {"uart", {{"mode", 2}}}};
  backend.on(kDataFeedHost, "GET", "/v2/vehicleSnapshot", ScriptedAnswer::json(200, snapshot(200, data)));
  storeDevice(storedDevice());
  manager().refreshVehicleData();
  waitFor(1);
  const auto bytes = store().userDefaults().dataForKey("live_packet_json_key");
  ASSERT_TRUE(bytes.has_value());
  EXPECT_EQ(Json::parse(bytes->begin(), bytes->end()), data);
}

// Before, these refreshes never answered.
TEST_F(RefreshTest, NothingToRefreshIsNoData) {
  // With no stored device, the refresh reports noData at once.
  manager().refreshVehicleData();
  waitFor(1);
  // A stored device whose vehicle has no VIN also gives noData, and no request goes out in either
  // case.
  storeDevice(Device{.vehicle = Vehicle{.status = "SOLD"}});
  manager().refreshVehicleData();
  waitFor(2);
  EXPECT_EQ(log(), (Log{"vehicleRefreshed:noData", "vehicleRefreshed:noData"}));
  EXPECT_EQ(backend.requestCount(), 0u);
}

// A location needs both coordinates stored as doubles; a longitude stored as a string counts as
// absent.
TEST_F(RefreshTest, Readers) {
  EXPECT_FALSE(manager().getDevice());
  EXPECT_FALSE(manager().getVehicle());
  EXPECT_FALSE(manager().getVehicleLastKnownLocation());
  store().setValue(platform::UserDefaults::Value(12.5), PreferenceKey::lastKnownLatitude);
  EXPECT_FALSE(manager().getVehicleLastKnownLocation());
  store().setValue(platform::UserDefaults::Value(std::string("77.25")), PreferenceKey::lastKnownLongitude);
  EXPECT_FALSE(manager().getVehicleLastKnownLocation());
  store().setValue(platform::UserDefaults::Value(77.25), PreferenceKey::lastKnownLongitude);
  const auto at = manager().getVehicleLastKnownLocation();
  ASSERT_TRUE(at);
  EXPECT_EQ(at->lat(), 12.5);
  EXPECT_EQ(at->long_(), 77.25);

  // A battery value stored as an integer is read back as 64.0. Both readers give the same values
  // for either device type and for a null device.
  store().setValue(platform::UserDefaults::Value(std::int64_t{64}), PreferenceKey::batteryStatus);
  store().setValue(platform::UserDefaults::Value(18.5), PreferenceKey::lastKnownSpeed);
  const auto tbit = manager().getPnpDevice(Device{.deviceType = "TBIT"});
  const auto iconCox = manager().getPnpDevice(Device{.deviceType = "ICONCOX"});
  for (const auto& any : {tbit, iconCox, std::shared_ptr<PnpDevice>()}) {
    EXPECT_EQ(manager().getBatteryStatus(any), 64.0);
    EXPECT_EQ(manager().getSpeed(any), 18.5);
  }

  // Unparseable bytes under the stored-device key make getDevice return nothing rather than fail.
  store().userDefaults().setData({'{', 'x'}, "zentuDeviceModel");
  EXPECT_FALSE(manager().getDevice());
  storeDevice(storedDevice());
  EXPECT_EQ(manager().getDevice()->deviceId, "861000");
  EXPECT_EQ(manager().getVehicle()->vin, "VIN-1");
  // The protocol match is case-sensitive, and a missing model or device is not PNP.
  EXPECT_TRUE(manager().isPnpDevice(Device{.vehicle = Vehicle{.model = Model{.modelProtocol = "PNP"}}}));
  EXPECT_FALSE(manager().isPnpDevice(Device{.vehicle = Vehicle{.model = Model{.modelProtocol = "pnp"}}}));
  EXPECT_FALSE(manager().isPnpDevice(Device{.vehicle = Vehicle{}}));
  EXPECT_FALSE(manager().isPnpDevice(std::nullopt));
  // Among these cases, only an ACTIVATED status counts as activated, and no status does not.
  EXPECT_TRUE(manager().isDeviceActivated(Device{.status = "ACTIVATED"}));
  EXPECT_FALSE(manager().isDeviceActivated(Device{.status = "INITIALIZED"}));
  EXPECT_FALSE(manager().isDeviceActivated(Device{}));
  mq.drain();
}

// ---- device refresh ----

Json fetchedWithPin(std::optional<std::string> pin, bool withVehicle = true) {
  DeviceFixture d;
  d.pin = std::move(pin);
  if (!withVehicle) d.vehicleStatus = std::nullopt;
  return fetchDeviceAnswer(deviceSelection(d));
}

TEST_F(RefreshTest, DeviceDataKeepsTheNewPinForTheCommands) {
  // With no stored device, the device refresh reports failed.
  manager().refreshDeviceData();
  waitFor(1);
  EXPECT_EQ(log(), Log{"deviceRefreshed:failed"});
  // A stored device that has only a PIN also fails, and neither call sends a request.
  storeDevice(Device{.pin = "1234"});
  manager().refreshDeviceData();
  waitFor(2);
  EXPECT_EQ(log()[1], "deviceRefreshed:failed");
  EXPECT_TRUE(graphQLRequests().empty());

  const struct {
    const char* name;
    ScriptedAnswer answer;
    std::string report;
    std::optional<std::string> pinKey;
    std::string devicePin;
  } cases[] = {
      {"no PIN", ScriptedAnswer::json(200, fetchedWithPin(std::nullopt)), "deviceRefreshed:noData", std::nullopt, "1234"},
      {"no device",
       ScriptedAnswer::json(200, {{"data", {{"__typename", "Query"}, {"device", {{"__typename", "DeviceQ"}, {"get", nullptr}}}}}}),
       "deviceRefreshed:noData", std::nullopt, "1234"},
      // Before, its PIN was stored as the PIN of the rider's device.
      {"device without a vehicle", ScriptedAnswer::json(200, fetchedWithPin("9876", false)), "deviceRefreshed:noData",
       std::nullopt, "1234"},
      {"failure", ScriptedAnswer::drop(), "deviceRefreshed:failed", std::nullopt, "1234"},
      {"new PIN", ScriptedAnswer::json(200, fetchedWithPin("9876")), "deviceRefreshed:success", "9876", "9876"},
  };
  // Only a success writes the PIN key and updates the stored device's PIN. No PIN, a null device
  // or a device without a vehicle gives noData and leaves both as they were.
  storeDevice(storedDevice("2861000"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    log().clear();
    backend.clearRequests();
    answerGraphQL({{"fetchDeviceQuery", c.answer}});
    manager().refreshDeviceData();
    waitFor(1);
    EXPECT_EQ(log(), Log{c.report});
    // getStringForKey is compared against an optional, so an absent key must match nullopt.
    EXPECT_TRUE(store().getStringForKey(PreferenceKey::devicePin) == c.pinKey) << "PIN differs (not printed)";
    EXPECT_TRUE(manager().getDevice()->pin == c.devicePin) << "PIN differs (not printed)";
    // The requests are cleared per case, so index 0 is this case's fetch.
    EXPECT_EQ(graphQLRequests().at(0).jsonBody()->at("variables"),
              Json::parse(R"({"deviceWhereUniqueInputVar":{"deviceId":"861000"}})"));
  }
}

// The answer is handled after another device has been stored. The PIN key still takes 9876, but
// the newly stored device keeps its own 5555.
TEST_F(RefreshTest, DeviceDataLeavesADeviceStoredMeanwhileAlone) {
  storeDevice(storedDevice("861000", "1234"));
  answerGraphQL({{"fetchDeviceQuery", ScriptedAnswer::json(200, fetchedWithPin("9876"))}});
  manager().refreshDeviceData();
  storeDevice(storedDevice("999", "5555"));  // a connect to another device before the answer
  // The wait comes after the second store, so the answer is handled with the new device already in
  // place.
  waitFor(1);
  EXPECT_EQ(log(), Log{"deviceRefreshed:success"});
  EXPECT_TRUE(store().getStringForKey(PreferenceKey::devicePin) == "9876");
  EXPECT_TRUE(manager().getDevice()->pin == "5555");
}

}  // namespace
}  // namespace mobrix::testsupport
