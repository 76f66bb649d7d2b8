#include "mobrix/backend/zentu_user.hpp"

#include "mobrix/backend/internal/json_coding.hpp"

namespace mobrix {

ZentuUser::ZentuUser(RawStrings, std::string id, OptionalString firstName, OptionalString lastName,
                     OptionalString email, OptionalString phone, OptionalString altPhone1, OptionalString role,
                     OptionalString genderType, OptionalString address, OptionalString dob,
                     OptionalString statusType)
    : id_(std::move(id)),
      firstName_(std::move(firstName)),
      lastName_(std::move(lastName)),
      email_(std::move(email)),
      phone_(std::move(phone)),
      altPhone1_(std::move(altPhone1)),
      role_(std::move(role)),
      genderType_(std::move(genderType)),
      address_(std::move(address)),
      dob_(std::move(dob)),
      statusType_(std::move(statusType)) {}

namespace {
template <class E>
ZentuUser::OptionalString rawString(const std::optional<E>& value) {
  if (!value) return std::nullopt;
  return std::string(value->rawValue());
}
}  // namespace

ZentuUser::ZentuUser(std::string id, OptionalString firstName, OptionalString lastName, OptionalString email,
                     OptionalString phone, OptionalString altPhone1, std::optional<mobrix::graphql::Role> role,
                     std::optional<mobrix::graphql::genderType> genderType, OptionalString address,
                     OptionalString dob, std::optional<mobrix::graphql::statusType> statusType)
    : ZentuUser(RawStrings{}, std::move(id), std::move(firstName), std::move(lastName), std::move(email),
                std::move(phone), std::move(altPhone1), rawString(role), rawString(genderType), std::move(address),
                std::move(dob), rawString(statusType)) {}

ZentuUser ZentuUser::fromJson(const nlohmann::json& json) {
  const jsoncoding::ObjectReader r(json, "");
  return ZentuUser(RawStrings{}, r.requiredString("id"), r.optionalString("firstName"), r.optionalString("lastName"),
                   r.optionalString("email"), r.optionalString("phone"), r.optionalString("altPhone1"),
                   r.optionalString("role"), r.optionalString("genderType"), r.optionalString("address"),
                   r.optionalString("dob"), r.optionalString("statusType"));
}

nlohmann::json ZentuUser::toJson() const {
  nlohmann::json j = nlohmann::json::object();
  j["id"] = id_;
  jsoncoding::putOptional(j, "firstName", firstName_);
  jsoncoding::putOptional(j, "lastName", lastName_);
  jsoncoding::putOptional(j, "email", email_);
  jsoncoding::putOptional(j, "phone", phone_);
  jsoncoding::putOptional(j, "altPhone1", altPhone1_);
  jsoncoding::putOptional(j, "role", role_);
  jsoncoding::putOptional(j, "genderType", genderType_);
  jsoncoding::putOptional(j, "address", address_);
  jsoncoding::putOptional(j, "dob", dob_);
  jsoncoding::putOptional(j, "statusType", statusType_);
  return j;
}

}  // namespace mobrix
