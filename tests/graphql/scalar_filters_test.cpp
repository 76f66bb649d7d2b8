// Each scalar filter is its entity's where-filter without the relation keys: the generated key lists
// of the two types are compared, with the relation keys copied by hand from the backend's schema
// description.
#include <algorithm>
#include <initializer_list>
#include <iterator>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "mobrix/graphql/inputs/filters/ApplicationWhereInput.hpp"
#include "mobrix/graphql/inputs/filters/CompanyWhereInput.hpp"
#include "mobrix/graphql/inputs/filters/ComponentWhereInput.hpp"
#include "mobrix/graphql/inputs/filters/DeviceWhereInput.hpp"
#include "mobrix/graphql/inputs/filters/EmiInfoWhereInput.hpp"
#include "mobrix/graphql/inputs/filters/KYCAssociationDocStatusWhereInput.hpp"
#include "mobrix/graphql/inputs/filters/KYCAssociationWhereInput.hpp"
#include "mobrix/graphql/inputs/filters/KYCDocWhereInput.hpp"
#include "mobrix/graphql/inputs/filters/ModelWhereInput.hpp"
#include "mobrix/graphql/inputs/filters/PassbookTxWhereInput.hpp"
#include "mobrix/graphql/inputs/filters/PriceInfoWhereInput.hpp"
#include "mobrix/graphql/inputs/filters/ProductSpecWhereInput.hpp"
#include "mobrix/graphql/inputs/filters/ProductWhereInput.hpp"
#include "mobrix/graphql/inputs/filters/RideWhereInput.hpp"
#include "mobrix/graphql/inputs/filters/TaxDiscountWhereInput.hpp"
#include "mobrix/graphql/inputs/filters/TxNodeWhereInput.hpp"
#include "mobrix/graphql/inputs/filters/UserWhereInput.hpp"
#include "mobrix/graphql/inputs/filters/VehicleGroupWhereInput.hpp"
#include "mobrix/graphql/inputs/filters/VehicleWhereInput.hpp"
#include "mobrix/graphql/inputs/filters/VertexWhereInput.hpp"
#include "mobrix/graphql/inputs/filters/pauseActivityWhereInput.hpp"
#include "mobrix/graphql/inputs/scalar_filters/ApplicationScalarWhereInput.hpp"
#include "mobrix/graphql/inputs/scalar_filters/CompanyScalarWhereInput.hpp"
#include "mobrix/graphql/inputs/scalar_filters/ComponentScalarWhereInput.hpp"
#include "mobrix/graphql/inputs/scalar_filters/DeviceScalarWhereInput.hpp"
#include "mobrix/graphql/inputs/scalar_filters/EmiInfoScalarWhereInput.hpp"
#include "mobrix/graphql/inputs/scalar_filters/KYCAssociationDocStatusScalarWhereInput.hpp"
#include "mobrix/graphql/inputs/scalar_filters/KYCAssociationScalarWhereInput.hpp"
#include "mobrix/graphql/inputs/scalar_filters/KYCDocScalarWhereInput.hpp"
#include "mobrix/graphql/inputs/scalar_filters/ModelScalarWhereInput.hpp"
#include "mobrix/graphql/inputs/scalar_filters/PassbookTxScalarWhereInput.hpp"
#include "mobrix/graphql/inputs/scalar_filters/PriceInfoScalarWhereInput.hpp"
#include "mobrix/graphql/inputs/scalar_filters/ProductScalarWhereInput.hpp"
#include "mobrix/graphql/inputs/scalar_filters/ProductSpecScalarWhereInput.hpp"
#include "mobrix/graphql/inputs/scalar_filters/RideScalarWhereInput.hpp"
#include "mobrix/graphql/inputs/scalar_filters/TaxDiscountScalarWhereInput.hpp"
#include "mobrix/graphql/inputs/scalar_filters/TxNodeScalarWhereInput.hpp"
#include "mobrix/graphql/inputs/scalar_filters/UserScalarWhereInput.hpp"
#include "mobrix/graphql/inputs/scalar_filters/VehicleGroupScalarWhereInput.hpp"
#include "mobrix/graphql/inputs/scalar_filters/VehicleScalarWhereInput.hpp"
#include "mobrix/graphql/inputs/scalar_filters/VertexScalarWhereInput.hpp"
#include "mobrix/graphql/inputs/scalar_filters/pauseActivityScalarWhereInput.hpp"
#include "tests/support/graphql_input_support.hpp"

