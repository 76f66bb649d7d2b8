// The answer of the authentication backend to login, registration and user update.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace mobrix {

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

  std::int64_t status = 0;
  Data data;
  std::optional<std::string> message;

  // Throws DecodingError.
  static LoginResponseModel fromJson(const nlohmann::json& json);
  nlohmann::json toJson() const;
};

}  // namespace mobrix
