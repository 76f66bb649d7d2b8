/*
 * Runs login, registration and user update through the auth service of the main repository and
 * turns each answer into exactly one delegate report. Login and registration pass the answer
 * through storeTokens, so success is reported only after the answer's bearer token and the
 * caller's app token have been stored. A refused store becomes the failure report. User update
 * only checks the answer and stores nothing. feedAuthToken and feedUserData write straight to the
 * stores, with no request and no report.
 */
#include "mobrix/backend/login_manager.hpp"

#include "mobrix/backend/internal/main_repository.hpp"
#include "mobrix/backend/internal/shared_preference_manager.hpp"
#include "mobrix/backend/internal/tokens.hpp"
#include "mobrix/platform/internal/delegate_holder.hpp"

namespace mobrix {

// Kept behind impl_ so that each request callback can hold one plain Impl pointer, which stays
// fixed for the life of the manager.
struct ZentuLoginManager::Impl {
  platform::DelegateHolder<ZentuLoginManagerDelegate> delegate{"ZentuLoginManager"};
  MainRepository mainRepository;
};

namespace {

// A login or registration succeeds once the answer's token is stored: a token the store refuses
// fails it, rather than leave the previous user's token in effect behind a success.
Status storeTokens(const Response<LoginResponseModel::Data>& answer, const std::string& appToken) {
  // A request or decoding error becomes the failure as it is, and nothing is stored, so the
  // previously stored pair stays in place.
  if (const Error* error = answer.error()) return Status::error(*error);
  // The stored pair is the caller's appToken plus the token from the answer's data, which is
  // present because the answer carried no error.
  return Tokens{appToken, answer.value()->token}.store();
}

}  // namespace

ZentuLoginManager& ZentuLoginManager::shared() {
  // The static local is initialised once, even under concurrent first calls, and is never deleted.
  // Impl therefore outlives every callback that captured it.
  static ZentuLoginManager* instance = new ZentuLoginManager();
  return *instance;
}

ZentuLoginManager::ZentuLoginManager() : impl_(std::make_unique<Impl>()) {}

std::shared_ptr<ZentuLoginManagerDelegate> ZentuLoginManager::delegate() const { return impl_->delegate.current(); }

void ZentuLoginManager::setDelegate(const std::shared_ptr<ZentuLoginManagerDelegate>& delegate) {
  impl_->delegate.set(delegate);
}

void ZentuLoginManager::login(const std::string& UID, const std::string& appToken) {
  // Only the UID goes in the body; the app token travels in the "token" header.
  const nlohmann::json body = {{"UID", UID}};
  Impl* impl = impl_.get();
  impl->mainRepository.zentuAuthService->login(
      body, RequestHeaders{{"token", appToken}}, [impl, appToken](Response<LoginResponseModel::Data> r) {
        const Status outcome = storeTokens(r, appToken);
        if (outcome.isSuccess()) {
          impl->delegate.report("onLoginSuccessful", [](ZentuLoginManagerDelegate& d) { d.onLoginSuccessful(); });
        } else {
          impl->delegate.report("onLoginFailed",
                                [message = outcome.error()->localizedDescription()](ZentuLoginManagerDelegate& d) {
                                  d.onLoginFailed(message);
                                });
        }
      });
}

// Same flow as login, but the auth service accepts only status 200 for registration, while login
// also accepts 206.
void ZentuLoginManager::register_(const RegisterUserModel& user, const std::string& appToken) {
  const nlohmann::json body = {
      {"firstName", user.firstName}, {"lastName", user.lastName}, {"address", user.address}, {"UID", user.UID}};
  Impl* impl = impl_.get();
  impl->mainRepository.zentuAuthService->register_(
      body, RequestHeaders{{"token", appToken}}, [impl, appToken](Response<LoginResponseModel::Data> r) {
        const Status outcome = storeTokens(r, appToken);
        if (outcome.isSuccess()) {
          impl->delegate.report("onRegistrationSuccessful", [](ZentuLoginManagerDelegate& d) { d.onRegistrationSuccessful(); });
        } else {
          impl->delegate.report("onRegistrationFailed",
                                [message = outcome.error()->localizedDescription()](ZentuLoginManagerDelegate& d) {
                                  d.onRegistrationFailed(message);
                                });
        }
      });
}

void ZentuLoginManager::updateUser(const UpdateUserModel& userData, const std::string& appToken,
                                   const std::string& bearerToken) {
  // An absent field is sent as JSON null, so all five keys are always present. For example,
  // firstName "Ann" with nothing else gives
  // {"firstName":"Ann","lastName":null,"address":null,"phone":null,"email":null}.
  auto orNull = [](const std::optional<std::string>& v) { return v ? nlohmann::json(*v) : nlohmann::json(nullptr); };
  const nlohmann::json body = {{"firstName", orNull(userData.firstName)},
                               {"lastName", orNull(userData.lastName)},
                               {"address", orNull(userData.address)},
                               {"phone", orNull(userData.phone)},
                               {"email", orNull(userData.email)}};
  Impl* impl = impl_.get();
  impl->mainRepository.zentuAuthService->updateUser(
      body, Tokens{appToken, bearerToken}.headers(), [impl](Response<LoginResponseModel::Data> r) {
        // Success only requires that the answer holds a value; the token inside it is ignored.
        if (r.isObject()) {
          impl->delegate.report("onUserUpdateSuccessful",
                                [](ZentuLoginManagerDelegate& d) { d.onUserUpdateSuccessful(); });
        } else {
          impl->delegate.report("onUserUpdateFailed",
                                [message = r.error()->localizedDescription()](ZentuLoginManagerDelegate& d) {
                                  d.onUserUpdateFailed(message);
                                });
        }
      });
}

void ZentuLoginManager::feedAuthToken(const std::string& appToken, const std::string& bearerToken) {
  // Nobody to report to: a refused token leaves the stored pair as it was.
  (void)Tokens{appToken, bearerToken}.store();
}

// The record is written under the userModel key string, through the store's object encoding.
void ZentuLoginManager::feedUserData(const ZentuUser& user) {
  // An encoding failure is dropped: there is no one to report it to.
  (void)SharedPreferenceManager::shared().setObject(user, keyString(PreferenceKey::userModel));
}

}  // namespace mobrix
