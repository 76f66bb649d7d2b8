// The two tokens of the backend's REST requests, carried as one value through the services and
// the managers: the host's app token (header "token") and the user's bearer token from login
// (header "Authorization: Bearer <token>"). Public operations that take the two as separate
// parameters (ZentuLoginManager::updateUser, feedAuthToken) keep them and make the pair inside.
#pragma once

#include <string>

#include "mobrix/backend/internal/session_service.hpp"
#include "mobrix/response.hpp"

namespace mobrix {

struct Tokens {
  std::string app;
  std::string bearer;

  // The pair the preference store holds now; "" for a token never stored.
  static Tokens stored();
  // The domain of store()'s failures: code 1, the bearer token was refused; 2, the app token.
  static constexpr const char* errorDomain = "mobrix.backend.tokens";

  // Writes the pair to the preference store in one synchronised change of its file, so that
  // after a crash the file holds the earlier pair or this one, never half of each. Fails, leaving
  // the stored pair as it was, when the store refuses a token (a text that is not valid UTF-8, or
  // one too large for its file). A pair the store holds in memory only (it cannot reach its file,
  // and says so in the log) is in effect for this process and counts as stored.
  Status store() const;
  // The headers of a token-bearing request: makeRequestHeaders(app, bearer).
  RequestHeaders headers() const;

  friend bool operator==(const Tokens&, const Tokens&) = default;
};

// {"token": appToken, "Authorization": "Bearer " + bearerToken}; reads nothing else.
RequestHeaders makeRequestHeaders(const std::string& appToken, const std::string& bearerToken);

}  // namespace mobrix
