/*
 * Tests the shared preference store and its error type: the fixed key table, the plain getters and
 * setters, and records saved as JSON through setObject/getObject. Records reach JSON through free
 * to_json/from_json functions or through an adl_serializer specialization, and their from_json
 * throws are what the decode tests expect to turn into unableToDecode. Each fixture test gets a
 * ScopedUserDefaults, and tests that check persistence call config.reopen() before reading back.
 * errorOf turns a returned error into its ObjectSavableError kind so the tests can compare kinds.
 */
#include "mobrix/backend/internal/shared_preference_manager.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <unordered_set>

#include "mobrix/backend/preference_key.hpp"
#include "tests/support/user_defaults_support.hpp"

using mobrix::ObjectSavableError;
using mobrix::PreferenceKey;
using mobrix::SharedPreferenceManager;
using mobrix::platform::Bytes;
using mobrix::testsupport::ScopedUserDefaults;

namespace probe {

// A record in the style of the framework's own: decoded strictly by its from_json.
struct Car {
  std::string vin;
  std::optional<double> battery;
};

// battery is written only when set, so a car without one is stored as {"vin":...} alone, which is
// the exact JSON the persistence test compares against.
void to_json(nlohmann::json& j, const Car& c) {
  j = nlohmann::json{{"vin", c.vin}};
  if (c.battery) j["battery"] = *c.battery;
}

// at("vin") throws when vin is missing, and a battery that is neither absent, null nor a number
// throws invalid_argument; the load tests expect both throws to come back as unableToDecode. An
// absent or null battery resets the field instead of failing.
void from_json(const nlohmann::json& j, Car& c) {
  c.vin = j.at("vin").get<std::string>();
  if (auto it = j.find("battery"); it != j.end() && !it->is_null()) {
    if (!it->is_number()) throw std::invalid_argument("battery");
    c.battery = it->get<double>();
  } else {
    c.battery.reset();
  }
}

// A record without an empty state, coded through an adl_serializer (like the public records).
class Plate {
 public:
  // Plate has no default constructor, so nlohmann cannot fill one in place; the adl_serializer
  // below builds it by value instead.
  explicit Plate(std::string text) : text_(std::move(text)) {}
  const std::string& text() const { return text_; }

 private:
  std::string text_;
};

// A record whose encoder fails.
struct Broken {};
// Throws on every encode, so setObject must report unableToEncode and leave the stored value
// untouched.
void to_json(nlohmann::json&, const Broken&) { throw std::runtime_error("cannot"); }

}  // namespace probe

// A from_json that returns by value lets nlohmann::json::get produce a Plate despite the missing
// default constructor.
template <>
struct nlohmann::adl_serializer<probe::Plate> {
  static probe::Plate from_json(const json& j) { return probe::Plate(j.at("plate").get<std::string>()); }
  static void to_json(json& j, const probe::Plate& p) { j = json{{"plate", p.text()}}; }
};

namespace {

class PreferenceStoreTest : public ::testing::Test {
 protected:
  SharedPreferenceManager& store() { return SharedPreferenceManager::shared(); }
  mobrix::platform::UserDefaults& defaults() { return store().userDefaults(); }
  ScopedUserDefaults config;
};

// Records a test failure when the error is null or is not an ObjectSavableError, then falls back
// to unableToEncode so the caller's comparison still runs without dereferencing anything.
ObjectSavableError errorOf(const mobrix::Error* e) {
  EXPECT_NE(e, nullptr);
  auto kind = e ? ObjectSavableError::fromError(*e) : std::nullopt;
  EXPECT_TRUE(kind.has_value());
  return kind.value_or(ObjectSavableError::unableToEncode);
}

// Each key's enum value must equal its position, its raw string must match, and the reverse lookup
// must give the same key. The last check shows the lookup is case-sensitive.
TEST(PreferenceKey, TheTwentyOneKeysInOrder) {
  const char* expected[] = {
      "zentuVehiclePIN",
      "zentuAuthToken",
      "zentuAppToken",
      "zentuVinString",
      "zentuPhone",
      "zentuEmail",
      "zentuUserFullName",
      "zentuRentalVIN",
      "zentuUserModel",
      "zentuVehicleModel",
      "zentuDeviceModel",
      "active_rental_vin_for_user_key",
      "vehicle_last_known_latitude",
      "vehicle_last_known_longitude",
      "vehicle_last_known_speed",
      "last_connected_device_vin",
      "vehicle_status_battery_key",
      "live_packet_json_key",
      "last_live_packet_refreshed_timestamp",
      "device_pin_key",
      "device_is_od_reset_required_key",
  };
  ASSERT_EQ(mobrix::allPreferenceKeys.size(), std::size(expected));
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    EXPECT_EQ(static_cast<std::size_t>(mobrix::allPreferenceKeys[i]), i);
    EXPECT_EQ(mobrix::rawValue(mobrix::allPreferenceKeys[i]), expected[i]);
    EXPECT_EQ(mobrix::preferenceKeyFromRawValue(expected[i]), mobrix::allPreferenceKeys[i]);
  }
  EXPECT_EQ(mobrix::preferenceKeyFromRawValue("zentuauthtoken"), std::nullopt);
}

