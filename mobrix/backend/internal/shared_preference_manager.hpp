// The framework's preference store: typed reads of single values and whole records (as JSON data)
// over the standard user defaults, under the keys of PreferenceKey.
//
// Writing rules every writer follows:
//   1. a single value (string or number) goes through setValue(), which synchronises at once
//      (the token pair goes as one change, see Tokens::store, so that a crash never splits it);
//   2. a record goes through setObject(), which does not synchronise (the store still writes it
//      to disk at once, see platform::UserDefaults);
//   3. a write replaces the previous value; the framework never removes a key.
// Tokens and PINs live here: in the user's own 0600 preference file, written atomically, and
// never logged.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mobrix/backend/internal/object_savable_error.hpp"
#include "mobrix/backend/preference_key.hpp"
#include "mobrix/error.hpp"
#include "mobrix/platform/user_defaults.hpp"
#include "mobrix/response.hpp"

namespace mobrix {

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
  // The same for several keys, read as one state of the store: nothing stored meanwhile, by
  // another thread or process, falls between two of them.
  std::vector<std::string> getStrings(const std::vector<std::string>& keys) const;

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

}  // namespace mobrix