namespace mobrix::graphql {
namespace {

using json = nlohmann::json;
using Keys = std::vector<std::string>;

// The three keys of a to-many relation.
Keys many(const std::string& f) { return {f + "_every", f + "_some", f + "_none"}; }

// Concatenates the lists in the order given, keeping duplicates; for example
// join({many("vehicles"), {"company"}}) gives vehicles_every, vehicles_some, vehicles_none,
// company, and that order must match the where-filter's own key order for the check below.
Keys join(std::initializer_list<Keys> parts) {
  Keys all;
  for (const Keys& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// One where/scalar pair: the scalar type's name for failure traces, both generated key lists, and
// the relation keys that the where-filter has and the scalar filter must lack.
struct ScalarRow {
  std::string_view scalar;
  std::vector<std::string_view> whereKeys;   // generated
  std::vector<std::string_view> scalarKeys;  // generated
  Keys relations;                                // by hand
};

// Builds a row from the two input types; the trace name comes from the scalar type, and the
// hand-written relation list is moved into the row.
template <class Where, class Scalar>
ScalarRow pair(Keys relations) {
  return {Scalar::graphQLTypeName, testsupport::inputKeys<Where>(), testsupport::inputKeys<Scalar>(),
          std::move(relations)};
}

// Each pair gets two checks: every hand-listed relation key appears in the where-filter once and
// in the listed order, and the scalar keys are exactly the where keys with those removed, order
// kept.
TEST(ScalarFilters, EachIsItsWhereFilterWithoutTheRelationKeys) {
  // A row with an empty relation list asserts that the scalar filter has the same keys as the
  // where-filter, in the same order.
  const ScalarRow rows[] = {
      pair<DeviceWhereInput, DeviceScalarWhereInput>({"vehicle"}),
      pair<VehicleGroupWhereInput, VehicleGroupScalarWhereInput>(join({many("vehicles"), {"company"}})),
      pair<UserWhereInput, UserScalarWhereInput>(join({many("addresses"), {"txInfo", "firebase", "company"},
                                                       many("rentalCompanies"), many("apps"), many("vehiclesDriven"),
                                                       {"kyc", "wallet"}})),
      pair<CompanyWhereInput, CompanyScalarWhereInput>(
          join({{"txInfo", "companyLogo"}, many("users"), many("models"), many("components"), many("inventory"),
                many("vehicles"), many("distributors"), many("dealers"), many("oems"), many("suppliers"), many("apps"),
                many("rentalUsers")})),
      pair<TxNodeWhereInput, TxNodeScalarWhereInput>(join({{"company", "component", "user", "buyer", "vehicle"},
                                                           many("assets"), {"owner"}, many("pricing"),
                                                           many("pricingSchemes")})),
      pair<RideWhereInput, RideScalarWhereInput>(join({{"rider", "vehicle"}, many("pauseActivities"), {"invoice"}})),
      pair<pauseActivityWhereInput, pauseActivityScalarWhereInput>({}),
      pair<VertexWhereInput, VertexScalarWhereInput>({}),
      pair<VehicleWhereInput, VehicleScalarWhereInput>(
          join({{"txInfo", "model", "dealer", "distributor", "oem", "company"}, many("components"), many("specs"),
                {"buyer", "owner", "device", "peripheral"}, many("rides"),
                {"currentRide", "warranty", "invoice", "fence", "config", "metrics"}})),
      pair<ModelWhereInput, ModelScalarWhereInput>(join({{"company", "imageFile"}, many("components"), many("specs"),
                                                         {"config"}, many("price"), many("vehicles")})),
      pair<ApplicationWhereInput, ApplicationScalarWhereInput>(join({many("users"), {"paymentDetails"}})),
      pair<KYCDocWhereInput, KYCDocScalarWhereInput>({"file"}),
      pair<KYCAssociationDocStatusWhereInput, KYCAssociationDocStatusScalarWhereInput>({"document"}),
      pair<KYCAssociationWhereInput, KYCAssociationScalarWhereInput>(
          join({{"company"}, many("documentStatus"), {"kyc"}})),
      pair<PriceInfoWhereInput, PriceInfoScalarWhereInput>(
          join({many("discounts"), many("taxes"), many("emi"), {"publisher", "paymentMeta"}})),
      pair<TaxDiscountWhereInput, TaxDiscountScalarWhereInput>({}),
      pair<EmiInfoWhereInput, EmiInfoScalarWhereInput>({}),
      pair<PassbookTxWhereInput, PassbookTxScalarWhereInput>({"invoice"}),
      pair<ProductWhereInput, ProductScalarWhereInput>(
          join({many("specs"), {"image"}, many("inventory"), {"company"}})),
      pair<ProductSpecWhereInput, ProductSpecScalarWhereInput>({}),
      pair<ComponentWhereInput, ComponentScalarWhereInput>(
          join({{"txInfo", "prototype"}, many("specs"), {"owner", "vehicle", "warranty"}})),
  };
  for (const ScalarRow& r : rows) {
    // Tags every failure inside this iteration with the scalar type's name, since one test covers
    // all rows.
    SCOPED_TRACE(r.scalar);
    // The generated lists hold string views; copying them into owned strings gives vectors of the
    // same type as relations, so EXPECT_EQ can compare them directly.
    const Keys where(r.whereKeys.begin(), r.whereKeys.end());
    const Keys scalar(r.scalarKeys.begin(), r.scalarKeys.end());
    // The relation keys are the where-filter's, in its order: the subtraction below removes each.
    Keys relationsInWhere;
    // Keeps, in where order, each where key that is on the hand list; a misspelled or absent
    // relation therefore drops out, and a key repeated in the where list would appear twice.
    std::copy_if(where.begin(), where.end(), std::back_inserter(relationsInWhere), [&](const std::string& k) {
      return std::find(r.relations.begin(), r.relations.end(), k) != r.relations.end();
    });
    // Fails if a listed relation is missing from the where-filter, listed in another order than
    // the generated one, or repeated; for DeviceWhereInput it expects exactly {"vehicle"}.
    EXPECT_EQ(relationsInWhere, r.relations);
    Keys withoutRelations;
    // The complement of the filter above: every where key not on the hand list, in where order.
    std::copy_if(where.begin(), where.end(), std::back_inserter(withoutRelations), [&](const std::string& k) {
      return std::find(r.relations.begin(), r.relations.end(), k) == r.relations.end();
    });
    // Order matters as well as membership, so a scalar filter with the right keys in a shuffled
    // order fails here.
    EXPECT_EQ(scalar, withoutRelations);
  }
}

// Where both filters have the same keys, the same values are sent the same way.
TEST(ScalarFilters, SameValuesSendTheSameObjectAsTheWhereFilter) {
  // Both inputs set the same three fields; every other field is left unset.
  const ProductSpecWhereInput where({.key = "voltage", .required = true, .fixedNot = false});
  const ProductSpecScalarWhereInput scalar({.key = "voltage", .required = true, .fixedNot = false});
  // The serialised objects of the two types must be identical, not merely share a key set.
  EXPECT_EQ(*where.toJSON().value(), *scalar.toJSON().value());
  // The field fixedNot goes out as fixed_not, and an explicit false is sent rather than dropped.
  EXPECT_EQ(*scalar.toJSON().value(), json::parse(R"({"key": "voltage", "required": true, "fixed_not": false})"));

  // Combines a list of enum values with a nested scalar filter inside or_.
  const ComponentScalarWhereInput component(
      {.uid = "U-1", .statusNotIn = std::vector<ComponentStatus>{ComponentStatus::discarded, ComponentStatus::deleted},
       .or_ = std::vector<ComponentScalarWhereInput>{ComponentScalarWhereInput({.notes = "n"})}});
  // Shows the wire names UID, status_not_in and OR, enum values sent as their raw strings, unset
  // fields omitted at both levels, and the nested filter serialised as an object of its own.
  EXPECT_EQ(*component.toJSON().value(),
            json::parse(R"({"UID": "U-1", "status_not_in": ["DISCARDED", "DELETED"], "OR": [{"notes": "n"}]})"));
}

}  // namespace
}  // namespace mobrix::graphql
