#include "mobrix/backend/internal/tokens.hpp"

#include "mobrix/backend/internal/shared_preference_manager.hpp"

namespace mobrix {

Tokens Tokens::stored() {
  // One read of the store for both: a pair stored meanwhile (a login on another thread, another
  // process of the application) is seen whole or not at all, never its bearer token beside the
  // earlier app token.
  auto pair = SharedPreferenceManager::shared().getStrings(
      {keyString(PreferenceKey::appToken), keyString(PreferenceKey::authToken)});
  return Tokens{std::move(pair[0]), std::move(pair[1])};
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
  auto& defaults = SharedPreferenceManager::shared().userDefaults();
  // One change of the file, written at once: a crash between two writes would leave the new
  // bearer token beside the old app token. A pair kept in memory only counts as stored.
  const auto refusedAt = defaults.setValues({{keyString(PreferenceKey::authToken), platform::UserDefaults::Value(bearer)},
                                             {keyString(PreferenceKey::appToken), platform::UserDefaults::Value(app)}});
  if (!refusedAt) return Status::success();
  return Status::error(*refusedAt == 0 ? refused(1, "bearer token of the answer") : refused(2, "app token"));
}

RequestHeaders Tokens::headers() const { return makeRequestHeaders(app, bearer); }

RequestHeaders makeRequestHeaders(const std::string& appToken, const std::string& bearerToken) {
  return RequestHeaders{{"token", appToken}, {"Authorization", "Bearer " + bearerToken}};
}

}  // namespace mobrix
