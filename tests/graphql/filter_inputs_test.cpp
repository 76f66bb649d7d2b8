// Where-filters end to end: one filter per kind of field (text, ordered Int / Float / time, flag,
// choice, to-one and to-many relations, combinators) built, read back and sent, and the rental
// search input that carries a vehicle filter.
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "mobrix/graphql/inputs/arguments/InputGetRentalVehicles.hpp"
#include "mobrix/graphql/inputs/filters/BuyerWhereInput.hpp"
#include "mobrix/graphql/inputs/filters/ComponentWhereInput.hpp"
#include "mobrix/graphql/inputs/filters/DeviceWhereInput.hpp"
#include "mobrix/graphql/inputs/filters/FileWhereInput.hpp"
#include "mobrix/graphql/inputs/filters/KYCDocWhereInput.hpp"
#include "mobrix/graphql/inputs/filters/LeaseWhereInput.hpp"
#include "mobrix/graphql/inputs/filters/ModelConfigWhereInput.hpp"
#include "mobrix/graphql/inputs/filters/ProductWhereInput.hpp"
#include "mobrix/graphql/inputs/filters/RideWhereInput.hpp"
#include "mobrix/graphql/inputs/filters/TxNodeWhereInput.hpp"
#include "mobrix/graphql/inputs/filters/UserWhereInput.hpp"
#include "mobrix/graphql/inputs/filters/VehicleWhereInput.hpp"
#include "mobrix/graphql/inputs/filters/WarrantyWhereInput.hpp"
#include "mobrix/graphql/inputs/scalar_filters/ComponentScalarWhereInput.hpp"
#include "mobrix/graphql/inputs/scalar_filters/DeviceScalarWhereInput.hpp"
#include "tests/support/graphql_input_support.hpp"

