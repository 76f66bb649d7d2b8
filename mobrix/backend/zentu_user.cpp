/*
 * Builds ZentuUser records and converts them to and from JSON. The public constructors take the
 * GraphQL enums for role, gender and status and store them as raw strings through the private
 * RawStrings constructor, so both the record and its JSON hold plain strings. The positional
 * constructor forwards through Args. The jsoncoding::Record specialization pairs each JSON key
 * with the private member it maps to and builds empty records with the private default
 * constructor, and fromJson and toJson both go through it.
 */
#include "mobrix/backend/zentu_user.hpp"

#include "mobrix/backend/internal/json_coding.hpp"

namespace mobrix {

// RawStrings is an empty tag that keeps this private constructor apart from the public positional
// one with the same number of arguments. Here the enum fields arrive already as strings.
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
// An absent enum stays absent. Otherwise rawValue() gives the text stored, including the carried
// string of an unknown case.
template <class E>
ZentuUser::OptionalString rawString(const std::optional<E>& value) {
  if (!value) return std::nullopt;
  return std::string(value->rawValue());
}
}  // namespace

// take() moves the id out of its Required wrapper, and the three enums are turned into strings
// here before delegating.
ZentuUser::ZentuUser(Args args)
    : ZentuUser(RawStrings{}, std::move(args.id).take(), std::move(args.firstName), std::move(args.lastName),
                std::move(args.email), std::move(args.phone), std::move(args.altPhone1), rawString(args.role),
                rawString(args.genderType), std::move(args.address), std::move(args.dob),
                rawString(args.statusType)) {}

// Packs its arguments into Args, so both public constructors share one conversion path.
ZentuUser::ZentuUser(std::string id, OptionalString firstName, OptionalString lastName, OptionalString email,
                     OptionalString phone, OptionalString altPhone1, std::optional<mobrix::graphql::Role> role,
                     std::optional<mobrix::graphql::genderType> genderType, OptionalString address,
                     OptionalString dob, std::optional<mobrix::graphql::statusType> statusType)
    : ZentuUser(Args{.id = std::move(id),
                     .firstName = std::move(firstName),
                     .lastName = std::move(lastName),
                     .email = std::move(email),
                     .phone = std::move(phone),
                     .altPhone1 = std::move(altPhone1),
                     .role = std::move(role),
                     .genderType = std::move(genderType),
                     .address = std::move(address),
                     .dob = std::move(dob),
                     .statusType = std::move(statusType)}) {}

template <>
struct jsoncoding::Record<ZentuUser> {
  // make() reaches the private default constructor through the friend declaration and gives an
  // empty record for decoding to fill.
  static ZentuUser make() { return ZentuUser(); }
  using T = ZentuUser;
  // Each entry pairs a JSON key with the private member that decoding writes and encoding reads.
  // role, genderType and statusType map to the stored raw strings, not to the enums.
  static constexpr auto fields = fieldTable(field("id", &T::id_),
                                            field("firstName", &T::firstName_),
                                            field("lastName", &T::lastName_),
                                            field("email", &T::email_),
                                            field("phone", &T::phone_),
                                            field("altPhone1", &T::altPhone1_),
                                            field("role", &T::role_),
                                            field("genderType", &T::genderType_),
                                            field("address", &T::address_),
                                            field("dob", &T::dob_),
                                            field("statusType", &T::statusType_));
};

ZentuUser ZentuUser::fromJson(const nlohmann::json& json) { return jsoncoding::decode<ZentuUser>(json); }

nlohmann::json ZentuUser::toJson() const { return jsoncoding::encode(*this); }

}  // namespace mobrix
