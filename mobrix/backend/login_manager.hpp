// The host's entry for authentication: login, registration and user update over the
// authentication backend, and the hand-over of tokens and the user record obtained elsewhere.
// Outcomes reach the delegate on the main queue.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "mobrix/backend/zentu_user.hpp"

namespace mobrix {

class ZentuLoginManagerDelegate {
 public:
  virtual ~ZentuLoginManagerDelegate() = default;
  virtual void onLoginSuccessful() = 0;
  virtual void onRegistrationSuccessful() = 0;
  virtual void onLoginFailed(const std::string& message) = 0;
  virtual void onRegistrationFailed(const std::string& message) = 0;
  virtual void onUserUpdateSuccessful() = 0;
  virtual void onUserUpdateFailed(const std::string& message) = 0;
};

// The registration input.
struct RegisterUserModel {
  RegisterUserModel(std::string firstName, std::string lastName, std::string address, std::string UID)
      : firstName(std::move(firstName)), lastName(std::move(lastName)), address(std::move(address)), UID(std::move(UID)) {}
  const std::string firstName;
  const std::string lastName;
  const std::string address;
  const std::string UID;
};

// The user-update input; an absent field is sent as JSON null.
struct UpdateUserModel {
  UpdateUserModel(std::optional<std::string> firstName, std::optional<std::string> lastName,
                  std::optional<std::string> address, std::optional<std::string> email,
                  std::optional<std::string> phone)
      : firstName(std::move(firstName)),
        lastName(std::move(lastName)),
        address(std::move(address)),
        email(std::move(email)),
        phone(std::move(phone)) {}
  const std::optional<std::string> firstName;
  const std::optional<std::string> lastName;
  const std::optional<std::string> address;
  const std::optional<std::string> email;
  const std::optional<std::string> phone;
};

class ZentuLoginManager {
 public:
  static ZentuLoginManager& shared();

  ZentuLoginManager(const ZentuLoginManager&) = delete;
  ZentuLoginManager& operator=(const ZentuLoginManager&) = delete;

  // The host owns its delegate: it is held weakly, so keep your own std::shared_ptr to it for as
  // long as you want the reports (setDelegate(std::make_shared<...>()) drops it at once). A report
  // that finds no delegate is lost, and the first one is named in the system log.
  std::shared_ptr<ZentuLoginManagerDelegate> delegate() const;
  void setDelegate(const std::shared_ptr<ZentuLoginManagerDelegate>& delegate);

  // On success the bearer token of the answer and appToken are stored for later requests.
  void login(const std::string& UID, const std::string& appToken);
  void register_(const RegisterUserModel& user, const std::string& appToken);
  // Sends the given tokens; the stored ones are neither read nor changed.
  void updateUser(const UpdateUserModel& userData, const std::string& appToken, const std::string& bearerToken);

  // Stores tokens the host obtained elsewhere.
  static void feedAuthToken(const std::string& appToken, const std::string& bearerToken);
  // Stores the user record (needed by the owner's-vehicles query). An encoding failure is dropped.
  static void feedUserData(const ZentuUser& user);

  struct Impl;

 private:
  ZentuLoginManager();
  std::unique_ptr<Impl> impl_;
};

}  // namespace mobrix