namespace mobrix::graphql {
namespace {

using json = nlohmann::json;

using testsupport::sent;

// One row of the table below: a label for failure output, a builder that encodes one filter, and
// the JSON text that the encoding must equal. build is a plain function pointer, so every lambda
// in the table must capture nothing.
struct SentCase {
  const char* kind;
  json (*build)();
  // This text is parsed only when its row is checked, so a malformed literal throws inside the
  // loop. Key order in it does not matter, because nlohmann::json objects compare by key and
  // value.
  const char* expected;  // by hand
};

// A wire key is the field stem, then an underscore, then the operator suffix, and the stem keeps
// its own spelling: "uid" goes out as "UID", "idTokenNot" as "id_token_not", and "endOdo" stays in
// camel case. Only keys that were given appear. An empty list still counts as given and goes out
// as [].
TEST(FilterInputs, EachKindOfFieldIsSentUnderItsKey) {
  const SentCase cases[] = {
      {"text", [] { return sent(DeviceWhereInput({.deviceId = "860123", .pinNotStartsWith = "0"})); },
       R"({"deviceId": "860123", "pin_not_starts_with": "0"})"},
      {"text, stem in capitals",
       [] { return sent(ComponentWhereInput({.uid = "C-1", .uidNotIn = std::vector<std::string>{"a", "b"}})); },
       R"({"UID": "C-1", "UID_not_in": ["a", "b"]})"},
      {"text, stem with an underscore", [] { return sent(UserWhereInput({.idTokenNot = "t", .idNot = "u"})); },
       R"({"id_token_not": "t", "id_not": "u"})"},
      {"ordered Int", [] { return sent(ProductWhereInput({.quantityIn = std::vector<std::int64_t>{}, .quantityGte = 10})); },
       R"({"quantity_in": [], "quantity_gte": 10})"},
      {"ordered Float",
       [] { return sent(RideWhereInput({.endOdoIn = std::vector<double>{1.5, 2.25}, .distanceLt = 12.5})); },
       R"({"endOdo_in": [1.5, 2.25], "distance_lt": 12.5})"},
      {"ordered time", [] { return sent(BuyerWhereInput({.dateOfBirthGte = "1990-01-01T00:00:00.000Z"})); },
       R"({"dateOfBirth_gte": "1990-01-01T00:00:00.000Z"})"},
      {"ordered time, not a date", [] { return sent(BuyerWhereInput({.createdAtIn = std::vector<std::string>{"soon"}})); },
       R"({"createdAt_in": ["soon"]})"},
      {"text that reads as a number", [] { return sent(VehicleWhereInput({.lastMarkedLatitudeGt = "12.97"})); },
       R"({"lastMarkedLatitude_gt": "12.97"})"},
      {"flag", [] { return sent(VehicleWhereInput({.isHealthy = false})); }, R"({"isHealthy": false})"},
      {"flag, null", [] { return sent(ModelConfigWhereInput({.hillAssistStatus = nullptr})); },
       R"({"hillAssistStatus": null})"},
      {"choice", [] { return sent(VehicleWhereInput({.status = VehicleStatus::sold})); }, R"({"status": "SOLD"})"},
      {"choice, empty list", [] { return sent(VehicleWhereInput({.statusIn = std::vector<VehicleStatus>{}})); },
       R"({"status_in": []})"},
      {"choice, unknown value sent as its text",
       [] {
         // A choice list may mix known cases with unknown_ values. Each element is sent as its
         // text, in list order, so ["SOLD", "ACTIVE"] comes back even though "ACTIVE" has no case
         // of its own.
         return sent(VehicleWhereInput(
             {.statusIn = std::vector<VehicleStatus>{VehicleStatus::sold, VehicleStatus::unknown_("ACTIVE")}}));
       },
       R"({"status_in": ["SOLD", "ACTIVE"]})"},
      {"choice, list order kept",
       [] { return sent(RideWhereInput({.rideStatusIn = std::vector<RideStatus>{RideStatus::booked, RideStatus::paused}})); },
       R"({"rideStatus_in": ["BOOKED", "PAUSED"]})"},
      {"to-one", [] { return sent(VehicleWhereInput({.owner = UserWhereInput({.id = "u-1"})})); },
       R"({"owner": {"id": "u-1"}})"},
      {"to-one, nothing given inside", [] { return sent(VehicleWhereInput({.txInfo = TxNodeWhereInput()})); },
       R"({"txInfo": {}})"},
      {"to-one, null", [] { return sent(RideWhereInput({.rider = nullptr})); }, R"({"rider": null})"},
      {"to-many holds one filter",
       [] { return sent(VehicleWhereInput({.componentsSome = ComponentWhereInput({.notes = "x"})})); },
       R"({"components_some": {"notes": "x"}})"},
      {"combinators, two filters",
       [] {
         // AND holds filters of the same type. Each element is encoded as its own object, so two
         // one-field filters become a two-element array and are not merged into one object.
         return sent(VehicleWhereInput(
             {.and_ = std::vector<VehicleWhereInput>{VehicleWhereInput({.vin = "A"}), VehicleWhereInput({.modelTag = "B"})}}));
       },
       R"({"AND": [{"vin": "A"}, {"modelTag": "B"}]})"},
      {"combinators, empty list", [] { return sent(ModelConfigWhereInput({.and_ = std::vector<ModelConfigWhereInput>{}})); },
       R"({"AND": []})"},
      {"explicit null", [] { return sent(VehicleWhereInput({.vinNot = nullptr})); }, R"({"vin_not": null})"},
      {"three levels across two types",
       [] {
         // The nesting goes Buyer, TxNode and Buyer again, so encoding recurses through to-one
         // relations across types and back. Only the single leaf given at the third level is sent.
         return sent(BuyerWhereInput({.txInfo = TxNodeWhereInput({.buyer = BuyerWhereInput({.email = "a@b.example"})})}));
       },
       R"({"txInfo": {"buyer": {"email": "a@b.example"}}})"},
      {"scalar filter, choice list",
       [] { return sent(DeviceScalarWhereInput({.typeIn = std::vector<DeviceType>{DeviceType::tbit, DeviceType::iconcox}})); },
       R"({"type_in": ["TBIT", "ICONCOX"]})"},
  };
  // Every case runs even after a failure, because EXPECT_EQ does not stop the loop.
  for (const SentCase& c : cases) {
    // Tags any failure with the row's kind, since all rows share one comparison line.
    SCOPED_TRACE(c.kind);
    // json equality treats 10 and 10.0 as the same value, so this loop cannot catch a number sent
    // with the wrong kind. The next test checks the kind separately.
    EXPECT_EQ(c.build(), json::parse(c.expected));
  }
}

// json compares numbers by value across kinds; the wire must carry the kind of the field.
TEST(FilterInputs, NumbersKeepTheirKindAndTimesStayText) {
  // quantity is an Int field, so 10 must go out as an integer and not as 10.0.
  const json product = sent(ProductWhereInput({.quantityGte = 10}));
  EXPECT_TRUE(product.at("quantity_gte").is_number_integer());
  // 100.0 and 3.0 have no fractional part, so a comparison by value could not tell them from
  // integers. These checks require the float kind for both.
  const json ride = sent(RideWhereInput({.startOdoGte = 100.0, .distanceLt = 3.0}));
  EXPECT_TRUE(ride.at("startOdo_gte").is_number_float());
  EXPECT_TRUE(ride.at("distance_lt").is_number_float());
  // baseExpiry is a time field given as text and must stay a string, while extendedMonths beside
  // it is an Int.
  const json warranty = sent(WarrantyWhereInput({.baseExpiryLte = "2030-01-01", .extendedMonthsLt = 6}));
  EXPECT_TRUE(warranty.at("baseExpiry_lte").is_string());
  EXPECT_TRUE(warranty.at("extendedMonths_lt").is_number_integer());
}

// Picks out std::vector so that sameValue can route lists through encoding. Any other type falls
// to this false base.
template <class T>
struct IsList : std::false_type {};
// Matches a vector of any element type.
template <class U>
struct IsList<std::vector<U>> : std::true_type {};

// Lists and input objects compare by what they send (a vector's == would ask its elements for one).
template <class T>
bool sameValue(const T& a, const T& b) {
  // A value that is not a list and has an == that compiles, such as a string, number or flag, is
  // compared directly. Lists, and any type without a usable ==, go through encoding instead.
  if constexpr (!IsList<T>::value && requires { a == b; }) {
    return a == b;
  } else {
    // Both sides are encoded the same way, so two values count as equal exactly when they would
    // put the same JSON on the wire.
    const Response<json> ja = inputValueToJSON(a);
    const Response<json> jb = inputValueToJSON(b);
    // If either encoding fails, the values count as unequal, and the empty result is never
    // dereferenced.
    return ja.value() && jb.value() && *ja.value() == *jb.value();
  }
}

// Every getter returns the state the setter stored, null included, on the where-filters of every
// area and on the scalar filters; not given keeps the key without value and leaves it unsent.
template <class F, class T>
void expectStatesReadBack(const char* what, void (F::*set)(Field<T>), Field<T> (F::*get)() const,
                          std::string_view key, T value) {
  // Names the field kind in failures, since this helper runs many times within one test.
  SCOPED_TRACE(what);
  // A default-constructed filter holds every key with no value, so the setter call below gives the
  // only field.
  F filter;
  (filter.*set)(Field<T>(value));
  // ASSERT stops the helper here on failure, so the dereference on the next line never touches a
  // field without a value.
  ASSERT_TRUE((filter.*get)().hasValue());
  EXPECT_TRUE(sameValue(*(filter.*get)(), value));
  // Holding a value means being sent, even when that value encodes as {} or [].
  EXPECT_TRUE(sent(filter).contains(key));

  (filter.*set)(nullptr);
  // Null is a state of its own: hasValue is false, yet the key is still sent.
  EXPECT_TRUE((filter.*get)().isNull());
  // Exactly one key is sent, with JSON null, because every other key of the filter is still not
  // given.
  EXPECT_EQ(sent(filter), (json{{key, nullptr}}));

  (filter.*set)(Field<T>());
  // Setting an empty Field withdraws the field without erasing its key.
  EXPECT_TRUE((filter.*get)().isNotGiven());
  ASSERT_TRUE(filter.graphQLMap.contains(key));
  EXPECT_FALSE(filter.graphQLMap.find(key)->second.hasValue());
  EXPECT_EQ(sent(filter), json::object());
  // The map still has one entry per generated key, so none of the three steps added or removed a
  // key.
  EXPECT_EQ(filter.graphQLMap.size(), testsupport::inputKeys<F>().size());
}

// Each call runs a value, null and not given through one setter/getter pair. The rows cover text,
// Int, Float, flag, choice, relation, to-many, combinator and list fields across several filter
// types, including two scalar filters.
TEST(FilterInputs, GettersReturnWhatWasStored) {
  expectStatesReadBack("text", &VehicleWhereInput::setVin, &VehicleWhereInput::vin, "vin", std::string("VIN-1"));
  expectStatesReadBack("ordered Int", &ProductWhereInput::setQuantityGte, &ProductWhereInput::quantityGte,
                       "quantity_gte", std::int64_t{5});
  expectStatesReadBack("ordered Float", &RideWhereInput::setDistanceLt, &RideWhereInput::distanceLt, "distance_lt",
                       2.5);
  expectStatesReadBack("flag", &VehicleWhereInput::setIsHealthy, &VehicleWhereInput::isHealthy, "isHealthy", false);
  // An unknown_ choice must read back as the same unknown value, not as a known case and not as
  // not given.
  expectStatesReadBack("choice, unknown value", &VehicleWhereInput::setStatus, &VehicleWhereInput::status, "status",
                       VehicleStatus::unknown_("RETIRED"));
  expectStatesReadBack("choice list", &VehicleWhereInput::setStatusIn, &VehicleWhereInput::statusIn, "status_in",
                       std::vector<VehicleStatus>{VehicleStatus::rental});
  expectStatesReadBack("to-one", &VehicleWhereInput::setOwner, &VehicleWhereInput::owner, "owner",
                       UserWhereInput({.id = "u-1"}));
  // An empty RideWhereInput still counts as a value: it encodes as {} and rides_none is sent.
  expectStatesReadBack("to-many", &VehicleWhereInput::setRidesNone, &VehicleWhereInput::ridesNone, "rides_none",
                       RideWhereInput());
  // The second element sends {}, so the list read back must keep both elements in order: [{"vin":
  // "A"}, {}].
  expectStatesReadBack("combinator", &VehicleWhereInput::setAnd, &VehicleWhereInput::and_, "AND",
                       std::vector<VehicleWhereInput>{VehicleWhereInput({.vin = "A"}), VehicleWhereInput()});
  expectStatesReadBack("relation of a KYC filter", &KYCDocWhereInput::setFile, &KYCDocWhereInput::file, "file",
                       FileWhereInput({.name = "licence.png"}));
  expectStatesReadBack("choice of a lease filter", &LeaseWhereInput::setStatus, &LeaseWhereInput::status, "status",
                       LeaseStatus(LeaseStatus::terminatedFailedPayment));
  expectStatesReadBack("ordered Int of a warranty filter", &WarrantyWhereInput::setExtendedMonths,
                       &WarrantyWhereInput::extendedMonths, "extendedMonths", std::int64_t{12});
  // An empty list is a value. It is neither null nor not given.
  expectStatesReadBack("scalar filter list", &DeviceScalarWhereInput::setDeviceIdIn,
                       &DeviceScalarWhereInput::deviceIdIn, "deviceId_in", std::vector<std::string>{});
  // The setter and getter are spelled Uid and uid, while the wire key is "UID".
  expectStatesReadBack("scalar filter, stem in capitals", &ComponentScalarWhereInput::setUid,
                       &ComponentScalarWhereInput::uid, "UID", std::string("C-7"));
}

// Writing graphQLMap directly bypasses the typed setter. The getter then finds no DeviceStatus,
// while encoding sends the entry exactly as it is stored.
TEST(FilterInputs, AMapEditedByHandReadsNotGivenButIsSentAsItStands) {
  DeviceWhereInput device({.status = DeviceStatus::activated});
  // Stores plain text under "status", where the setter would store a DeviceStatus.
  device.graphQLMap["status"] = InputEntry::value(std::string("ACTIVATED"));
  // Plain text is not read back as a DeviceStatus, so the getter reports not given.
  EXPECT_TRUE(device.status().isNotGiven());
  // Encoding does not check the entry against the field's type, so the text goes out unchanged.
  EXPECT_EQ(sent(device), json::parse(R"({"status": "ACTIVATED"})"));

  device.graphQLMap.erase("status");
  // A missing key also reads as not given.
  EXPECT_TRUE(device.status().isNotGiven());
  // modifyStatus stores the field back after the callback, so even a callback that does nothing
  // restores the erased key, without a value.
  device.modifyStatus([](Field<DeviceStatus>&) {});
  ASSERT_TRUE(device.graphQLMap.contains("status"));
  EXPECT_FALSE(device.graphQLMap.at("status").hasValue());
  // The restored key has no value, so it is not sent.
  EXPECT_EQ(sent(device), json::object());
}

// A copy must keep its own nested owner filter. Editing the original's owner in place must leave
// the copy's owner as it was.
TEST(FilterInputs, ACopyNeverSeesChangesToTheOriginal) {
  VehicleWhereInput original({.owner = UserWhereInput({.id = "u-1"})});
  const VehicleWhereInput copy = original;
  // modifyOwner passes the stored field by reference, and -> reaches into the nested
  // UserWhereInput to change its id in place.
  original.modifyOwner([](Field<UserWhereInput>& owner) { owner->setId(std::string("u-2")); });
  EXPECT_EQ(sent(original), json::parse(R"({"owner": {"id": "u-2"}})"));
  // The copy still sends the id it had when it was copied.
  EXPECT_EQ(sent(copy), json::parse(R"({"owner": {"id": "u-1"}})"));
}

// The rental search has six keys: an optional vehicle filter, a package text and four map edges.
// Only the keys that were given are sent.
TEST(RentalVehicleSearch, SendsTheGivenEdgesAndTheVehicleFilter) {
  const auto keys = testsupport::inputKeys<InputGetRentalVehicles>();
  // inputKeys returns the keys in declaration order, and this exact sequence is required.
  EXPECT_EQ(std::vector<std::string_view>(keys.begin(), keys.end()),
            (std::vector<std::string_view>{"vehicle", "package", "latitudeTop", "latitudeBottom", "longitudeLeft",
                                           "longitudeRight"}));
  // With nothing given, the search sends {}.
  EXPECT_EQ(sent(InputGetRentalVehicles()), json::object());
  // Two edges are given and two are sent. The other two edges stay off the wire.
  EXPECT_EQ(sent(InputGetRentalVehicles({.latitudeTop = 12.9, .longitudeRight = 77.6})),
            json::parse(R"({"latitudeTop": 12.9, "longitudeRight": 77.6})"));
  // A null edge goes out as JSON null, unlike an edge that is not given.
  EXPECT_EQ(sent(InputGetRentalVehicles({.latitudeBottom = nullptr})), json::parse(R"({"latitudeBottom": null})"));
  const InputGetRentalVehicles search(
      {.vehicle = VehicleWhereInput({.rentalStatus = RentalStatus::available, .isDeliverable = true}),
       .package = "com.example.rides"});
  // The vehicle filter is sent nested under "vehicle", with its choice field as the text
  // "AVAILABLE".
  EXPECT_EQ(sent(search),
            json::parse(R"({"vehicle": {"rentalStatus": "AVAILABLE", "isDeliverable": true}, "package": "com.example.rides"})"));
  // ASSERT guards the -> on the next line.
  ASSERT_TRUE(search.vehicle().hasValue());
  // The nested filter reads back through its own typed getter, so the choice survives being stored
  // inside the outer input.
  EXPECT_EQ(search.vehicle()->rentalStatus(), Field<RentalStatus>(RentalStatus::available));
}

}  // namespace
}  // namespace mobrix::graphql
