// The where-filters and scalar filters as the backend defines them: how many keys each has, in which
// order, and that a filter with nothing given holds every key without value and sends {}. Counts,
// first keys, the key before the combinators and one key at a known position are copied by hand
// from the backend's schema description.
#include <cstddef>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "mobrix/graphql/inputs/filters/ApplicationWhereInput.hpp"
#include "mobrix/graphql/inputs/filters/BankDetailsWhereInput.hpp"
#include "mobrix/graphql/inputs/filters/BuyerWhereInput.hpp"
#include "mobrix/graphql/inputs/filters/CompanyWhereInput.hpp"
#include "mobrix/graphql/inputs/filters/ComponentWhereInput.hpp"
#include "mobrix/graphql/inputs/filters/DeviceWhereInput.hpp"
#include "mobrix/graphql/inputs/filters/EmiInfoWhereInput.hpp"
#include "mobrix/graphql/inputs/filters/FenceWhereInput.hpp"
#include "mobrix/graphql/inputs/filters/FileWhereInput.hpp"
#include "mobrix/graphql/inputs/filters/FirebaseProfileWhereInput.hpp"
#include "mobrix/graphql/inputs/filters/InvoiceWhereInput.hpp"
#include "mobrix/graphql/inputs/filters/KYCAssociationDocStatusWhereInput.hpp"
#include "mobrix/graphql/inputs/filters/KYCAssociationWhereInput.hpp"
#include "mobrix/graphql/inputs/filters/KYCDocWhereInput.hpp"
#include "mobrix/graphql/inputs/filters/KYCWhereInput.hpp"
#include "mobrix/graphql/inputs/filters/LeaseWhereInput.hpp"
#include "mobrix/graphql/inputs/filters/LeaseWhereUniqueInput.hpp"
#include "mobrix/graphql/inputs/filters/ModelConfigWhereInput.hpp"
#include "mobrix/graphql/inputs/filters/ModelWhereInput.hpp"
#include "mobrix/graphql/inputs/filters/PassbookTxWhereInput.hpp"
#include "mobrix/graphql/inputs/filters/PaymentMetaContactInfoWhereInput.hpp"
#include "mobrix/graphql/inputs/filters/PaymentMetaWhereInput.hpp"
#include "mobrix/graphql/inputs/filters/PeripheralWhereInput.hpp"
#include "mobrix/graphql/inputs/filters/PriceInfoWhereInput.hpp"
#include "mobrix/graphql/inputs/filters/ProductSpecWhereInput.hpp"
#include "mobrix/graphql/inputs/filters/ProductWhereInput.hpp"
#include "mobrix/graphql/inputs/filters/RideWhereInput.hpp"
#include "mobrix/graphql/inputs/filters/StakeHolderWhereInput.hpp"
#include "mobrix/graphql/inputs/filters/TaxDiscountWhereInput.hpp"
#include "mobrix/graphql/inputs/filters/TxInfoWhereInput.hpp"
#include "mobrix/graphql/inputs/filters/TxNodeWhereInput.hpp"
#include "mobrix/graphql/inputs/filters/UserWhereInput.hpp"
#include "mobrix/graphql/inputs/filters/VehicleConfigWhereInput.hpp"
#include "mobrix/graphql/inputs/filters/VehicleGroupWhereInput.hpp"
#include "mobrix/graphql/inputs/filters/VehicleMetricsWhereInput.hpp"
#include "mobrix/graphql/inputs/filters/VehicleWhereInput.hpp"
#include "mobrix/graphql/inputs/filters/VertexWhereInput.hpp"
#include "mobrix/graphql/inputs/filters/WalletWhereInput.hpp"
#include "mobrix/graphql/inputs/filters/WarrantyWhereInput.hpp"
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

// One row per filter type. The by-hand columns are copied from the backend's schema, and the
// generated columns come from the type itself. The tests below check each by-hand column against
// what the type generates.
struct FilterRow {
  // Compared with typeName, so a row built with row<F> for the wrong F shows up at once.
  std::string_view name;        // by hand
  // The expected length of keys. The positional checks rely on it, so a wrong count is asserted
  // first.
  std::size_t keyCount;         // by hand
  std::string_view firstKey;    // by hand
  // For VehicleWhereInput this is "updatedAt_gte", found at keys[keyCount - 4], which is keys[122]
  // of 126.
  std::string_view lastField;   // by hand: the key just before "AND", "OR", "NOT"
  // The index into keys is markPosition - 1, so VehicleWhereInput's mark of 46 means keys[45] must
  // be "owner".
  std::size_t markPosition;     // by hand, counted from 1
  std::string_view markKey;     // by hand: the key at markPosition
  std::string_view typeName;    // generated
  // The whole generated key list. It is used for the count, the order, the uniqueness check and
  // the check of the empty map.
  std::vector<std::string_view> keys;  // generated, declaration order
  // Builds a fresh default filter on each call and returns its map, so the check never sees state
  // from another test.
  InputMap (*emptyMap)();
  // Encodes a fresh default filter on each call. The result carries its own success or failure,
  // which the test checks before reading the value.
  Response<json> (*emptyJSON)();
};

