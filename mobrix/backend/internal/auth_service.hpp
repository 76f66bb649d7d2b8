// The REST client of the authentication backend: login, registration and user update. Stateless;
// every completion is called exactly once, on the main queue when an answer or a transport
// failure arrives, or before the operation returns when the request cannot be made (a body JSON
// cannot hold).
#pragma once

#include <functional>

#include <nlohmann/json.hpp>

#include "mobrix/backend/internal/login_response_model.hpp"
#include "mobrix/backend/internal/session_service.hpp"
#include "mobrix/response.hpp"

namespace mobrix {

class ZentuAuthService {
 public:
  using Completion = std::function<void(Response<LoginResponseModel::Data>)>;

  // Accepts status 200 or 206.
  void login(const nlohmann::json& body, const RequestHeaders& headers, Completion completion);
  // Accept status 200 only.
  void register_(const nlohmann::json& body, const RequestHeaders& headers, Completion completion);
  void updateUser(const nlohmann::json& body, const RequestHeaders& headers, Completion completion);

  // Decodes a LoginResponseModel; an unaccepted status becomes {"ZENTU", status, message or ""}.
  static Response<LoginResponseModel::Data> handleLoginResponse(const Response<ResponseBytes>& outcome,
                                                                bool accept206);
};

}  // namespace mobrix
