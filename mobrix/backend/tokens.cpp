#include "mobrix/backend/internal/tokens.hpp"

#include "mobrix/backend/internal/shared_preference_manager.hpp"

namespace mobrix {

Tokens Tokens::stored() {
  const auto& store = SharedPreferenceManager::shared();
  return Tokens{store.getAppToken(), store.getAuthToken()};
}

namespace {

Error refused(int code, const char* which) {
  return Error(Tokens::errorDomain, code,
               std::string("The ") + which +
                   " was not stored: the preference store refuses a text that is not valid UTF-8 or too large "
                   "for its file.");
}

}  // namespace

Status Tokens::store() const {
  auto& store = SharedPreferenceManager::shared();
  auto& defaults = store.userDefaults();
  const std::string authKey = keyString(PreferenceKey::authToken);
  const auto previousBearer = defaults.valueForKey(authKey);
  // SharedPreferenceManager::setValue() is false as well when the value stayed in memory only;
  // what counts here is whether the store now holds the value.
  store.setValue(platform::UserDefaults::Value(bearer), PreferenceKey::authToken);
  if (defaults.stringForKey(authKey) != bearer) return Status::error(refused(1, "bearer token of the answer"));
  store.setValue(platform::UserDefaults::Value(app), PreferenceKey::appToken);
  if (defaults.stringForKey(keyString(PreferenceKey::appToken)) != app) {
    if (previousBearer) {
      store.setValue(*previousBearer, PreferenceKey::authToken);
    } else {
      defaults.removeObjectForKey(authKey);
    }
    return Status::error(refused(2, "app token"));
  }
  return Status::success();
}

RequestHeaders Tokens::headers() const { return makeRequestHeaders(app, bearer); }

RequestHeaders makeRequestHeaders(const std::string& appToken, const std::string& bearerToken) {
  return RequestHeaders{{"token", appToken}, {"Authorization", "Bearer " + bearerToken}};
}

}  // namespace mobrix