// An empty store gives "" from the token getters but nullopt from the key getters. A value written
// as "" under the raw key then reads back as "", not nullopt, so empty and absent stay distinct.
TEST_F(PreferenceStoreTest, TokenGettersAnswerEmptyWhileKeyGettersAnswerAbsent) {
  EXPECT_EQ(store().getAuthToken(), "");
  EXPECT_EQ(store().getAppToken(), "");
  EXPECT_EQ(store().getRentalVin(), "");
  EXPECT_EQ(store().getStringForKey(PreferenceKey::activeRentalVin), std::nullopt);
  EXPECT_EQ(store().getDoubleForKey(PreferenceKey::lastKnownLatitude), std::nullopt);

  // The host writes the active rental VIN itself, into the same store.
  mobrix::platform::UserDefaults::standard().setString("", "active_rental_vin_for_user_key");
  EXPECT_EQ(store().getStringForKey(PreferenceKey::activeRentalVin), "");
}

// An integer under a string key reads as missing from both kinds of getter, and so does a string
// under a double key. An integer under a double key is widened instead: 80 reads back as 80.0.
TEST_F(PreferenceStoreTest, ValuesOfTheWrongKindCountAsMissing) {
  ASSERT_TRUE(store().setValue(std::int64_t{42}, "zentuAuthToken"));
  ASSERT_TRUE(store().setValue(std::string("north"), "vehicle_last_known_latitude"));
  ASSERT_TRUE(store().setValue(std::int64_t{80}, PreferenceKey::batteryStatus));
  EXPECT_EQ(store().getAuthToken(), "");
  EXPECT_EQ(store().getStringForKey(PreferenceKey::authToken), std::nullopt);
  EXPECT_EQ(store().getDoubleForKey(PreferenceKey::lastKnownLatitude), std::nullopt);
  EXPECT_EQ(store().getDoubleForKey(PreferenceKey::batteryStatus), 80.0);
}

// setValue returns false for NaN and stores nothing, so the speed reads as nullopt after the
// reopen. The rental VIN, written straight under its raw key, is still found by getRentalVin.
TEST_F(PreferenceStoreTest, SingleValuesAreOnDiskWhenSetValueReturns) {
  ASSERT_TRUE(store().setValue(std::string("bearer-1"), PreferenceKey::authToken));
  ASSERT_TRUE(store().setValue(std::string("app-1"), PreferenceKey::appToken));
  ASSERT_TRUE(store().setValue(52.52, PreferenceKey::lastKnownLatitude));
  ASSERT_TRUE(store().setValue(std::string("1234"), PreferenceKey::devicePin));
  EXPECT_FALSE(store().setValue(std::nan(""), PreferenceKey::lastKnownSpeed));
  mobrix::platform::UserDefaults::standard().setString("VIN123", "zentuRentalVIN");

  config.reopen();
  EXPECT_EQ(store().getAuthToken(), "bearer-1");
  EXPECT_EQ(store().getAppToken(), "app-1");
  EXPECT_EQ(store().getRentalVin(), "VIN123");
  EXPECT_EQ(store().getDoubleForKey(PreferenceKey::lastKnownLatitude), 52.52);
  EXPECT_EQ(store().getDoubleForKey(PreferenceKey::lastKnownSpeed), std::nullopt);
  EXPECT_EQ(store().getStringForKey(PreferenceKey::devicePin), "1234");
}

// The second setObject on the same key replaces the first: VIN-B without a battery is what loads
// back, and the raw data holds only the vin member.
TEST_F(PreferenceStoreTest, RecordsPersistAcrossAReopenAndTheLastWriteWins) {
  ASSERT_TRUE(store().setObject(probe::Car{"VIN-A", 81.5}, "zentuVehicleModel").isSuccess());
  ASSERT_TRUE(store().setObject(probe::Car{"VIN-B", std::nullopt}, "zentuVehicleModel").isSuccess());
  ASSERT_TRUE(store().setObject(probe::Plate("B-XY 42"), "plate").isSuccess());

  config.reopen();
  auto car = store().getObject<probe::Car>("zentuVehicleModel");
  ASSERT_TRUE(car.isObject());
  EXPECT_EQ(car.value()->vin, "VIN-B");
  EXPECT_EQ(car.value()->battery, std::nullopt);
  auto plate = store().getObject<probe::Plate>("plate");
  ASSERT_TRUE(plate.isObject());
  EXPECT_EQ(plate.value()->text(), "B-XY 42");
  // Stored as JSON data.
  auto data = defaults().dataForKey("zentuVehicleModel");
  ASSERT_TRUE(data.has_value());
  EXPECT_EQ(nlohmann::json::parse(*data), nlohmann::json::parse(R"({"vin":"VIN-B"})"));
}