// Builds the row for filter type F. The by-hand arguments pass straight through, and F's type name
// and key list are read once, when the table is built. The two lambdas capture nothing, so they
// convert to plain function pointers. That lets rows for different filter types share one element
// type in kFilters, and each call constructs a new F.
template <class F>
FilterRow row(std::string_view name, std::size_t count, std::string_view first, std::string_view lastField,
              std::size_t markPosition, std::string_view markKey) {
  return {name,
          count,
          first,
          lastField,
          markPosition,
          markKey,
          F::graphQLTypeName,
          testsupport::inputKeys<F>(),
          [] { return F().graphQLMap; },
          [] { return F().toJSON(); }};
}

// Rows are grouped by area, and the scalar filters at the end follow the same layout with their
// own counts: VehicleScalarWhereInput has 101 keys against VehicleWhereInput's 126. First keys
// differ ("vin" for vehicles, "address" for users), and a few rows end on a key other than
// updatedAt_gte, such as WarrantyWhereInput on extendedMonths_gte or TxNodeWhereInput on
// pricingSchemes_none, which is why both are given per row.
const FilterRow kFilters[] = {
    // Vehicles, models, products, devices and rides.
    row<VehicleWhereInput>("VehicleWhereInput", 126, "vin", "updatedAt_gte", 46, "owner"),
    row<ModelWhereInput>("ModelWhereInput", 104, "id", "updatedAt_gte", 54, "imageFile"),
    row<ProductWhereInput>("ProductWhereInput", 101, "id", "updatedAt_gte", 54, "image"),
    row<ProductSpecWhereInput>("ProductSpecWhereInput", 93, "id", "updatedAt_gte", 71, "required"),
    row<ComponentWhereInput>("ComponentWhereInput", 73, "id", "updatedAt_gte", 15, "UID"),
    row<BuyerWhereInput>("BuyerWhereInput", 168, "id", "updatedAt_gte", 15, "txInfo"),
    row<DeviceWhereInput>("DeviceWhereInput", 162, "id", "updatedAt_gte", 111, "vehicle"),
    row<PeripheralWhereInput>("PeripheralWhereInput", 37, "id", "updatedAt_gte", 15, "device_every"),
    row<RideWhereInput>("RideWhereInput", 173, "id", "updatedAt_gte", 147, "pauseActivities_every"),
    row<pauseActivityWhereInput>("pauseActivityWhereInput", 33, "id", "pauseEnd_gte", 15, "pauseStart"),
    // Users, companies, files and the transaction graph.
    row<UserWhereInput>("UserWhereInput", 238, "address", "updatedAt_gte", 129, "id"),
    row<VertexWhereInput>("VertexWhereInput", 47, "id", "address_not_ends_with", 15, "latitude"),
    row<TxNodeWhereInput>("TxNodeWhereInput", 36, "id", "pricingSchemes_none", 19, "company"),
    row<CompanyWhereInput>("CompanyWhereInput", 218, "id", "updatedAt_gte", 43, "txInfo"),
    row<FileWhereInput>("FileWhereInput", 94, "id", "updatedAt_gte", 57, "type"),
    // Invoices, pricing and payments.
    row<InvoiceWhereInput>("InvoiceWhereInput", 58, "id", "updatedAt_gte", 29, "asset"),
    row<PriceInfoWhereInput>("PriceInfoWhereInput", 102, "id", "updatedAt_gte", 65, "discounts_every"),
    row<TaxDiscountWhereInput>("TaxDiscountWhereInput", 63, "id", "updatedAt_gte", 15, "percent"),
    row<EmiInfoWhereInput>("EmiInfoWhereInput", 57, "id", "updatedAt_gte", 15, "frequencyInDays"),
    row<PaymentMetaWhereInput>("PaymentMetaWhereInput", 95, "id", "updatedAt_gte", 15, "service"),
    row<PaymentMetaContactInfoWhereInput>("PaymentMetaContactInfoWhereInput", 187, "id", "updatedAt_gte", 57,
                                          "address1"),
    row<BankDetailsWhereInput>("BankDetailsWhereInput", 89, "id", "updatedAt_gte", 15, "bankName"),
    row<PassbookTxWhereInput>("PassbookTxWhereInput", 88, "id", "updatedAt_gte", 47, "invoice"),
    // Fences and configuration.
    row<WarrantyWhereInput>("WarrantyWhereInput", 59, "id", "extendedMonths_gte", 29, "baseExpiry"),
    row<FenceWhereInput>("FenceWhereInput", 78, "id", "updatedAt_gte", 29, "company"),
    row<VehicleGroupWhereInput>("VehicleGroupWhereInput", 55, "id", "updatedAt_gte", 29, "vehicles_every"),
    row<VehicleConfigWhereInput>("VehicleConfigWhereInput", 50, "id", "updatedAt_gte", 15, "vehicle"),
    row<VehicleMetricsWhereInput>("VehicleMetricsWhereInput", 50, "id", "updatedAt_gte", 15, "vehicle"),
    row<ModelConfigWhereInput>("ModelConfigWhereInput", 134, "id", "batteryMaxVoltage_gte", 51, "model"),
    // Applications, profiles, KYC, leases and wallets.
    row<ApplicationWhereInput>("ApplicationWhereInput", 101, "id", "updatedAt_gte", 61, "users_every"),
    row<FirebaseProfileWhereInput>("FirebaseProfileWhereInput", 45, "id", "displayName_not_ends_with", 15, "uid"),
    row<KYCWhereInput>("KYCWhereInput", 43, "id", "updatedAt_gte", 15, "documents_every"),
    row<KYCDocWhereInput>("KYCDocWhereInput", 42, "id", "updatedAt_gte", 15, "file"),
    row<KYCAssociationWhereInput>("KYCAssociationWhereInput", 42, "id", "updatedAt_gte", 15, "company"),
    row<KYCAssociationDocStatusWhereInput>("KYCAssociationDocStatusWhereInput", 38, "id", "updatedAt_gte", 15,
                                           "document"),
    row<WalletWhereInput>("WalletWhereInput", 42, "id", "updatedAt_gte", 15, "user"),
    row<LeaseWhereInput>("LeaseWhereInput", 109, "id", "updatedAt_gte", 15, "asset"),
    row<StakeHolderWhereInput>("StakeHolderWhereInput", 49, "id", "updatedAt_gte", 23, "owner"),
    row<TxInfoWhereInput>("TxInfoWhereInput", 30, "id", "status_not_in", 19, "invoice"),
    // Scalar filters.
    row<DeviceScalarWhereInput>("DeviceScalarWhereInput", 161, "id", "updatedAt_gte", 99, "status"),
    row<VehicleGroupScalarWhereInput>("VehicleGroupScalarWhereInput", 51, "id", "updatedAt_gte", 29, "status"),
    row<UserScalarWhereInput>("UserScalarWhereInput", 221, "address", "updatedAt_gte", 125, "id"),
    row<CompanyScalarWhereInput>("CompanyScalarWhereInput", 183, "id", "updatedAt_gte", 113, "type"),
    row<TxNodeScalarWhereInput>("TxNodeScalarWhereInput", 21, "id", "type_not_in", 15, "type"),
    row<RideScalarWhereInput>("RideScalarWhereInput", 167, "id", "updatedAt_gte", 15, "bookingTime"),
    row<pauseActivityScalarWhereInput>("pauseActivityScalarWhereInput", 33, "id", "pauseEnd_gte", 15, "pauseStart"),
    row<VertexScalarWhereInput>("VertexScalarWhereInput", 47, "id", "address_not_ends_with", 15, "latitude"),
    row<VehicleScalarWhereInput>("VehicleScalarWhereInput", 101, "vin", "updatedAt_gte", 15, "id"),
    row<ModelScalarWhereInput>("ModelScalarWhereInput", 89, "id", "updatedAt_gte", 15, "isActive"),
    row<ApplicationScalarWhereInput>("ApplicationScalarWhereInput", 97, "id", "updatedAt_gte", 57, "type"),
    row<KYCDocScalarWhereInput>("KYCDocScalarWhereInput", 41, "id", "updatedAt_gte", 15, "type"),
    row<KYCAssociationDocStatusScalarWhereInput>("KYCAssociationDocStatusScalarWhereInput", 37, "id", "updatedAt_gte",
                                                 15, "status"),
    row<KYCAssociationScalarWhereInput>("KYCAssociationScalarWhereInput", 37, "id", "updatedAt_gte", 15, "status"),
    row<PriceInfoScalarWhereInput>("PriceInfoScalarWhereInput", 91, "id", "updatedAt_gte", 29, "status"),
    row<TaxDiscountScalarWhereInput>("TaxDiscountScalarWhereInput", 63, "id", "updatedAt_gte", 15, "percent"),
    row<EmiInfoScalarWhereInput>("EmiInfoScalarWhereInput", 57, "id", "updatedAt_gte", 15, "frequencyInDays"),
    row<PassbookTxScalarWhereInput>("PassbookTxScalarWhereInput", 87, "id", "updatedAt_gte", 47, "status"),
    row<ProductScalarWhereInput>("ProductScalarWhereInput", 93, "id", "updatedAt_gte", 15, "type"),
    row<ProductSpecScalarWhereInput>("ProductSpecScalarWhereInput", 93, "id", "updatedAt_gte", 71, "required"),
    row<ComponentScalarWhereInput>("ComponentScalarWhereInput", 65, "id", "updatedAt_gte", 15, "UID"),
};

