// The 42 schema enums as the backend spells them: every raw value, in schema order, round-trips
// through construction and rawValue(); matching is case-sensitive and whole, and texts compare by
// Unicode canonical equivalence; the lower-case type names keep the schema's spelling.
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "mobrix/graphql/enums/ActivityType.hpp"
#include "mobrix/graphql/enums/AppType.hpp"
#include "mobrix/graphql/enums/ComponentStatus.hpp"
#include "mobrix/graphql/enums/DeviceStatus.hpp"
#include "mobrix/graphql/enums/DeviceType.hpp"
#include "mobrix/graphql/enums/DeviceUpdateStatus.hpp"
#include "mobrix/graphql/enums/FenceRule.hpp"
#include "mobrix/graphql/enums/FenceStatus.hpp"
#include "mobrix/graphql/enums/FenceType.hpp"
#include "mobrix/graphql/enums/FileType.hpp"
#include "mobrix/graphql/enums/InvoiceStatus.hpp"
#include "mobrix/graphql/enums/KYCStatus.hpp"
#include "mobrix/graphql/enums/LeaseStatus.hpp"
#include "mobrix/graphql/enums/LeaseType.hpp"
#include "mobrix/graphql/enums/ModelAccessType.hpp"
#include "mobrix/graphql/enums/ModelProtocol.hpp"
#include "mobrix/graphql/enums/PassbookTxStatus.hpp"
#include "mobrix/graphql/enums/PassbookTxType.hpp"
#include "mobrix/graphql/enums/PaymentMetaStage.hpp"
#include "mobrix/graphql/enums/PaymentMetaStatus.hpp"
#include "mobrix/graphql/enums/PaymentMetaType.hpp"
#include "mobrix/graphql/enums/PaymentService.hpp"
#include "mobrix/graphql/enums/PaymentType.hpp"
#include "mobrix/graphql/enums/ProductType.hpp"
#include "mobrix/graphql/enums/RentalStatus.hpp"
#include "mobrix/graphql/enums/RideStatus.hpp"
#include "mobrix/graphql/enums/RideType.hpp"
#include "mobrix/graphql/enums/Role.hpp"
#include "mobrix/graphql/enums/ServiceStatus.hpp"
#include "mobrix/graphql/enums/Stage.hpp"
#include "mobrix/graphql/enums/StakeHolderStatus.hpp"
#include "mobrix/graphql/enums/TxNodeType.hpp"
#include "mobrix/graphql/enums/TxStatus.hpp"
#include "mobrix/graphql/enums/TxType.hpp"
#include "mobrix/graphql/enums/UnitType.hpp"
#include "mobrix/graphql/enums/VehicleLogType.hpp"
#include "mobrix/graphql/enums/VehicleStatus.hpp"
#include "mobrix/graphql/enums/VehicleType.hpp"
#include "mobrix/graphql/enums/WarrantyStatus.hpp"
#include "mobrix/graphql/enums/companyType.hpp"
#include "mobrix/graphql/enums/genderType.hpp"
#include "mobrix/graphql/enums/statusType.hpp"

