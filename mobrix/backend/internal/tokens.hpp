// The two tokens of the backend's REST requests, carried as one value through the services and
// the managers: the host's app token (header "token") and the user's bearer token from login
// (header "Authorization: Bearer <token>"). Public operations that take the two as separate
// parameters (ZentuLoginManager::updateUser, feedAuthToken) keep them and make the pair inside.
#pragma once

#include <string>

#include "mobrix/backend/internal/session_service.hpp"

namespace mobrix {

struct Tokens {
  std::string app;
  std::string bearer;

  // The pair the preference store holds now; "" for a token never stored.
  static Tokens stored();
  // Writes the pair to the preference store, the bearer token first, each write synchronised.
  void store() const;
  // The headers of a token-bearing request: makeRequestHeaders(app, bearer).
  RequestHeaders headers() const;

  friend bool operator==(const Tokens&, const Tokens&) = default;
};

// {"token": appToken, "Authorization": "Bearer " + bearerToken}; reads nothing else.
RequestHeaders makeRequestHeaders(const std::string& appToken, const std::string& bearerToken);

}  // namespace mobrix
