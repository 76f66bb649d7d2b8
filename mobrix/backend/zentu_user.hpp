// The record of the logged-in user, built by the host and handed to
// ZentuLoginManager::feedUserData, which keeps it in the preference store as JSON.
#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "mobrix/backend/decoding_error.hpp"
#include "mobrix/backend/encoding_error.hpp"
#include "mobrix/graphql/enums/Role.hpp"
#include "mobrix/graphql/enums/genderType.hpp"
#include "mobrix/graphql/enums/statusType.hpp"
#include "mobrix/required.hpp"

namespace mobrix {

namespace jsoncoding {
template <class T>
struct Record;
}  // namespace jsoncoding

class ZentuUser {
 public:
  using OptionalString = std::optional<std::string>;

  // Every field by name and in field order; id must be written, the others default to absent:
  //
  //   ZentuUser user({.id = "u1", .firstName = "Ada", .role = graphql::Role::rentalRider});
  struct Args {
    Required<std::string> id;
    OptionalString firstName{};
    OptionalString lastName{};
    OptionalString email{};
    OptionalString phone{};
    OptionalString altPhone1{};
    std::optional<mobrix::graphql::Role> role{};
    std::optional<mobrix::graphql::genderType> genderType{};
    OptionalString address{};
    OptionalString dob{};
    std::optional<mobrix::graphql::statusType> statusType{};
  };

  // Role, gender and account status are kept as the enums' raw strings (an unknown_ case as the
  // string it carries); an absent enum is an absent string.
  ZentuUser(Args args);
  // The same, every field given in order.
  ZentuUser(std::string id, OptionalString firstName, OptionalString lastName, OptionalString email,
            OptionalString phone, OptionalString altPhone1, std::optional<mobrix::graphql::Role> role,
            std::optional<mobrix::graphql::genderType> genderType, OptionalString address, OptionalString dob,
            std::optional<mobrix::graphql::statusType> statusType);

  const std::string& id() const { return id_; }
  const OptionalString& firstName() const { return firstName_; }
  const OptionalString& lastName() const { return lastName_; }
  const OptionalString& email() const { return email_; }
  const OptionalString& phone() const { return phone_; }
  const OptionalString& altPhone1() const { return altPhone1_; }
  const OptionalString& role() const { return role_; }
  const OptionalString& genderType() const { return genderType_; }
  const OptionalString& address() const { return address_; }
  const OptionalString& dob() const { return dob_; }
  const OptionalString& statusType() const { return statusType_; }

  // JSON form: keys equal the field names; "id" required, every other key optional (missing or
  // null: absent). Any value of another type than string fails the whole record.
  // Throws DecodingError.
  static ZentuUser fromJson(const nlohmann::json& json);
  // Absent fields are left out. Throws EncodingError when a text is not valid UTF-8.
  nlohmann::json toJson() const;

 private:
  template <class T>
  friend struct jsoncoding::Record;

  ZentuUser() = default;
  struct RawStrings {};
  ZentuUser(RawStrings, std::string id, OptionalString firstName, OptionalString lastName, OptionalString email,
            OptionalString phone, OptionalString altPhone1, OptionalString role, OptionalString genderType,
            OptionalString address, OptionalString dob, OptionalString statusType);

  std::string id_;
  OptionalString firstName_;
  OptionalString lastName_;
  OptionalString email_;
  OptionalString phone_;
  OptionalString altPhone1_;
  OptionalString role_;
  OptionalString genderType_;
  OptionalString address_;
  OptionalString dob_;
  OptionalString statusType_;
};

}  // namespace mobrix

namespace nlohmann {
template <>
struct adl_serializer<mobrix::ZentuUser> {
  static mobrix::ZentuUser from_json(const json& j) { return mobrix::ZentuUser::fromJson(j); }
  static void to_json(json& j, const mobrix::ZentuUser& u) { j = u.toJson(); }
};
}  // namespace nlohmann