namespace mobrix::graphql {
namespace {

// What one enum type gives, gathered through a template so that a single table covers all 42.
struct EnumProbe {
  // The schema name reported by E::graphQLTypeName, compared with the table's row name.
  std::string_view typeName;
  std::vector<std::string> raws;  // allCases() in order, as raw strings
  // For every raw value r: E(r) equals allCases()[i], is not unknown_, and gives r back.
  std::vector<std::string> roundTripFailures;
  // The first raw value in lower case, and with a leading blank: both must be unknown_ carrying
  // the exact text.
  bool lowerCaseIsUnknown = false;
  // Set only when allCases() is non-empty; both flags stay false otherwise, which fails the table
  // test.
  bool paddedIsUnknown = false;
};

// Lower-cases ASCII letters only; every other byte, including those of multi-byte UTF-8 sequences,
// is copied unchanged, so "PENDING_PAYMENT" becomes "pending_payment".
std::string lowered(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// Runs every check for one enum type and records the results as plain data, so the table test
// reaches all 42 types through one function-pointer type.
template <class E>
EnumProbe probe() {
  EnumProbe p;
  p.typeName = E::graphQLTypeName;
  const auto cases = E::allCases();
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const std::string raw(cases[i].rawValue());
    p.raws.push_back(raw);
    // Parses each raw value back through the string constructor, the path a value read from text
    // takes.
    const E parsed(raw);
    // A raw value is recorded as failing if parsing yields another case, yields unknown_, changes
    // the text, or if the listed case itself reports unknown.
    if (!(parsed == cases[i]) || parsed.isUnknown() || parsed.rawValue() != raw || cases[i].isUnknown())
      p.roundTripFailures.push_back(raw);
  }
  // With no cases there is no first raw value to alter, so the flags keep their false defaults.
  if (!cases.empty()) {
    // If the first raw value has no upper-case ASCII letter, lowering leaves it unchanged, it
    // parses as known, and lowerCaseIsUnknown stays false; for LeaseStatus the probe tries
    // "active".
    const std::string lower = lowered(cases[0].rawValue());
    const E l(lower);
    p.lowerCaseIsUnknown = l.isUnknown() && l.rawValue() == lower;
    // A single leading space, as in " ACTIVE", must not be trimmed away before matching.
    const std::string padded = " " + std::string(cases[0].rawValue());
    const E b(padded);
    p.paddedIsUnknown = b.isUnknown() && b.rawValue() == padded;
  }
  return p;
}

// One table entry: the expected schema name, the expected number of known cases, and the probe
// instantiated for that type.
struct EnumRow {
  const char* name;
  std::size_t count;
  // Points at a probe<E> instance; each call recomputes every check from scratch.
  EnumProbe (*probe)();
};

// Every schema enum with its number of known cases.
const EnumRow kAllEnums[] = {
    {"LeaseStatus", 6, &probe<LeaseStatus>},
    {"LeaseType", 3, &probe<LeaseType>},
    {"Stage", 2, &probe<Stage>},
    {"TxType", 4, &probe<TxType>},
    {"TxStatus", 5, &probe<TxStatus>},
    {"StakeHolderStatus", 4, &probe<StakeHolderStatus>},
    {"ServiceStatus", 5, &probe<ServiceStatus>},
    {"ActivityType", 2, &probe<ActivityType>},
    {"VehicleLogType", 2, &probe<VehicleLogType>},
    {"statusType", 5, &probe<statusType>},
    {"VehicleType", 2, &probe<VehicleType>},
    {"ProductType", 12, &probe<ProductType>},
    {"ComponentStatus", 7, &probe<ComponentStatus>},
    {"VehicleStatus", 7, &probe<VehicleStatus>},
    {"DeviceStatus", 6, &probe<DeviceStatus>},
    {"DeviceUpdateStatus", 4, &probe<DeviceUpdateStatus>},
    {"DeviceType", 6, &probe<DeviceType>},
    {"RentalStatus", 3, &probe<RentalStatus>},
    {"RideType", 2, &probe<RideType>},
    {"RideStatus", 5, &probe<RideStatus>},
    {"TxNodeType", 5, &probe<TxNodeType>},
    {"FileType", 14, &probe<FileType>},
    {"PaymentType", 2, &probe<PaymentType>},
    {"UnitType", 10, &probe<UnitType>},
    {"PaymentService", 2, &probe<PaymentService>},
    {"PaymentMetaType", 2, &probe<PaymentMetaType>},
    {"PaymentMetaStatus", 2, &probe<PaymentMetaStatus>},
    {"PaymentMetaStage", 2, &probe<PaymentMetaStage>},
    {"PassbookTxStatus", 4, &probe<PassbookTxStatus>},
    {"PassbookTxType", 2, &probe<PassbookTxType>},
    {"InvoiceStatus", 2, &probe<InvoiceStatus>},
    {"WarrantyStatus", 3, &probe<WarrantyStatus>},
    {"FenceType", 2, &probe<FenceType>},
    {"FenceRule", 2, &probe<FenceRule>},
    {"FenceStatus", 3, &probe<FenceStatus>},
    {"ModelAccessType", 3, &probe<ModelAccessType>},
    {"ModelProtocol", 5, &probe<ModelProtocol>},
    {"companyType", 5, &probe<companyType>},
    {"AppType", 3, &probe<AppType>},
    {"genderType", 3, &probe<genderType>},
    {"Role", 13, &probe<Role>},
    {"KYCStatus", 4, &probe<KYCStatus>},
};

TEST(SchemaEnumTable, EveryEnumHasItsCountOfCasesAndEveryRawValueRoundTrips) {
  for (const EnumRow& row : kAllEnums) {
    SCOPED_TRACE(row.name);
    const EnumProbe p = row.probe();
    EXPECT_EQ(p.typeName, row.name);
    // The count catches a case added to or dropped from an enum without the table being updated.
    EXPECT_EQ(p.raws.size(), row.count);
    // gtest streams the message only when the expectation fails, so front() is reached only when
    // the list is non-empty.
    EXPECT_TRUE(p.roundTripFailures.empty()) << "first failing raw value: " << p.roundTripFailures.front();
    EXPECT_TRUE(p.lowerCaseIsUnknown);
    EXPECT_TRUE(p.paddedIsUnknown);
  }
}

// Representative enums in full: raw values in schema order, exactly as the backend spells them.
struct FullEnum {
  const char* name;
  EnumProbe (*probe)();
  std::vector<std::string> raws;
};

// Checks spelling and order in full for a subset of the table; the other enums are covered only by
// count and round trip.
TEST(SchemaEnumTable, RepresentativeEnumsListEveryRawValueInSchemaOrder) {
  const FullEnum full[] = {
      {"VehicleStatus", &probe<VehicleStatus>,
       {"UNSOLD", "UNASSIGNED", "SOLD", "ASSIGNED", "ASSIGNED_1", "RENTAL", "DELETED"}},
      {"DeviceType", &probe<DeviceType>, {"CONTROLLER", "POINTER", "ICONCOX", "TBIT", "GPS_IOT", "TELTONIKA"}},
      {"DeviceStatus", &probe<DeviceStatus>,
       {"UNINITIALIZED", "INITIALIZED", "ACTIVATED", "DISABLED", "DELETED", "RESET"}},
      {"LeaseStatus", &probe<LeaseStatus>,
       {"ACTIVE", "BOOKED", "ENDED", "TERMINATED", "PENDING_PAYMENT", "TERMINATED_FAILED_PAYMENT"}},
      {"ProductType", &probe<ProductType>,
       {"BATTERY", "CONTROLLER", "SPEEDOMETER", "TYRE", "MOTOR", "CHASSIS", "VEHICLE", "OTHERS", "DCCONVERTER",
        "LIGHTS", "SWITCHES", "CHARGING_SOCKET"}},
      {"FileType", &probe<FileType>,
       {"COMPANY_LOGO", "DL_SIDE_1", "DL_SIDE_2", "PRODUCT_IMAGE", "PROFILE", "KYC_DL_SIDE_1", "KYC_DL_SIDE_2",
        "KYC_PROFILE", "OTHERS", "VEHICLE_REPORTS", "VEHICLE_MODEL_IMG", "VEHICLE_ADDRESS_PROOF",
        "VEHICLE_ID_PROOF", "SERVICE_TICKET_IMG"}},
      {"UnitType", &probe<UnitType>,
       {"NA", "SECONDS", "MINUTES", "HOURS", "DAYS", "WEEKS", "MONTHS", "YEARS", "WATT", "KILOWATT"}},
      {"Role", &probe<Role>,
       {"ADMIN", "INVENTORY_MANAGER", "ASSEMBLER", "DISTRIBUTOR", "DEALER", "SALES", "OPERATIONS_RS_DEPLOY",
        "RIDER", "USER", "UNAUTHORISED", "DEV", "RENTAL_RIDER", "TEST_RIDER"}},
      // Same words as InvoiceStatus, other order.
      {"PassbookTxStatus", &probe<PassbookTxStatus>, {"COMPLETED", "PAID", "PENDING", "REQUESTED"}},
      {"InvoiceStatus", &probe<InvoiceStatus>, {"PENDING", "PAID"}},
      {"ModelProtocol", &probe<ModelProtocol>, {"PNP", "VIEW", "VIEW_PLUS", "SMART", "SMART_PLUS"}},
      {"ModelAccessType", &probe<ModelAccessType>, {"KEY", "KEYLESS", "HYBRID"}},
      {"companyType", &probe<companyType>, {"BASIC", "DISTRIBUTOR", "OEM", "DEALER", "RIDE_SHARING"}},
      {"KYCStatus", &probe<KYCStatus>, {"APPROVED", "PENDING", "REJECTED", "REQUIRED"}},
  };
  for (const FullEnum& e : full) {
    SCOPED_TRACE(e.name);
    // Whole-vector comparison: a single misspelling, missing value or swapped pair fails the row.
    EXPECT_EQ(e.probe().raws, e.raws);
  }
}

// The case names follow the schema value in lower camel case; an underscore before a digit stays.
TEST(SchemaEnumTable, CaseNamesMapToTheirRawValues) {
  // Builds from a named case constant and reads the raw value, the direction opposite to parsing;
  // assigned_1 here and dlSide_1 below keep the underscore before the digit.
  EXPECT_EQ(VehicleStatus(VehicleStatus::assigned_1).rawValue(), "ASSIGNED_1");
  EXPECT_EQ(DeviceType(DeviceType::gpsIot).rawValue(), "GPS_IOT");
  EXPECT_EQ(DeviceUpdateStatus(DeviceUpdateStatus::updateRequired).rawValue(), "UPDATE_REQUIRED");
  EXPECT_EQ(FileType(FileType::dlSide_1).rawValue(), "DL_SIDE_1");
  EXPECT_EQ(FileType(FileType::kycDlSide_2).rawValue(), "KYC_DL_SIDE_2");
  EXPECT_EQ(FileType(FileType::serviceTicketImg).rawValue(), "SERVICE_TICKET_IMG");
  EXPECT_EQ(LeaseStatus(LeaseStatus::terminatedFailedPayment).rawValue(), "TERMINATED_FAILED_PAYMENT");
  // The schema spells this value without an underscore, so the case name has no hump; the
  // underscored IN_PROGRESS is tested below as unknown.
  EXPECT_EQ(ServiceStatus(ServiceStatus::inprogress).rawValue(), "INPROGRESS");
  EXPECT_EQ(ActivityType(ActivityType::statusChange).rawValue(), "STATUS_CHANGE");
  EXPECT_EQ(ProductType(ProductType::dcconverter).rawValue(), "DCCONVERTER");
  EXPECT_EQ(ProductType(ProductType::chargingSocket).rawValue(), "CHARGING_SOCKET");
  EXPECT_EQ(Role(Role::operationsRsDeploy).rawValue(), "OPERATIONS_RS_DEPLOY");
  EXPECT_EQ(ModelProtocol(ModelProtocol::viewPlus).rawValue(), "VIEW_PLUS");
  EXPECT_EQ(companyType(companyType::rideSharing).rawValue(), "RIDE_SHARING");
  EXPECT_EQ(AppType(AppType::rideSharing).rawValue(), "RIDE_SHARING");
  EXPECT_EQ(genderType(genderType::others).rawValue(), "OTHERS");
  EXPECT_EQ(statusType(statusType::incompleteProfile).rawValue(), "INCOMPLETE_PROFILE");
  EXPECT_EQ(StakeHolderStatus(StakeHolderStatus::pastRental).rawValue(), "PAST_RENTAL");
  // NA becomes na, treated as one lower-case word.
  EXPECT_EQ(UnitType(UnitType::na).rawValue(), "NA");
  EXPECT_EQ(KYCStatus(KYCStatus::required).rawValue(), "REQUIRED");
}

TEST(SchemaEnumTable, MatchingIsExactCaseSensitiveAndWholeString) {
  struct Case {
    std::string raw;
    bool known;
  };
  // Whole strings only: a known value's prefix or extension, other letter case, blanks, the empty text.
  const Case leaseCases[] = {
      {"TERMINATED_FAILED_PAYMENT", true}, {"TERMINATED", true},         {"TERMINATED_", false},
      {"PENDING_PAYMENT", true},           {"pending_payment", false},   {"Pending_Payment", false},
      {"PENDING PAYMENT", false},          {"PENDINGPAYMENT", false},    {"", false},
      {"ACTIVE ", false},
  };
  // Every text, known or not, must give back exactly what was passed in, the empty string
  // included.
  for (const Case& c : leaseCases) {
    SCOPED_TRACE(c.raw);
    const LeaseStatus v(c.raw);
    EXPECT_EQ(v.isUnknown(), !c.known);
    EXPECT_EQ(v.rawValue(), c.raw);  // an unknown value carries the text unchanged
  }
  // A parsed known value equals the same case built from its constant.
  EXPECT_EQ(LeaseStatus("TERMINATED_FAILED_PAYMENT"), LeaseStatus(LeaseStatus::terminatedFailedPayment));
  EXPECT_EQ(TxStatus("PENDING"), TxStatus(TxStatus::pending));
  EXPECT_EQ(TxStatus("PENDING_PAYMENT"), TxStatus(TxStatus::pendingPayment));
  // INPROGRESS is the known spelling, so this underscored variant is unknown_ and keeps its text.
  EXPECT_EQ(ServiceStatus("IN_PROGRESS").rawValue(), "IN_PROGRESS");
  EXPECT_TRUE(ServiceStatus("IN_PROGRESS").isUnknown());
  EXPECT_TRUE(ModelProtocol("Pnp").isUnknown());
  // VIEW_PLUS is known; dropping the underscore makes the text unknown.
  EXPECT_TRUE(ModelProtocol("VIEWPLUS").isUnknown());
  // The known value is OTHERS; a prefix of it is not matched.
  EXPECT_TRUE(genderType("OTHER").isUnknown());
  // One word, two enums: each type parses it into its own case.
  EXPECT_EQ(TxType("RENTAL"), TxType(TxType::rental));
  EXPECT_EQ(StakeHolderStatus("RENTAL"), StakeHolderStatus(StakeHolderStatus::rental));
  EXPECT_EQ(VehicleStatus("RENTAL"), VehicleStatus(VehicleStatus::rental));
}

// Equality tells a known case from an unknown_ holding the same text, yet the two must hash alike;
// unequal values sharing a hash still keeps std::hash consistent with ==.
TEST(SchemaEnumTable, UnknownCarryingAKnownSpellingIsNotThatCaseButHashesAlike) {
  const DeviceStatus known(DeviceStatus::activated);
  const DeviceStatus carried = DeviceStatus::unknown_("ACTIVATED");
  EXPECT_FALSE(known == carried);
  EXPECT_EQ(known.rawValue(), carried.rawValue());
  EXPECT_EQ(std::hash<DeviceStatus>{}(known), std::hash<DeviceStatus>{}(carried));
  // Reparsing the carried text through the constructor turns it into the known case.
  EXPECT_EQ(DeviceStatus(carried.rawValue()), known);  // parsing its raw value gives the known case
  // Two unknown_ values with the same text are equal; a change of letter case makes them
  // different.
  EXPECT_EQ(DeviceType::unknown_("tbit"), DeviceType::unknown_("tbit"));
  EXPECT_FALSE(DeviceType::unknown_("tbit") == DeviceType::unknown_("Tbit"));
}

// Canonically equivalent texts are one text: in construction, and in the equality and hash of
// unknown_ values. Only canonical equivalence counts (no compatibility mappings, no case folding),
// and an unknown_ value keeps its text as it was given.
TEST(SchemaEnumTable, CanonicallyEquivalentTextsAreOneText) {
  struct Case {
    const char* name;
    std::string raw;
    bool known;  // gives ModelAccessType::key or UnitType::kilowatt
  };
  // The Kelvin sign is canonically equivalent to K, so its text matches KEY; the fullwidth K is
  // only compatibility equivalent and K with a combining acute is a different character, so both
  // stay unknown.
  const Case kelvin[] = {
      {"KELVIN SIGN for K", "\u212A" "EY", true},
      {"fullwidth K: compatibility only", "\uFF2B" "EY", false},
      {"K with a combining acute: another letter", "K\u0301" "EY", false},
      {"lower case", "key", false},
  };
  for (const Case& c : kelvin) {
    SCOPED_TRACE(c.name);
    const ModelAccessType v(c.raw);
    EXPECT_EQ(v.isUnknown(), !c.known);
    // A matched text reports the schema's spelling rather than the input; an unmatched one keeps
    // its input bytes.
    EXPECT_EQ(v.rawValue(), c.known ? std::string("KEY") : c.raw);  // an unknown_ text is kept, not normalized
  }
  // The same equivalence holds for another enum and a longer word.
  EXPECT_EQ(UnitType("\u212A" "ILOWATT"), UnitType(UnitType::kilowatt));
  // fromJSON applies the same matching as the string constructor.
  EXPECT_EQ(ModelAccessType::fromJSON(nlohmann::json("\u212A" "EYLESS")), ModelAccessType(ModelAccessType::keyless));

  struct Pair {
    const char* name;
    std::string a, b;
    bool equal;
  };
  // Pairs of unknown_ texts: equivalent pairs must compare equal both ways and hash alike, while
  // compatibility and case differences must stay unequal.
  const Pair pairs[] = {
      {"decomposed and precomposed E acute", "CAFE\u0301", "CAF\u00C9", true},
      {"combining marks in either order", "A\u0323\u0302", "A\u0302\u0323", true},
      {"ANGSTROM SIGN and A with ring", "\u212B", "\u00C5", true},
      {"KELVIN SIGN and K", "\u212A" "EY", "KEY", true},
      {"ligature and its letters: compatibility only", "\uFB01", "fi", false},
      {"letter case", "\u00E9", "\u00C9", false},
  };
  for (const Pair& p : pairs) {
    SCOPED_TRACE(p.name);
    const DeviceType a = DeviceType::unknown_(p.a), b = DeviceType::unknown_(p.b);
    // Both orders are checked, so equality must be symmetric.
    EXPECT_EQ(a == b, p.equal);
    EXPECT_EQ(b == a, p.equal);
    if (p.equal) {
      // Hashes are compared only for equal pairs; unequal pairs may share a hash.
      EXPECT_EQ(std::hash<DeviceType>{}(a), std::hash<DeviceType>{}(b));
    }
    // The comparison never rewrites the stored text: each value reports exactly the bytes it was
    // given.
    EXPECT_EQ(a.rawValue(), p.a);
    EXPECT_EQ(b.rawValue(), p.b);
  }

  // An unknown_ text equivalent to a raw value is still not that case, and hashes as it does.
  const ModelAccessType carried = ModelAccessType::unknown_("\u212A" "EY");
  // Carries a text equivalent to KEY yet is not the key case; it must still hash like the known
  // key value.
  EXPECT_NE(carried, ModelAccessType(ModelAccessType::key));
  EXPECT_EQ(std::hash<ModelAccessType>{}(carried), std::hash<ModelAccessType>{}(ModelAccessType(ModelAccessType::key)));
  // Parsing that same text gives the known case, as with the DeviceStatus carry above.
  EXPECT_EQ(ModelAccessType(carried.rawValue()), ModelAccessType(ModelAccessType::key));
}

// A text that is not valid UTF-8 has no normal form: it is unknown_, compares and hashes as its bytes,
// and never matches a valid text.
TEST(SchemaEnumTable, InvalidUtf8IsComparedByItsBytes) {
  // Five byte strings that are not valid UTF-8; the last is built with an explicit length so its
  // zero byte is kept instead of ending the literal.
  const std::string invalid[] = {"\xFF", "KEY\xC3", "\xC0\xAF", "\xED\xA0\x80", std::string("K\0\xFF", 3)};
  for (const std::string& raw : invalid) {
    // PrintToString escapes the bytes, so the trace stays readable for non-printable input.
    SCOPED_TRACE(::testing::PrintToString(raw));
    const ModelAccessType v(raw);
    EXPECT_TRUE(v.isUnknown());
    EXPECT_EQ(v.rawValue(), raw);
    // A constructed invalid text and an explicit unknown_ of the same bytes must be equal and hash
    // alike.
    EXPECT_EQ(v, ModelAccessType::unknown_(raw));
    EXPECT_EQ(std::hash<ModelAccessType>{}(v), std::hash<ModelAccessType>{}(ModelAccessType::unknown_(raw)));
    // An invalid text never equals a valid one, whether plain ASCII or a precomposed letter.
    EXPECT_NE(v, ModelAccessType::unknown_("KEY"));
    EXPECT_NE(ModelAccessType::unknown_("\u00E9"), v);
  }
  // Two invalid texts differing in one byte are different values.
  EXPECT_NE(ModelAccessType::unknown_("\xFF"), ModelAccessType::unknown_("\xFE"));
}

TEST(SchemaEnumTable, JsonFormIsTheRawString) {
  EXPECT_EQ(nlohmann::json(FenceType(FenceType::polygon)), nlohmann::json("POLYGON"));
  // Serialises to the text it was built from, whether or not that text names a case.
  EXPECT_EQ(nlohmann::json(VehicleLogType("live")), nlohmann::json("live"));
  EXPECT_EQ(nlohmann::json(PaymentService(PaymentService::cashfree)), nlohmann::json("CASHFREE"));
  // fromJSON returns an optional; a JSON string always decodes, known or not.
  const auto decoded = DeviceType::fromJSON(nlohmann::json("TBIT"));
  ASSERT_TRUE(decoded.has_value());
  EXPECT_EQ(*decoded, DeviceType(DeviceType::tbit));
  const auto unknown = RideStatus::fromJSON(nlohmann::json("FINISHED"));
  ASSERT_TRUE(unknown.has_value());
  EXPECT_EQ(unknown->rawValue(), "FINISHED");
  // A JSON integer reads as its decimal text, never as the case at that position.
  const auto fromInteger = RideStatus::fromJSON(nlohmann::json(3));
  ASSERT_TRUE(fromInteger.has_value());
  EXPECT_EQ(*fromInteger, RideStatus::unknown_("3"));
  EXPECT_NE(*fromInteger, RideStatus(RideStatus::completed));
  // EXPECT_EQ compares the optional result directly with a plain value.
  EXPECT_EQ(KYCStatus::fromJSON(nlohmann::json(7)), KYCStatus::unknown_("7"));
  // A non-integer number, null and an object yield no value at all.
  EXPECT_FALSE(KYCStatus::fromJSON(nlohmann::json(0.5)).has_value());
  EXPECT_FALSE(RideStatus::fromJSON(nlohmann::json(nullptr)).has_value());
  EXPECT_FALSE(RideStatus::fromJSON(nlohmann::json::object()).has_value());
}

}  // namespace
}  // namespace mobrix::graphql
