/*
 * Sends the login, registration and user-update requests as POSTs to their endpoints and turns
 * each answer into the login data or an error. All three share handleLoginResponse, which judges
 * the status carried inside the decoded model rather than only the transport outcome; only login
 * also takes 206 as success.
 */
#include "mobrix/backend/internal/auth_service.hpp"

#include <utility>

#include "mobrix/backend/internal/endpoints.hpp"
#include "mobrix/backend/internal/rest_answer.hpp"

namespace mobrix {

Response<LoginResponseModel::Data> ZentuAuthService::handleLoginResponse(const Response<ResponseBytes>& outcome,
                                                                         bool accept206) {
  using R = Response<LoginResponseModel::Data>;
  return handleAnswer<LoginResponseModel::Data, LoginResponseModel>(outcome, [&](const LoginResponseModel& m) {
    // Example: a model with status 206 yields its data for login, where accept206 is true, but
    // becomes an error with code 206 and the model's message for register_ and updateUser.
    if (m.status == 200 || (accept206 && m.status == 206)) return R::object(m.data);
    // An absent message gives an error with empty text but still keeps the status code and the
    // Zentu error domain.
    return statusError<LoginResponseModel::Data>(kZentuErrorDomain, m.status, m.message.value_or(""));
  });
}

void ZentuAuthService::login(const nlohmann::json& body, const RequestHeaders& headers, Completion completion) {
  sendRequest(endpoint(Endpoint::login), body, RequestMethod::post, headers,
              answeredBy(std::move(completion), [](const Response<ResponseBytes>& r) {
                return handleLoginResponse(r, true);
              }));
}

void ZentuAuthService::register_(const nlohmann::json& body, const RequestHeaders& headers, Completion completion) {
  sendRequest(endpoint(Endpoint::register_), body, RequestMethod::post, headers,
              answeredBy(std::move(completion), [](const Response<ResponseBytes>& r) {
                return handleLoginResponse(r, false);
              }));
}

void ZentuAuthService::updateUser(const nlohmann::json& body, const RequestHeaders& headers, Completion completion) {
  sendRequest(endpoint(Endpoint::updateUser), body, RequestMethod::post, headers,
              answeredBy(std::move(completion), [](const Response<ResponseBytes>& r) {
                return handleLoginResponse(r, false);
              }));
}

}  // namespace mobrix