// Every row is checked in one loop, tagged with its name. Together these checks pin the count, the
// first key, the tail, one interior key and uniqueness.
TEST(FilterKeyLists, EachFilterHasItsKeysInDeclarationOrder) {
  for (const FilterRow& f : kFilters) {
    SCOPED_TRACE(f.name);
    // The generated graphQLTypeName must equal the hand-written name. This catches a row whose
    // template argument and label disagree.
    EXPECT_EQ(f.typeName, f.name);
    // ASSERT returns from the whole test, not just this row, so a wrong count leaves the later
    // rows unchecked until it is corrected. That is what keeps the indexing below within the list.
    ASSERT_EQ(f.keys.size(), f.keyCount);
    EXPECT_EQ(f.keys.front(), f.firstKey);
    // keyCount is unsigned, so below 4 the expression keyCount - 4 would wrap to a huge index.
    ASSERT_GE(f.keyCount, 4u);
    // The last four keys are the row's final own field and then AND, OR and NOT, in that order.
    // For a 126-key filter, these are keys[122] through keys[125].
    EXPECT_EQ(f.keys[f.keyCount - 4], f.lastField);
    EXPECT_EQ(f.keys[f.keyCount - 3], "AND");
    EXPECT_EQ(f.keys[f.keyCount - 2], "OR");
    EXPECT_EQ(f.keys[f.keyCount - 1], "NOT");
    // Keeps markPosition - 1 within the list for any position from 1 to keyCount.
    ASSERT_LE(f.markPosition, f.keyCount);
    EXPECT_EQ(f.keys[f.markPosition - 1], f.markKey);
    // If the set of keys is as large as the list, no key appears twice. Combined with the count
    // asserted above, the filter has exactly keyCount distinct keys.
    EXPECT_EQ(std::set<std::string_view>(f.keys.begin(), f.keys.end()).size(), f.keyCount) << "a key repeats";
  }
}