// Each case first clears the key so no earlier case leaks into it. A string under the key counts
// as noValue rather than a decode failure, because getObject only reads data. Bad JSON, a wrongly
// typed member and a missing required member all give unableToDecode.
TEST_F(PreferenceStoreTest, LoadingFailsWithNoValueOrUnableToDecode) {
  struct Case {
    const char* label;
    std::optional<std::string> stored;  // bytes under the key; absent: nothing stored
    bool asString = false;              // stored as a string, not as data
    ObjectSavableError expected;
  };
  const Case cases[] = {
      {"nothing stored", std::nullopt, false, ObjectSavableError::noValue},
      {"a string, not data", std::string(R"({"vin":"V"})"), true, ObjectSavableError::noValue},
      {"not JSON", std::string("not json"), false, ObjectSavableError::unableToDecode},
      {"member of the wrong type", std::string(R"({"vin":"V","battery":"full"})"), false,
       ObjectSavableError::unableToDecode},
      {"required member missing", std::string(R"({"battery":1})"), false, ObjectSavableError::unableToDecode},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    defaults().removeObjectForKey("zentuDeviceModel");
    if (c.stored && c.asString) defaults().setString(*c.stored, "zentuDeviceModel");
    if (c.stored && !c.asString) defaults().setData(Bytes(c.stored->begin(), c.stored->end()), "zentuDeviceModel");
    auto result = store().getObject<probe::Car>("zentuDeviceModel");
    ASSERT_TRUE(result.isError());
    EXPECT_EQ(errorOf(result.error()), c.expected);
    // The error's description is the raw text of its kind, for example "No data object found for
    // the given key".
    EXPECT_EQ(result.error()->localizedDescription(), ObjectSavableError(c.expected).rawValue());
  }
}

// VIN-A is stored first and must still load after all five refusals. NaN and infinity have no JSON
// form, \xFF is not valid UTF-8, Broken throws, and the 9 MiB vin goes beyond the 8 MiB the file
// could hold and still be loaded.
TEST_F(PreferenceStoreTest, AFailedEncodingWritesNothing) {
  ASSERT_TRUE(store().setObject(probe::Car{"VIN-A", 1.0}, "zentuVehicleModel").isSuccess());
  const mobrix::Status failures[] = {
      store().setObject(probe::Car{"VIN-NaN", std::nan("")}, "zentuVehicleModel"),
      store().setObject(probe::Car{"VIN-INF", std::numeric_limits<double>::infinity()}, "zentuVehicleModel"),
      store().setObject(probe::Car{"bad \xFF", 1.0}, "zentuVehicleModel"),
      store().setObject(probe::Broken{}, "zentuVehicleModel"),
      // A record the preference file could not hold and still be loaded (over 8 MiB).
      store().setObject(probe::Car{std::string(9 * 1024 * 1024, 'V'), 1.0}, "zentuVehicleModel"),
  };
  for (const auto& status : failures) {
    ASSERT_TRUE(status.isError());
    EXPECT_EQ(errorOf(status.error()), ObjectSavableError::unableToEncode);
    EXPECT_EQ(status.error()->localizedDescription(), "Unable to encode object into data");
  }
  auto car = store().getObject<probe::Car>("zentuVehicleModel");
  ASSERT_TRUE(car.isObject());
  EXPECT_EQ(car.value()->vin, "VIN-A");
}

// For each kind, the raw value, the description and the converted Error's description are the same
// text, and both lookups lead back to the same kind. The set ends with three entries, so the three
// kinds hash and compare apart. fromRawValue needs the exact case and rejects "". fromError
// rejects an Error whose domain is "Other" even though its text matches.
TEST(ObjectSavableError, RawValuesEqualityHashAndCreationFromText) {
  const std::pair<ObjectSavableError, const char*> table[] = {
      {ObjectSavableError::unableToEncode, "Unable to encode object into data"},
      {ObjectSavableError::noValue, "No data object found for the given key"},
      {ObjectSavableError::unableToDecode, "Unable to decode object into given type"},
  };
  std::unordered_set<ObjectSavableError> seen;
  for (const auto& [error, text] : table) {
    EXPECT_EQ(error.rawValue(), text);
    EXPECT_EQ(error.localizedDescription(), text);
    EXPECT_EQ(error.toError().localizedDescription(), text);
    EXPECT_EQ(ObjectSavableError::fromRawValue(text), error);
    EXPECT_EQ(ObjectSavableError::fromError(error.toError()), error);
    seen.insert(error);
  }
  EXPECT_EQ(seen.size(), 3u);
  EXPECT_NE(ObjectSavableError(ObjectSavableError::noValue), ObjectSavableError(ObjectSavableError::unableToDecode));
  EXPECT_EQ(ObjectSavableError::fromRawValue("no data object found for the given key"), std::nullopt);
  EXPECT_EQ(ObjectSavableError::fromRawValue(""), std::nullopt);
  EXPECT_EQ(ObjectSavableError::fromError(mobrix::Error("Other", 1, "No data object found for the given key")),
            std::nullopt);
}

}  // namespace
