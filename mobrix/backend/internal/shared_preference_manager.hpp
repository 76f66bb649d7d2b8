// The framework's preference store: typed reads of single values and whole records (as JSON data)
// over the standard user defaults, under the keys of PreferenceKey.
//
// Writing rules every writer follows:
//   1. a single value (string or number) goes through setValue(), which synchronises at once;
//   2. a record goes through setObject(), which does not synchronise (the store still writes it
//      to disk at once, see platform::UserDefaults);
//   3. a write replaces the previous value; the framework never removes a key.
// Tokens and PINs live here: in the user's own 0600 preference file, written atomically, and
// never logged.
#pragma once

#include <cmath>
#include <cstddef>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "mobrix/backend/preference_key.hpp"
#include "mobrix/response.hpp"
#include "mobrix/error.hpp"
#include "mobrix/platform/user_defaults.hpp"

namespace mobrix {

// The failures of storing and loading records.
class ObjectSavableError {
 public:
  enum Code { unableToEncode, noValue, unableToDecode };
  static constexpr const char* domain = "mobrix.backend.objectSavable";

  constexpr ObjectSavableError(Code code) : code_(code) {}  // NOLINT: implicit from its cases

  // Exactly one of the three texts (case-sensitive); nothing for any other text.
  static std::optional<ObjectSavableError> fromRawValue(std::string_view raw);
  // The error that toError() made, if `error` is one.
  static std::optional<ObjectSavableError> fromError(const Error& error);

  constexpr Code code() const { return code_; }
  // "Unable to encode object into data", "No data object found for the given key",
  // "Unable to decode object into given type".
  std::string_view rawValue() const;
  std::string localizedDescription() const { return std::string(rawValue()); }
  // Domain "mobrix.backend.objectSavable", code = the case's position, description = the raw
  // value.
  Error toError() const;

  friend constexpr bool operator==(ObjectSavableError, ObjectSavableError) = default;

 private:
  Code code_;
};

class SharedPreferenceManager {
 public:
  static SharedPreferenceManager& shared();

  SharedPreferenceManager(const SharedPreferenceManager&) = delete;
  SharedPreferenceManager& operator=(const SharedPreferenceManager&) = delete;

  // The standard user defaults, taken once when the instance was made.
  platform::UserDefaults& userDefaults() const { return userDefaults_; }

  // The string under the key, or the empty string when there is none or it is not a string.
  std::string getAuthToken() const { return getString(keyString(PreferenceKey::authToken)); }
  std::string getAppToken() const { return getString(keyString(PreferenceKey::appToken)); }
  std::string getRentalVin() const { return getString(keyString(PreferenceKey::rentalVin)); }
  std::string getString(const std::string& key) const;

  // Absent (not empty) when there is no string / no number under the key. A number is an integer
  // or a double.
  std::optional<std::string> getStringForKey(PreferenceKey key) const;
  std::optional<double> getDoubleForKey(PreferenceKey key) const;

  // Writing rule 1: stores a single value and synchronises. False when the value was refused
  // (NaN, invalid UTF-8) or could not be written to disk.
  bool setValue(const platform::UserDefaults::Value& value, const std::string& key);
  bool setValue(const platform::UserDefaults::Value& value, PreferenceKey key) {
    return setValue(value, keyString(key));
  }

  // Writing rule 2: stores `object` as JSON data (its nlohmann to_json / adl_serializer form)
  // under `key`, without synchronising. Fails with unableToEncode, writing nothing, when the
  // object cannot be encoded (its encoder throws, a NaN or infinite number, invalid UTF-8).
  template <class T>
  Status setObject(const T& object, const std::string& key) {
    nlohmann::json json;
    try {
      json = object;
    } catch (...) {
      return Status::error(ObjectSavableError(ObjectSavableError::unableToEncode).toError());
    }
    return storeJSON(json, key);
  }

  // Loads the record under `key`: noValue when the key holds no data, unableToDecode when the
  // data is not the JSON form of T.
  template <class T>
  Response<T> getObject(const std::string& key) const {
    Response<nlohmann::json> json = loadJSON(key);
    if (const Error* error = json.error()) return Response<T>::error(*error);
    try {
      return Response<T>::object(json.value()->template get<T>());
    } catch (...) {
      return Response<T>::error(ObjectSavableError(ObjectSavableError::unableToDecode).toError());
    }
  }

 private:
  SharedPreferenceManager();

  Status storeJSON(const nlohmann::json& json, const std::string& key);
  // The data under key parsed as JSON, or the error to report (noValue, unableToDecode).
  Response<nlohmann::json> loadJSON(const std::string& key) const;

  platform::UserDefaults& userDefaults_;
};

namespace testing {
// Empties the preference store's memory and makes the next use reopen it (from configHome when
// given, else from $XDG_CONFIG_HOME / $HOME). A test hook: defined in the test build only
// (tests/support/hooks), never in libmobrix.
void resetPreferenceStore(std::optional<std::filesystem::path> configHome = std::nullopt);
}  // namespace testing

}  // namespace mobrix

template <>
struct std::hash<mobrix::ObjectSavableError> {
  std::size_t operator()(const mobrix::ObjectSavableError& e) const noexcept {
    return std::hash<std::string_view>()(e.rawValue());
  }
};
