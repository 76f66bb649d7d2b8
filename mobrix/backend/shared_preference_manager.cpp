/*
 * Wraps the platform's standard UserDefaults store for typed reads and writes by key. Strings are
 * read in batches, with a missing or non-string value read as an empty string. JSON values are
 * stored as the bytes of their compact text and parsed back on load, and failures are reported as
 * ObjectSavableError values. One shared instance is used and never destroyed.
 */
#include "mobrix/backend/internal/shared_preference_manager.hpp"

#include "mobrix/backend/internal/json_coding.hpp"

namespace mobrix {

SharedPreferenceManager::SharedPreferenceManager() : userDefaults_(platform::UserDefaults::standard()) {}

SharedPreferenceManager& SharedPreferenceManager::shared() {
  static auto* instance = new SharedPreferenceManager;  // leaky: lives until the process ends
  return *instance;
}

// An empty result cannot tell a missing key from a stored non-string value or a stored empty
// string.
std::string SharedPreferenceManager::getString(const std::string& key) const { return getStrings({key}).front(); }

std::vector<std::string> SharedPreferenceManager::getStrings(const std::vector<std::string>& keys) const {
  std::vector<std::string> strings;
  strings.reserve(keys.size());
  // All keys are read in one call to valuesForKeys. Each returned value gives exactly one entry,
  // and string values are moved out rather than copied.
  for (auto& value : userDefaults_.valuesForKeys(keys)) {
    auto* string = value ? std::get_if<std::string>(&*value) : nullptr;
    strings.push_back(string ? std::move(*string) : std::string());
  }
  return strings;
}

std::optional<std::string> SharedPreferenceManager::getStringForKey(PreferenceKey key) const {
  return userDefaults_.stringForKey(keyString(key));
}

std::optional<double> SharedPreferenceManager::getDoubleForKey(PreferenceKey key) const {
  return userDefaults_.doubleForKey(keyString(key));
}

// True only when the store accepts the value and the synchronize that follows also succeeds.
bool SharedPreferenceManager::setValue(const platform::UserDefaults::Value& value, const std::string& key) {
  if (!userDefaults_.setValue(value, key)) return false;
  return userDefaults_.synchronize();
}

Status SharedPreferenceManager::storeJSON(const nlohmann::json& json, const std::string& key) {
  // Built once and returned on every failure path below.
  const auto failure = Status::error(ObjectSavableError(ObjectSavableError::unableToEncode).toError());
  // nlohmann would quietly write null for NaN or an infinity, and throw on invalid UTF-8.
  if (jsoncoding::unencodable(json)) return failure;
  std::string text;
  try {
    text = json.dump();
  } catch (...) {
    return failure;
  }
  // Stored as the bytes of compact text (no indentation).
  if (!userDefaults_.setData(platform::Bytes(text.begin(), text.end()), key)) return failure;
  return Status::success();
}

Response<nlohmann::json> SharedPreferenceManager::loadJSON(const std::string& key) const {
  using Loaded = Response<nlohmann::json>;
  auto data = userDefaults_.dataForKey(key);
  if (!data) return Loaded::error(ObjectSavableError(ObjectSavableError::noValue).toError());
  // With exceptions off, malformed or truncated text yields a discarded value instead of throwing,
  // and that is reported as unableToDecode, while a missing key is reported as noValue.
  auto json = nlohmann::json::parse(data->begin(), data->end(), nullptr, /*allow_exceptions=*/false);
  if (json.is_discarded()) return Loaded::error(ObjectSavableError(ObjectSavableError::unableToDecode).toError());
  return Loaded::object(std::move(json));
}

}  // namespace mobrix
