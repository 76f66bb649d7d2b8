#include "mobrix/backend/internal/tokens.hpp"

#include "mobrix/backend/internal/shared_preference_manager.hpp"

namespace mobrix {

Tokens Tokens::stored() {
  const auto& store = SharedPreferenceManager::shared();
  return Tokens{store.getAppToken(), store.getAuthToken()};
}

void Tokens::store() const {
  auto& store = SharedPreferenceManager::shared();
  store.setValue(platform::UserDefaults::Value(bearer), PreferenceKey::authToken);
  store.setValue(platform::UserDefaults::Value(app), PreferenceKey::appToken);
}

RequestHeaders Tokens::headers() const { return makeRequestHeaders(app, bearer); }

RequestHeaders makeRequestHeaders(const std::string& appToken, const std::string& bearerToken) {
  return RequestHeaders{{"token", appToken}, {"Authorization", "Bearer " + bearerToken}};
}

}  // namespace mobrix