// Covers every row of the table: a default filter must carry its full key list without values and
// must encode to an empty object.
TEST(FilterKeyLists, NothingGivenHoldsEveryKeyWithoutValueAndSendsAnEmptyObject) {
  for (const FilterRow& f : kFilters) {
    SCOPED_TRACE(f.name);
    // The map that a freshly constructed filter holds, before any setter is called.
    const InputMap map = f.emptyMap();
    // The map has the same size as the list, and every listed key is found below, so the map holds
    // exactly the generated keys and nothing extra.
    EXPECT_EQ(map.size(), f.keyCount);
    for (std::string_view key : f.keys) {
      const auto entry = map.find(key);
      // ASSERT returns from the whole test, so the entry is never dereferenced when a key is
      // missing.
      ASSERT_NE(entry, map.end()) << key;
      // A default key holds no value at all, so it is neither given nor null.
      EXPECT_FALSE(entry->second.hasValue()) << key;
    }
    // Encoding a default filter must succeed and yield an object. Keys that are not given are left
    // out, which leaves {}.
    const Response<json> sent = f.emptyJSON();
    // ASSERT guards the dereference on the next line. A failed encoding stops the test instead of
    // reading an empty result.
    ASSERT_TRUE(sent.isObject());
    EXPECT_EQ(*sent.value(), json::object());
  }
}

// The lease selector names one lease by its id alone.
TEST(FilterKeyLists, LeaseSelectorHoldsOnlyTheId) {
  // The selector has exactly one key, "id", unlike the where-filters, which always end in AND, OR
  // and NOT.
  EXPECT_EQ(testsupport::inputKeys<LeaseWhereUniqueInput>(), std::vector<std::string_view>{"id"});
  // With no id given, the selector sends {}.
  EXPECT_EQ(*LeaseWhereUniqueInput().toJSON().value(), json::object());
  // The constructor takes the id field itself. An explicit null Field sends "id": null, which
  // differs from the empty object above.
  EXPECT_EQ(*LeaseWhereUniqueInput(Field<std::string>(nullptr)).toJSON().value(), json::parse(R"({"id": null})"));
  // A plain string converts to a given id, which is sent as text.
  EXPECT_EQ(*LeaseWhereUniqueInput(std::string("lease-9")).toJSON().value(), json::parse(R"({"id": "lease-9"})"));
}

}  // namespace
}  // namespace mobrix::graphql
