// The answer of the authentication backend to login, registration and user update.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "mobrix/backend/internal/json_coding.hpp"

namespace mobrix {

// Decoded from the authentication backend's answer. ZentuAuthService::handleLoginResponse accepts
// status 200, or also 206 for login, and then hands on only data. Any other status becomes the
// error {"ZENTU", status, message or ""}, so an absent message turns into an empty text.
struct LoginResponseModel {
  struct Data {
    struct User {
      struct Firebase {
        std::string uid;
      };
      std::string id;
      std::string lastName;
      std::string firstName;
      std::optional<std::string> phone;
      std::optional<Firebase> firebase;
      std::vector<std::string> permissions;
      std::optional<std::string> company;
      std::optional<std::string> unionID;  // key "unionId"
      std::string address;
      std::string openID;                  // key "openId"
      std::optional<std::string> idToken;  // key "id_token"
      std::optional<std::string> email;
      std::string status;
    };
    std::string token;
    User user;
  };

  // Stays 0 until decoded; the auth service, not the decoder, judges it against 200 and 206.
  std::int64_t status = 0;
  Data data;
  std::optional<std::string> message;

  // Throws DecodingError.
  static LoginResponseModel fromJson(const nlohmann::json& json);
  // Throws EncodingError.
  nlohmann::json toJson() const;
};

// Each Record specialization pairs a JSON key with a member, which is what jsoncoding uses to
// decode and encode the type.
template <>
struct jsoncoding::Record<LoginResponseModel::Data::User::Firebase> {
  static constexpr auto fields = fieldTable(field("uid", &LoginResponseModel::Data::User::Firebase::uid));
};

template <>
struct jsoncoding::Record<LoginResponseModel::Data::User> {
  using T = LoginResponseModel::Data::User;
  // Keys match member names except unionId, openId and id_token. The table lists permissions
  // before firebase, unlike the member order.
  static constexpr auto fields = fieldTable(field("id", &T::id),
                                            field("lastName", &T::lastName),
                                            field("firstName", &T::firstName),
                                            field("phone", &T::phone),
                                            field("permissions", &T::permissions),
                                            field("firebase", &T::firebase),
                                            field("company", &T::company),
                                            field("unionId", &T::unionID),
                                            field("address", &T::address),
                                            field("openId", &T::openID),
                                            field("id_token", &T::idToken),
                                            field("email", &T::email),
                                            field("status", &T::status));
};

template <>
struct jsoncoding::Record<LoginResponseModel::Data> {
  // The data of a login answer is the token plus the nested user record, and the user is decoded
  // through the User table above.
  static constexpr auto fields =
      fieldTable(field("token", &LoginResponseModel::Data::token), field("user", &LoginResponseModel::Data::user));
};

// Not the status/data/message envelope: the message may be missing.
template <>
struct jsoncoding::Record<LoginResponseModel> {
  // Uses the same three keys as RestEnvelope, but message is optional here, so this model keeps
  // its own table instead of being a RestEnvelope<Data>.
  static constexpr auto fields = fieldTable(field("status", &LoginResponseModel::status),
                                            field("data", &LoginResponseModel::data),
                                            field("message", &LoginResponseModel::message));
};

}  // namespace mobrix
