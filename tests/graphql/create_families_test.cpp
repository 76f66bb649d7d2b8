// The create input families as the backend defines them: for every create data input, wrapper,
// selector and the scalar-list create, its declared keys (count, order, the first and last, which
// are required), each "Without" variant as its whole input less the back relation it names, every
// wrapper as exactly "create" then "connect" of the right types, and the family totals.
#include <cctype>
#include <cstddef>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "mobrix/graphql/input_description.hpp"
#include "mobrix/graphql/inputs/arguments/VehicleConfigCreateInput.hpp"
#include "mobrix/graphql/inputs/arguments/VehicleCreateOneWithoutConfigInput.hpp"
#include "mobrix/graphql/inputs/arguments/VehicleCreateWithoutConfigInput.hpp"
#include "mobrix/graphql/inputs/creates/ApplicationCreateInput.hpp"
#include "mobrix/graphql/inputs/creates/ApplicationCreateManyInput.hpp"
#include "mobrix/graphql/inputs/creates/ApplicationCreateManyWithoutUsersInput.hpp"
#include "mobrix/graphql/inputs/creates/ApplicationCreateWithoutUsersInput.hpp"
#include "mobrix/graphql/inputs/creates/ApplicationWhereUniqueInput.hpp"
#include "mobrix/graphql/inputs/creates/BankDetailsCreateInput.hpp"
#include "mobrix/graphql/inputs/creates/BankDetailsCreateOneInput.hpp"
#include "mobrix/graphql/inputs/creates/BankDetailsWhereUniqueInput.hpp"
#include "mobrix/graphql/inputs/creates/BuyerCreateInput.hpp"
#include "mobrix/graphql/inputs/creates/BuyerCreateOneInput.hpp"
#include "mobrix/graphql/inputs/creates/BuyerCreateOneWithoutTxInfoInput.hpp"
#include "mobrix/graphql/inputs/creates/BuyerCreateWithoutTxInfoInput.hpp"
#include "mobrix/graphql/inputs/creates/BuyerWhereUniqueInput.hpp"
#include "mobrix/graphql/inputs/creates/CompanyCreateInput.hpp"
#include "mobrix/graphql/inputs/creates/CompanyCreateManyWithoutDealersInput.hpp"
#include "mobrix/graphql/inputs/creates/CompanyCreateManyWithoutDistributorsInput.hpp"
#include "mobrix/graphql/inputs/creates/CompanyCreateManyWithoutOemsInput.hpp"
#include "mobrix/graphql/inputs/creates/CompanyCreateManyWithoutRentalUsersInput.hpp"
#include "mobrix/graphql/inputs/creates/CompanyCreateManyWithoutSuppliersInput.hpp"
#include "mobrix/graphql/inputs/creates/CompanyCreateOneInput.hpp"
#include "mobrix/graphql/inputs/creates/CompanyCreateOneWithoutComponentsInput.hpp"
#include "mobrix/graphql/inputs/creates/CompanyCreateOneWithoutInventoryInput.hpp"
#include "mobrix/graphql/inputs/creates/CompanyCreateOneWithoutModelsInput.hpp"
#include "mobrix/graphql/inputs/creates/CompanyCreateOneWithoutTxInfoInput.hpp"
#include "mobrix/graphql/inputs/creates/CompanyCreateOneWithoutUsersInput.hpp"
#include "mobrix/graphql/inputs/creates/CompanyCreateOneWithoutVehiclesInput.hpp"
#include "mobrix/graphql/inputs/creates/CompanyCreateWithoutComponentsInput.hpp"
#include "mobrix/graphql/inputs/creates/CompanyCreateWithoutDealersInput.hpp"
#include "mobrix/graphql/inputs/creates/CompanyCreateWithoutDistributorsInput.hpp"
#include "mobrix/graphql/inputs/creates/CompanyCreateWithoutInventoryInput.hpp"
#include "mobrix/graphql/inputs/creates/CompanyCreateWithoutModelsInput.hpp"
#include "mobrix/graphql/inputs/creates/CompanyCreateWithoutOemsInput.hpp"
#include "mobrix/graphql/inputs/creates/CompanyCreateWithoutRentalUsersInput.hpp"
#include "mobrix/graphql/inputs/creates/CompanyCreateWithoutSuppliersInput.hpp"
#include "mobrix/graphql/inputs/creates/CompanyCreateWithoutTxInfoInput.hpp"
#include "mobrix/graphql/inputs/creates/CompanyCreateWithoutUsersInput.hpp"
#include "mobrix/graphql/inputs/creates/CompanyCreateWithoutVehiclesInput.hpp"
#include "mobrix/graphql/inputs/creates/CompanyWhereUniqueInput.hpp"
#include "mobrix/graphql/inputs/creates/ComponentCreateManyWithoutOwnerInput.hpp"
#include "mobrix/graphql/inputs/creates/ComponentCreateManyWithoutPrototypeInput.hpp"
#include "mobrix/graphql/inputs/creates/ComponentCreateManyWithoutVehicleInput.hpp"
#include "mobrix/graphql/inputs/creates/ComponentCreateOneWithoutTxInfoInput.hpp"
#include "mobrix/graphql/inputs/creates/ComponentCreateWithoutOwnerInput.hpp"
#include "mobrix/graphql/inputs/creates/ComponentCreateWithoutPrototypeInput.hpp"
#include "mobrix/graphql/inputs/creates/ComponentCreateWithoutTxInfoInput.hpp"
#include "mobrix/graphql/inputs/creates/ComponentCreateWithoutVehicleInput.hpp"
#include "mobrix/graphql/inputs/creates/ComponentWhereUniqueInput.hpp"
#include "mobrix/graphql/inputs/creates/DeviceCreateInput.hpp"
#include "mobrix/graphql/inputs/creates/DeviceCreateManyInput.hpp"
#include "mobrix/graphql/inputs/creates/DeviceCreateOneWithoutVehicleInput.hpp"
#include "mobrix/graphql/inputs/creates/DeviceCreateWithoutVehicleInput.hpp"
#include "mobrix/graphql/inputs/creates/DeviceCreateodoResetLogInput.hpp"
#include "mobrix/graphql/inputs/creates/DeviceWhereUniqueInput.hpp"
#include "mobrix/graphql/inputs/creates/EmiInfoCreateInput.hpp"
#include "mobrix/graphql/inputs/creates/EmiInfoCreateManyInput.hpp"
#include "mobrix/graphql/inputs/creates/EmiInfoWhereUniqueInput.hpp"
#include "mobrix/graphql/inputs/creates/FenceCreateOneWithoutVehiclesInput.hpp"
#include "mobrix/graphql/inputs/creates/FenceCreateWithoutVehiclesInput.hpp"
#include "mobrix/graphql/inputs/creates/FenceWhereUniqueInput.hpp"
#include "mobrix/graphql/inputs/creates/FileCreateInput.hpp"
#include "mobrix/graphql/inputs/creates/FileCreateOneInput.hpp"
#include "mobrix/graphql/inputs/creates/FileWhereUniqueInput.hpp"
#include "mobrix/graphql/inputs/creates/FirebaseProfileCreateInput.hpp"
#include "mobrix/graphql/inputs/creates/FirebaseProfileCreateOneInput.hpp"
#include "mobrix/graphql/inputs/creates/FirebaseProfileWhereUniqueInput.hpp"
#include "mobrix/graphql/inputs/creates/InvoiceCreateInput.hpp"
#include "mobrix/graphql/inputs/creates/InvoiceCreateOneInput.hpp"
#include "mobrix/graphql/inputs/creates/InvoiceCreateOneWithoutPassbookInput.hpp"
#include "mobrix/graphql/inputs/creates/InvoiceCreateWithoutPassbookInput.hpp"
#include "mobrix/graphql/inputs/creates/InvoiceWhereUniqueInput.hpp"
#include "mobrix/graphql/inputs/creates/KYCAssociationCreateManyWithoutKycInput.hpp"
#include "mobrix/graphql/inputs/creates/KYCAssociationCreateWithoutKycInput.hpp"
#include "mobrix/graphql/inputs/creates/KYCAssociationDocStatusCreateInput.hpp"
#include "mobrix/graphql/inputs/creates/KYCAssociationDocStatusCreateManyInput.hpp"
#include "mobrix/graphql/inputs/creates/KYCAssociationDocStatusWhereUniqueInput.hpp"
#include "mobrix/graphql/inputs/creates/KYCAssociationWhereUniqueInput.hpp"
#include "mobrix/graphql/inputs/creates/KYCCreateInput.hpp"
#include "mobrix/graphql/inputs/creates/KYCCreateOneInput.hpp"
#include "mobrix/graphql/inputs/creates/KYCDocCreateInput.hpp"
#include "mobrix/graphql/inputs/creates/KYCDocCreateManyInput.hpp"
#include "mobrix/graphql/inputs/creates/KYCDocCreateOneInput.hpp"
#include "mobrix/graphql/inputs/creates/KYCDocWhereUniqueInput.hpp"
#include "mobrix/graphql/inputs/creates/KYCWhereUniqueInput.hpp"
#include "mobrix/graphql/inputs/creates/ModelConfigCreateOneWithoutModelInput.hpp"
#include "mobrix/graphql/inputs/creates/ModelConfigCreateWithoutModelInput.hpp"
#include "mobrix/graphql/inputs/creates/ModelConfigWhereUniqueInput.hpp"
#include "mobrix/graphql/inputs/creates/ModelCreateManyWithoutCompanyInput.hpp"
#include "mobrix/graphql/inputs/creates/ModelCreateOneWithoutVehiclesInput.hpp"
#include "mobrix/graphql/inputs/creates/ModelCreateWithoutCompanyInput.hpp"
#include "mobrix/graphql/inputs/creates/ModelCreateWithoutVehiclesInput.hpp"
#include "mobrix/graphql/inputs/creates/ModelWhereUniqueInput.hpp"
#include "mobrix/graphql/inputs/creates/PassbookTxCreateInput.hpp"
#include "mobrix/graphql/inputs/creates/PassbookTxCreateManyInput.hpp"
#include "mobrix/graphql/inputs/creates/PassbookTxCreateManyWithoutInvoiceInput.hpp"
#include "mobrix/graphql/inputs/creates/PassbookTxCreateWithoutInvoiceInput.hpp"
#include "mobrix/graphql/inputs/creates/PassbookTxWhereUniqueInput.hpp"
#include "mobrix/graphql/inputs/creates/PaymentMetaContactInfoCreateInput.hpp"
#include "mobrix/graphql/inputs/creates/PaymentMetaContactInfoCreateOneInput.hpp"
#include "mobrix/graphql/inputs/creates/PaymentMetaContactInfoWhereUniqueInput.hpp"
#include "mobrix/graphql/inputs/creates/PaymentMetaCreateInput.hpp"
#include "mobrix/graphql/inputs/creates/PaymentMetaCreateOneInput.hpp"
#include "mobrix/graphql/inputs/creates/PaymentMetaWhereUniqueInput.hpp"
#include "mobrix/graphql/inputs/creates/PeripheralCreateOneWithoutVehicleInput.hpp"
#include "mobrix/graphql/inputs/creates/PeripheralCreateWithoutVehicleInput.hpp"
#include "mobrix/graphql/inputs/creates/PeripheralWhereUniqueInput.hpp"
#include "mobrix/graphql/inputs/creates/PriceInfoCreateInput.hpp"
#include "mobrix/graphql/inputs/creates/PriceInfoCreateManyInput.hpp"
#include "mobrix/graphql/inputs/creates/PriceInfoCreateManyWithoutPublisherInput.hpp"
#include "mobrix/graphql/inputs/creates/PriceInfoCreateOneInput.hpp"
#include "mobrix/graphql/inputs/creates/PriceInfoCreateWithoutPublisherInput.hpp"
#include "mobrix/graphql/inputs/creates/PriceInfoWhereUniqueInput.hpp"
#include "mobrix/graphql/inputs/creates/ProductCreateInput.hpp"
#include "mobrix/graphql/inputs/creates/ProductCreateManyInput.hpp"
#include "mobrix/graphql/inputs/creates/ProductCreateManyWithoutCompanyInput.hpp"
#include "mobrix/graphql/inputs/creates/ProductCreateOneWithoutInventoryInput.hpp"
#include "mobrix/graphql/inputs/creates/ProductCreateWithoutCompanyInput.hpp"
#include "mobrix/graphql/inputs/creates/ProductCreateWithoutInventoryInput.hpp"
#include "mobrix/graphql/inputs/creates/ProductSpecCreateInput.hpp"
#include "mobrix/graphql/inputs/creates/ProductSpecCreateManyInput.hpp"
#include "mobrix/graphql/inputs/creates/ProductSpecWhereUniqueInput.hpp"
#include "mobrix/graphql/inputs/creates/ProductWhereUniqueInput.hpp"
#include "mobrix/graphql/inputs/creates/RideCreateInput.hpp"
#include "mobrix/graphql/inputs/creates/RideCreateManyWithoutRiderInput.hpp"
#include "mobrix/graphql/inputs/creates/RideCreateManyWithoutVehicleInput.hpp"
#include "mobrix/graphql/inputs/creates/RideCreateOneInput.hpp"
#include "mobrix/graphql/inputs/creates/RideCreateWithoutRiderInput.hpp"
#include "mobrix/graphql/inputs/creates/RideCreateWithoutVehicleInput.hpp"
#include "mobrix/graphql/inputs/creates/RideWhereUniqueInput.hpp"
#include "mobrix/graphql/inputs/creates/TaxDiscountCreateInput.hpp"
#include "mobrix/graphql/inputs/creates/TaxDiscountCreateManyInput.hpp"
#include "mobrix/graphql/inputs/creates/TaxDiscountWhereUniqueInput.hpp"
#include "mobrix/graphql/inputs/creates/TxNodeCreateInput.hpp"
#include "mobrix/graphql/inputs/creates/TxNodeCreateManyWithoutOwnerInput.hpp"
#include "mobrix/graphql/inputs/creates/TxNodeCreateOneInput.hpp"
#include "mobrix/graphql/inputs/creates/TxNodeCreateOneWithoutAssetsInput.hpp"
#include "mobrix/graphql/inputs/creates/TxNodeCreateOneWithoutBuyerInput.hpp"
#include "mobrix/graphql/inputs/creates/TxNodeCreateOneWithoutCompanyInput.hpp"
#include "mobrix/graphql/inputs/creates/TxNodeCreateOneWithoutComponentInput.hpp"
#include "mobrix/graphql/inputs/creates/TxNodeCreateOneWithoutPricingSchemesInput.hpp"
#include "mobrix/graphql/inputs/creates/TxNodeCreateOneWithoutUserInput.hpp"
#include "mobrix/graphql/inputs/creates/TxNodeCreateOneWithoutVehicleInput.hpp"
#include "mobrix/graphql/inputs/creates/TxNodeCreateWithoutAssetsInput.hpp"
#include "mobrix/graphql/inputs/creates/TxNodeCreateWithoutBuyerInput.hpp"
#include "mobrix/graphql/inputs/creates/TxNodeCreateWithoutCompanyInput.hpp"
#include "mobrix/graphql/inputs/creates/TxNodeCreateWithoutComponentInput.hpp"
#include "mobrix/graphql/inputs/creates/TxNodeCreateWithoutOwnerInput.hpp"
#include "mobrix/graphql/inputs/creates/TxNodeCreateWithoutPricingSchemesInput.hpp"
#include "mobrix/graphql/inputs/creates/TxNodeCreateWithoutUserInput.hpp"
#include "mobrix/graphql/inputs/creates/TxNodeCreateWithoutVehicleInput.hpp"
#include "mobrix/graphql/inputs/creates/TxNodeWhereUniqueInput.hpp"
#include "mobrix/graphql/inputs/creates/UserCreateInput.hpp"
#include "mobrix/graphql/inputs/creates/UserCreateManyWithoutAppsInput.hpp"
#include "mobrix/graphql/inputs/creates/UserCreateManyWithoutCompanyInput.hpp"
#include "mobrix/graphql/inputs/creates/UserCreateManyWithoutRentalCompaniesInput.hpp"
#include "mobrix/graphql/inputs/creates/UserCreateOneInput.hpp"
#include "mobrix/graphql/inputs/creates/UserCreateOneWithoutTxInfoInput.hpp"
#include "mobrix/graphql/inputs/creates/UserCreateOneWithoutVehiclesDrivenInput.hpp"
#include "mobrix/graphql/inputs/creates/UserCreateWithoutAppsInput.hpp"
#include "mobrix/graphql/inputs/creates/UserCreateWithoutCompanyInput.hpp"
#include "mobrix/graphql/inputs/creates/UserCreateWithoutRentalCompaniesInput.hpp"
#include "mobrix/graphql/inputs/creates/UserCreateWithoutTxInfoInput.hpp"
#include "mobrix/graphql/inputs/creates/UserCreateWithoutVehiclesDrivenInput.hpp"
#include "mobrix/graphql/inputs/creates/UserWhereUniqueInput.hpp"
#include "mobrix/graphql/inputs/creates/VehicleConfigCreateOneWithoutVehicleInput.hpp"
#include "mobrix/graphql/inputs/creates/VehicleConfigCreateWithoutVehicleInput.hpp"
#include "mobrix/graphql/inputs/creates/VehicleConfigWhereUniqueInput.hpp"
#include "mobrix/graphql/inputs/creates/VehicleCreateInput.hpp"
#include "mobrix/graphql/inputs/creates/VehicleCreateManyInput.hpp"
#include "mobrix/graphql/inputs/creates/VehicleCreateManyWithoutCompanyInput.hpp"
#include "mobrix/graphql/inputs/creates/VehicleCreateManyWithoutModelInput.hpp"
#include "mobrix/graphql/inputs/creates/VehicleCreateOneWithoutComponentsInput.hpp"
#include "mobrix/graphql/inputs/creates/VehicleCreateOneWithoutDeviceInput.hpp"
#include "mobrix/graphql/inputs/creates/VehicleCreateOneWithoutRidesInput.hpp"
#include "mobrix/graphql/inputs/creates/VehicleCreateOneWithoutTxInfoInput.hpp"
#include "mobrix/graphql/inputs/creates/VehicleCreateWithoutCompanyInput.hpp"
#include "mobrix/graphql/inputs/creates/VehicleCreateWithoutComponentsInput.hpp"
#include "mobrix/graphql/inputs/creates/VehicleCreateWithoutDeviceInput.hpp"
#include "mobrix/graphql/inputs/creates/VehicleCreateWithoutModelInput.hpp"
#include "mobrix/graphql/inputs/creates/VehicleCreateWithoutRidesInput.hpp"
#include "mobrix/graphql/inputs/creates/VehicleCreateWithoutTxInfoInput.hpp"
#include "mobrix/graphql/inputs/creates/VehicleGroupCreateInput.hpp"
#include "mobrix/graphql/inputs/creates/VehicleGroupCreateManyInput.hpp"
#include "mobrix/graphql/inputs/creates/VehicleGroupWhereUniqueInput.hpp"
#include "mobrix/graphql/inputs/creates/VehicleMetricsCreateOneWithoutVehicleInput.hpp"
#include "mobrix/graphql/inputs/creates/VehicleMetricsCreateWithoutVehicleInput.hpp"
#include "mobrix/graphql/inputs/creates/VehicleMetricsWhereUniqueInput.hpp"
#include "mobrix/graphql/inputs/creates/VertexCreateInput.hpp"
#include "mobrix/graphql/inputs/creates/VertexCreateManyInput.hpp"
#include "mobrix/graphql/inputs/creates/VertexCreateOneInput.hpp"
#include "mobrix/graphql/inputs/creates/VertexWhereUniqueInput.hpp"
#include "mobrix/graphql/inputs/creates/WalletCreateOneWithoutUserInput.hpp"
#include "mobrix/graphql/inputs/creates/WalletCreateWithoutUserInput.hpp"
#include "mobrix/graphql/inputs/creates/WalletWhereUniqueInput.hpp"
#include "mobrix/graphql/inputs/creates/WarrantyCreateInput.hpp"
#include "mobrix/graphql/inputs/creates/WarrantyCreateOneInput.hpp"
#include "mobrix/graphql/inputs/creates/WarrantyWhereUniqueInput.hpp"
#include "mobrix/graphql/inputs/creates/pauseActivityCreateInput.hpp"
#include "mobrix/graphql/inputs/creates/pauseActivityCreateManyInput.hpp"
#include "mobrix/graphql/inputs/creates/pauseActivityWhereUniqueInput.hpp"
#include "mobrix/graphql/inputs/filters/VehicleWhereUniqueInput.hpp"
#include "tests/support/graphql_input_support.hpp"

namespace mobrix::graphql {
namespace {

using testsupport::hasKey;
using testsupport::Key;
using testsupport::keysOf;

// Keeps only the key names in declared order and drops the types. Repeated names survive, so
// duplicates can still be counted.
std::vector<std::string> namesOf(const std::vector<Key>& keys) {
  std::vector<std::string> names;
  for (const Key& k : keys) names.push_back(k.key);
  return names;
}

// A key counts as required when its type string ends in '!', the GraphQL non-null mark. "String!"
// is required, while "[X!]" is not, because it ends in ']'. The names keep their declared order.
std::vector<std::string> requiredOf(const std::vector<Key>& keys) {
  std::vector<std::string> names;
  for (const Key& k : keys)
    if (k.type.ends_with('!')) names.push_back(k.key);
  return names;
}

// ---- data inputs, selectors and the scalar-list create: count, first, last, required ----

struct TypeRow {
  // This is the expected type name. It is compared with generatedName so that a renamed generated
  // type is caught.
  std::string_view name;
  // This comes from T::graphQLTypeName, the name the generated type reports for itself.
  std::string_view generatedName;
  // These are the declared keys with their types, in the order fieldDescriptions gives them.
  std::vector<Key> keys;
  // This is the expected number of declared keys.
  std::size_t count;
  std::string_view first;
  std::string_view last;
  // These are the expected names of the non-null keys, in declared order. An empty list means
  // nothing is required.
  std::vector<std::string> required;
  // Built with its required fields alone (or nothing): every key is in the map, and none is sent.
  std::size_t (*entriesOfMinimal)();
};

// Pairs the expected values with what T reports about itself. entriesOfMinimal is set only when T
// is default-constructible and stays null otherwise, so checkRows skips the map check for types
// that need arguments to be built.
template <class T>
TypeRow row(std::string_view name, std::size_t count, std::string_view first, std::string_view last,
            std::vector<std::string> required = {}) {
  std::size_t (*entries)() = nullptr;
  // The lambda has no captures, so it converts to a plain function pointer. It counts the
  // graphQLMap entries of a default-constructed T.
  if constexpr (std::is_default_constructible_v<T>) entries = [] { return T().graphQLMap.size(); };
  // The braces follow TypeRow's field order, so reordering the struct's fields would misassign
  // these values.
  return {name, T::graphQLTypeName, keysOf(T::fieldDescriptions()), count, first, last, std::move(required), entries};
}

// The pricing, payment, transaction-node, company, user, file, vertex, product, component, model,
// vehicle and buyer creates that the lease registration input reaches first.
std::vector<TypeRow> firstShare() {
  // Each row gives count, first key, last key and, where any exist, the required keys. A "Without"
  // row has one key fewer than its whole input: PriceInfoCreateWithoutPublisherInput declares 13
  // keys against 14. A selector with only an id has "id" as both its first and last key.
  return {
      row<PriceInfoCreateInput>("PriceInfoCreateInput", 14, "id", "paymentMeta"),
      row<PriceInfoCreateWithoutPublisherInput>("PriceInfoCreateWithoutPublisherInput", 13, "id", "paymentMeta"),
      row<TaxDiscountCreateInput>("TaxDiscountCreateInput", 4, "id", "amount"),
      row<EmiInfoCreateInput>("EmiInfoCreateInput", 4, "id", "numberOfInstallments"),
      row<PaymentMetaCreateInput>("PaymentMetaCreateInput", 12, "id", "stage", {"type"}),
      row<PriceInfoWhereUniqueInput>("PriceInfoWhereUniqueInput", 1, "id", "id"),
      row<TaxDiscountWhereUniqueInput>("TaxDiscountWhereUniqueInput", 1, "id", "id"),
      row<EmiInfoWhereUniqueInput>("EmiInfoWhereUniqueInput", 1, "id", "id"),

      row<TxNodeCreateWithoutPricingSchemesInput>("TxNodeCreateWithoutPricingSchemesInput", 10, "id", "pricing"),
      row<TxNodeCreateWithoutUserInput>("TxNodeCreateWithoutUserInput", 10, "id", "pricingSchemes"),
      row<TxNodeCreateWithoutCompanyInput>("TxNodeCreateWithoutCompanyInput", 10, "id", "pricingSchemes"),
      row<TxNodeCreateWithoutComponentInput>("TxNodeCreateWithoutComponentInput", 10, "id", "pricingSchemes"),
      row<TxNodeCreateWithoutVehicleInput>("TxNodeCreateWithoutVehicleInput", 10, "id", "pricingSchemes"),
      row<TxNodeCreateWithoutOwnerInput>("TxNodeCreateWithoutOwnerInput", 10, "id", "pricingSchemes"),

      row<CompanyCreateInput>("CompanyCreateInput", 27, "id", "rentalUsers", {"name"}),
      row<CompanyCreateWithoutTxInfoInput>("CompanyCreateWithoutTxInfoInput", 26, "id", "rentalUsers", {"name"}),
      row<CompanyCreateWithoutComponentsInput>("CompanyCreateWithoutComponentsInput", 26, "id", "rentalUsers",
                                               {"name"}),
      row<CompanyCreateWithoutUsersInput>("CompanyCreateWithoutUsersInput", 26, "id", "rentalUsers", {"name"}),
      row<CompanyCreateWithoutModelsInput>("CompanyCreateWithoutModelsInput", 26, "id", "rentalUsers", {"name"}),
      row<CompanyCreateWithoutRentalUsersInput>("CompanyCreateWithoutRentalUsersInput", 26, "id",
                                                "isAlsoRideSharing", {"name"}),

      row<UserCreateInput>("UserCreateInput", 26, "address", "wallet"),
      row<UserCreateWithoutTxInfoInput>("UserCreateWithoutTxInfoInput", 25, "address", "wallet"),
      row<UserCreateWithoutCompanyInput>("UserCreateWithoutCompanyInput", 25, "address", "wallet"),
      row<FileCreateInput>("FileCreateInput", 7, "id", "buffer", {"name", "user"}),
      row<FirebaseProfileCreateInput>("FirebaseProfileCreateInput", 3, "id", "displayName"),
      row<VertexCreateInput>("VertexCreateInput", 4, "id", "address"),
      row<FirebaseProfileWhereUniqueInput>("FirebaseProfileWhereUniqueInput", 2, "id", "uid"),
      row<VertexWhereUniqueInput>("VertexWhereUniqueInput", 1, "id", "id"),

      row<ProductCreateInput>("ProductCreateInput", 12, "id", "quantity"),
      row<ProductCreateWithoutInventoryInput>("ProductCreateWithoutInventoryInput", 11, "id", "quantity"),
      row<ProductCreateWithoutCompanyInput>("ProductCreateWithoutCompanyInput", 11, "id", "quantity"),
      row<ProductSpecCreateInput>("ProductSpecCreateInput", 7, "id", "fixed"),
      row<ComponentCreateWithoutTxInfoInput>("ComponentCreateWithoutTxInfoInput", 9, "id", "notes"),
      row<ComponentCreateWithoutPrototypeInput>("ComponentCreateWithoutPrototypeInput", 9, "id", "notes"),
      row<ComponentCreateWithoutOwnerInput>("ComponentCreateWithoutOwnerInput", 9, "id", "notes"),
      row<ProductWhereUniqueInput>("ProductWhereUniqueInput", 2, "id", "key"),
      row<ProductSpecWhereUniqueInput>("ProductSpecWhereUniqueInput", 1, "id", "id"),

      row<ModelCreateWithoutCompanyInput>("ModelCreateWithoutCompanyInput", 14, "id", "vehicles"),
      row<ModelCreateWithoutVehiclesInput>("ModelCreateWithoutVehiclesInput", 14, "id", "protocol"),
      row<VehicleCreateWithoutTxInfoInput>("VehicleCreateWithoutTxInfoInput", 27, "vin", "isDeliverable", {"vin"}),
      row<VehicleCreateWithoutComponentsInput>("VehicleCreateWithoutComponentsInput", 27, "vin", "isDeliverable",
                                               {"vin"}),
      row<BuyerCreateWithoutTxInfoInput>("BuyerCreateWithoutTxInfoInput", 11, "id", "addressProof"),
      row<BuyerWhereUniqueInput>("BuyerWhereUniqueInput", 1, "id", "id"),
  };
}

// The 120 types of the families table (wrappers are in wrappers() below).
std::vector<TypeRow> secondShare() {
  // These rows feed FamilyTotalsOfTheSecondShare as well as checkRows. Adding, moving or removing
  // a row here changes the totals that test expects.
  return {
      row<VehicleCreateInput>("VehicleCreateInput", 28, "vin", "isDeliverable", {"vin"}),
      row<VehicleCreateWithoutCompanyInput>("VehicleCreateWithoutCompanyInput", 27, "vin", "isDeliverable", {"vin"}),
      row<VehicleCreateWithoutRidesInput>("VehicleCreateWithoutRidesInput", 27, "vin", "isDeliverable", {"vin"}),
      row<VehicleCreateWithoutDeviceInput>("VehicleCreateWithoutDeviceInput", 27, "vin", "isDeliverable", {"vin"}),
      row<VehicleCreateWithoutModelInput>("VehicleCreateWithoutModelInput", 27, "vin", "isDeliverable", {"vin"}),

      row<VehicleConfigCreateWithoutVehicleInput>("VehicleConfigCreateWithoutVehicleInput", 3, "id",
                                                  "childSpeedLock"),
      row<VehicleMetricsCreateWithoutVehicleInput>("VehicleMetricsCreateWithoutVehicleInput", 3, "id",
                                                   "trueOdometer"),
      row<VehicleGroupCreateInput>("VehicleGroupCreateInput", 5, "id", "status", {"name"}),
      row<VehicleConfigWhereUniqueInput>("VehicleConfigWhereUniqueInput", 1, "id", "id"),
      row<VehicleMetricsWhereUniqueInput>("VehicleMetricsWhereUniqueInput", 1, "id", "id"),
      row<VehicleGroupWhereUniqueInput>("VehicleGroupWhereUniqueInput", 1, "id", "id"),

      row<FenceCreateWithoutVehiclesInput>("FenceCreateWithoutVehiclesInput", 10, "id", "status", {"type"}),
      row<ComponentCreateWithoutVehicleInput>("ComponentCreateWithoutVehicleInput", 9, "id", "notes"),
      row<FenceWhereUniqueInput>("FenceWhereUniqueInput", 1, "id", "id"),
      row<ComponentWhereUniqueInput>("ComponentWhereUniqueInput", 1, "id", "id"),

      row<CompanyCreateWithoutInventoryInput>("CompanyCreateWithoutInventoryInput", 26, "id", "rentalUsers", {"name"}),
      row<CompanyCreateWithoutVehiclesInput>("CompanyCreateWithoutVehiclesInput", 26, "id", "rentalUsers", {"name"}),
      row<CompanyCreateWithoutDistributorsInput>("CompanyCreateWithoutDistributorsInput", 26, "id", "rentalUsers",
                                                 {"name"}),
      row<CompanyCreateWithoutDealersInput>("CompanyCreateWithoutDealersInput", 26, "id", "rentalUsers", {"name"}),
      row<CompanyCreateWithoutOemsInput>("CompanyCreateWithoutOemsInput", 26, "id", "rentalUsers", {"name"}),
      row<CompanyCreateWithoutSuppliersInput>("CompanyCreateWithoutSuppliersInput", 26, "id", "rentalUsers", {"name"}),
      row<CompanyWhereUniqueInput>("CompanyWhereUniqueInput", 2, "id", "name"),

      row<UserCreateWithoutAppsInput>("UserCreateWithoutAppsInput", 25, "address", "wallet"),
      row<UserCreateWithoutRentalCompaniesInput>("UserCreateWithoutRentalCompaniesInput", 25, "address", "wallet"),
      row<UserCreateWithoutVehiclesDrivenInput>("UserCreateWithoutVehiclesDrivenInput", 25, "address", "wallet"),
      row<UserWhereUniqueInput>("UserWhereUniqueInput", 6, "email", "id"),

      row<ApplicationCreateInput>("ApplicationCreateInput", 9, "id", "status", {"package"}),
      row<ApplicationCreateWithoutUsersInput>("ApplicationCreateWithoutUsersInput", 8, "id", "status", {"package"}),
      row<ApplicationWhereUniqueInput>("ApplicationWhereUniqueInput", 2, "id", "package"),
      row<WalletCreateWithoutUserInput>("WalletCreateWithoutUserInput", 4, "id", "kyc"),
      row<WalletWhereUniqueInput>("WalletWhereUniqueInput", 1, "id", "id"),

      row<KYCCreateInput>("KYCCreateInput", 4, "id", "associations"),
      row<KYCDocCreateInput>("KYCDocCreateInput", 4, "id", "status"),
      row<KYCAssociationCreateWithoutKycInput>("KYCAssociationCreateWithoutKycInput", 4, "id", "status"),
      row<KYCAssociationDocStatusCreateInput>("KYCAssociationDocStatusCreateInput", 3, "id", "status"),
      row<KYCWhereUniqueInput>("KYCWhereUniqueInput", 1, "id", "id"),
      row<KYCDocWhereUniqueInput>("KYCDocWhereUniqueInput", 1, "id", "id"),
      row<KYCAssociationWhereUniqueInput>("KYCAssociationWhereUniqueInput", 1, "id", "id"),
      row<KYCAssociationDocStatusWhereUniqueInput>("KYCAssociationDocStatusWhereUniqueInput", 1, "id", "id"),
      row<FileWhereUniqueInput>("FileWhereUniqueInput", 2, "id", "name"),

      row<DeviceCreateInput>("DeviceCreateInput", 16, "id", "odoResetLog", {"deviceId", "macId"}),
      row<DeviceCreateWithoutVehicleInput>("DeviceCreateWithoutVehicleInput", 15, "id", "odoResetLog",
                                           {"deviceId", "macId"}),
      row<DeviceCreateodoResetLogInput>("DeviceCreateodoResetLogInput", 1, "set", "set"),
      row<PeripheralCreateWithoutVehicleInput>("PeripheralCreateWithoutVehicleInput", 2, "id", "device"),
      row<DeviceWhereUniqueInput>("DeviceWhereUniqueInput", 2, "id", "deviceId"),
      row<PeripheralWhereUniqueInput>("PeripheralWhereUniqueInput", 1, "id", "id"),

      row<RideCreateInput>("RideCreateInput", 19, "id", "invoice"),
      row<RideCreateWithoutRiderInput>("RideCreateWithoutRiderInput", 18, "id", "invoice"),
      row<RideCreateWithoutVehicleInput>("RideCreateWithoutVehicleInput", 18, "id", "invoice"),
      row<pauseActivityCreateInput>("pauseActivityCreateInput", 3, "id", "pauseEnd"),
      row<RideWhereUniqueInput>("RideWhereUniqueInput", 1, "id", "id"),
      row<pauseActivityWhereUniqueInput>("pauseActivityWhereUniqueInput", 1, "id", "id"),

      row<ModelConfigCreateWithoutModelInput>("ModelConfigCreateWithoutModelInput", 19, "id", "batteryMaxVoltage"),
      row<WarrantyCreateInput>("WarrantyCreateInput", 6, "id", "extendedMonths"),
      row<ModelConfigWhereUniqueInput>("ModelConfigWhereUniqueInput", 1, "id", "id"),
      row<ModelWhereUniqueInput>("ModelWhereUniqueInput", 2, "id", "key"),
      row<WarrantyWhereUniqueInput>("WarrantyWhereUniqueInput", 1, "id", "id"),

      row<TxNodeCreateInput>("TxNodeCreateInput", 11, "id", "pricingSchemes"),
      row<TxNodeCreateWithoutAssetsInput>("TxNodeCreateWithoutAssetsInput", 10, "id", "pricingSchemes"),
      row<TxNodeCreateWithoutBuyerInput>("TxNodeCreateWithoutBuyerInput", 10, "id", "pricingSchemes"),
      row<BuyerCreateInput>("BuyerCreateInput", 12, "id", "addressProof"),
      row<TxNodeWhereUniqueInput>("TxNodeWhereUniqueInput", 1, "id", "id"),

      row<InvoiceCreateInput>("InvoiceCreateInput", 8, "id", "status"),
      row<InvoiceCreateWithoutPassbookInput>("InvoiceCreateWithoutPassbookInput", 7, "id", "status"),
      row<PassbookTxCreateInput>("PassbookTxCreateInput", 9, "id", "remark"),
      row<PassbookTxCreateWithoutInvoiceInput>("PassbookTxCreateWithoutInvoiceInput", 8, "id", "remark"),
      row<InvoiceWhereUniqueInput>("InvoiceWhereUniqueInput", 1, "id", "id"),
      row<PassbookTxWhereUniqueInput>("PassbookTxWhereUniqueInput", 1, "id", "id"),

      row<PaymentMetaContactInfoCreateInput>("PaymentMetaContactInfoCreateInput", 12, "id", "pincode"),
      row<BankDetailsCreateInput>("BankDetailsCreateInput", 5, "id", "ifsc"),
      row<PaymentMetaContactInfoWhereUniqueInput>("PaymentMetaContactInfoWhereUniqueInput", 1, "id", "id"),
      row<BankDetailsWhereUniqueInput>("BankDetailsWhereUniqueInput", 1, "id", "id"),
      row<PaymentMetaWhereUniqueInput>("PaymentMetaWhereUniqueInput", 1, "id", "id"),
  };
}

// The vehicle configuration mutation's own inputs.
std::vector<TypeRow> configurationArguments() {
  // These two rows are checked apart from the two shares, so they are not counted in either
  // share's totals.
  return {
      row<VehicleConfigCreateInput>("VehicleConfigCreateInput", 4, "id", "childSpeedLock"),
      row<VehicleCreateWithoutConfigInput>("VehicleCreateWithoutConfigInput", 27, "vin", "isDeliverable", {"vin"}),
  };
}

// Runs every check on every row and keeps going after a failed expectation, so one run lists all
// the types that differ.
void checkRows(const std::vector<TypeRow>& rows) {
  for (const TypeRow& r : rows) {
    // Tags any failure below with the type name, because the loop shares one test body for all
    // rows.
    SCOPED_TRACE(std::string(r.name));
    EXPECT_EQ(r.generatedName, r.name);
    EXPECT_EQ(r.keys.size(), r.count);
    // front() and back() are undefined on an empty vector, so a type that declares no keys skips
    // the later checks. The count check above has already run for it.
    if (r.keys.empty()) continue;
    EXPECT_EQ(r.keys.front().key, r.first);
    EXPECT_EQ(r.keys.back().key, r.last);
    // Compares ordered vectors, so a required key that moves relative to another fails even when
    // the set of names is the same.
    EXPECT_EQ(requiredOf(r.keys), r.required);
    const std::vector<std::string> names = namesOf(r.keys);
    // Putting the names into a set drops repeats. For names {id, name, id}, the set has 2 entries
    // against 3 names.
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), names.size()) << "a key repeats";
    // This applies only to default-constructible types, and such a type is expected to declare no
    // non-null key. The map count must equal the declared count: VertexCreateInput, for example,
    // must hold 4 entries.
    if (r.entriesOfMinimal) {
      EXPECT_TRUE(r.required.empty());
      EXPECT_EQ(r.entriesOfMinimal(), r.count);
    }
  }
}

TEST(CreateFamilies, FirstShareKeysAsDeclared) { checkRows(firstShare()); }
TEST(CreateFamilies, SecondShareKeysAsDeclared) { checkRows(secondShare()); }
TEST(CreateFamilies, ConfigurationArgumentKeysAsDeclared) { checkRows(configurationArguments()); }

// The whole inputs that most variants derive from, key by key with their types.
TEST(CreateFamilies, WholeInputsInFull) {
  // The whole vehicle create input has 28 keys. "vin" comes first and is the only non-null key,
  // and "isDeliverable" comes last.
  const std::vector<Key> vehicle = {
      {"vin", "String!"},
      {"id", "ID"},
      {"txInfo", "TxNodeCreateOneWithoutVehicleInput"},
      {"status", "VehicleStatus"},
      {"model", "ModelCreateOneWithoutVehiclesInput"},
      {"dealer", "CompanyCreateOneInput"},
      {"distributor", "CompanyCreateOneInput"},
      {"oem", "CompanyCreateOneInput"},
      {"company", "CompanyCreateOneWithoutVehiclesInput"},
      {"components", "ComponentCreateManyWithoutVehicleInput"},
      {"specs", "ProductSpecCreateManyInput"},
      {"buyer", "BuyerCreateOneInput"},
      {"owner", "UserCreateOneInput"},
      {"device", "DeviceCreateOneWithoutVehicleInput"},
      {"peripheral", "PeripheralCreateOneWithoutVehicleInput"},
      {"isHealthy", "Boolean"},
      {"lastMarkedLongitude", "String"},
      {"lastMarkedLatitude", "String"},
      {"rentalStatus", "RentalStatus"},
      {"rides", "RideCreateManyWithoutVehicleInput"},
      {"currentRide", "RideCreateOneInput"},
      {"modelTag", "String"},
      {"warranty", "WarrantyCreateOneInput"},
      {"invoice", "InvoiceCreateOneInput"},
      {"fence", "FenceCreateOneWithoutVehiclesInput"},
      {"config", "VehicleConfigCreateOneWithoutVehicleInput"},
      {"metrics", "VehicleMetricsCreateOneWithoutVehicleInput"},
      {"isDeliverable", "Boolean"},
  };
  // Compares names, types and order together. Changing one key's type alone is enough to fail.
  EXPECT_EQ(keysOf(VehicleCreateInput::fieldDescriptions()), vehicle);

  // The whole company create input has 27 keys, and only "name" is non-null. The relations to
  // other companies use the four "Without" many-wrappers.
  const std::vector<Key> company = {
      {"id", "ID"},
      {"name", "String!"},
      {"token", "String"},
      {"txInfo", "TxNodeCreateOneWithoutCompanyInput"},
      {"code", "String"},
      {"phone", "String"},
      {"phone1", "String"},
      {"address", "String"},
      {"companyLogo", "FileCreateOneInput"},
      {"users", "UserCreateManyWithoutCompanyInput"},
      {"logoBuffer", "String"},
      {"models", "ModelCreateManyWithoutCompanyInput"},
      {"components", "ProductCreateManyWithoutCompanyInput"},
      {"inventory", "ComponentCreateManyWithoutOwnerInput"},
      {"vehicles", "VehicleCreateManyWithoutCompanyInput"},
      {"type", "companyType"},
      {"distributors", "CompanyCreateManyWithoutDistributorsInput"},
      {"dealers", "CompanyCreateManyWithoutDealersInput"},
      {"oems", "CompanyCreateManyWithoutOemsInput"},
      {"suppliers", "CompanyCreateManyWithoutSuppliersInput"},
      {"status", "statusType"},
      {"gstNumber", "String"},
      {"panNumber", "String"},
      {"cinNumber", "String"},
      {"apps", "ApplicationCreateManyInput"},
      {"isAlsoRideSharing", "Boolean"},
      {"rentalUsers", "UserCreateManyWithoutRentalCompaniesInput"},
  };
  EXPECT_EQ(keysOf(CompanyCreateInput::fieldDescriptions()), company);

  // The whole user create input has 26 keys and none of them is non-null. "address" comes first
  // and "id" comes thirteenth.
  const std::vector<Key> user = {
      {"address", "String"},
      {"addresses", "VertexCreateManyInput"},
      {"email", "String"},
      {"openId", "String"},
      {"id_token", "String"},
      {"txInfo", "TxNodeCreateOneWithoutUserInput"},
      {"unionId", "String"},
      {"dob", "String"},
      {"phone", "String"},
      {"altPhone1", "String"},
      {"altPhone2", "String"},
      {"gender", "genderType"},
      {"id", "ID"},
      {"firstName", "String"},
      {"lastName", "String"},
      {"license", "String"},
      {"password", "String"},
      {"firebase", "FirebaseProfileCreateOneInput"},
      {"role", "Role"},
      {"company", "CompanyCreateOneWithoutUsersInput"},
      {"rentalCompanies", "CompanyCreateManyWithoutRentalUsersInput"},
      {"apps", "ApplicationCreateManyWithoutUsersInput"},
      {"status", "statusType"},
      {"vehiclesDriven", "RideCreateManyWithoutRiderInput"},
      {"kyc", "KYCCreateOneInput"},
      {"wallet", "WalletCreateOneWithoutUserInput"},
  };
  EXPECT_EQ(keysOf(UserCreateInput::fieldDescriptions()), user);

  // The whole transaction-node create input has 11 keys, all nullable. Every "Without" variant of
  // it drops exactly one of the relation keys.
  const std::vector<Key> txNode = {
      {"id", "ID"},
      {"type", "TxNodeType"},
      {"company", "CompanyCreateOneWithoutTxInfoInput"},
      {"component", "ComponentCreateOneWithoutTxInfoInput"},
      {"user", "UserCreateOneWithoutTxInfoInput"},
      {"buyer", "BuyerCreateOneWithoutTxInfoInput"},
      {"vehicle", "VehicleCreateOneWithoutTxInfoInput"},
      {"assets", "TxNodeCreateManyWithoutOwnerInput"},
      {"owner", "TxNodeCreateOneWithoutAssetsInput"},
      {"pricing", "PriceInfoCreateManyInput"},
      {"pricingSchemes", "PriceInfoCreateManyWithoutPublisherInput"},
  };
  EXPECT_EQ(keysOf(TxNodeCreateInput::fieldDescriptions()), txNode);
}

// ---- "Without" variants ----

struct VariantRow {
  // This is the variant's generated type name, taken from the type itself.
  std::string_view variant;
  std::vector<Key> variantKeys;
  // This is the whole input's type name, used in the failure message when the left-out key is
  // absent.
  std::string_view whole;
  std::vector<Key> wholeKeys;
  // This is the back-relation key the variant must lack. Its name also forms the tail of the
  // variant's type name.
  std::string_view leftOut;
};

// Both names and both key lists are read from the generated types. The only literal a row supplies
// is the left-out key.
template <class Variant, class Whole>
VariantRow without(std::string_view leftOut) {
  return {Variant::graphQLTypeName, keysOf(Variant::fieldDescriptions()), Whole::graphQLTypeName,
          keysOf(Whole::fieldDescriptions()), leftOut};
}

// "vehiclesDriven" -> "CreateWithoutVehiclesDrivenInput", the part of a type name that names it.
std::string withoutPart(std::string_view key) {
  // Upper-cases the first character and wraps the key, so "txInfo" becomes
  // "CreateWithoutTxInfoInput". The char is cast to unsigned char because std::toupper is
  // undefined for negative values other than EOF.
  std::string y(key);
  y[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(y[0])));
  return "CreateWithout" + y + "Input";
}

// Takes the vector by value and returns a copy with every key of that name removed. An absent key
// leaves the copy unchanged.
std::vector<Key> minus(std::vector<Key> keys, std::string_view key) {
  std::erase_if(keys, [&](const Key& k) { return k.key == key; });
  return keys;
}

// Each variant is its whole input less the named back relation, every other key (with its type and
// required mark) in the same order.
TEST(CreateFamilies, EachWithoutVariantIsItsWholeInputLessTheBackRelation) {
  // Each row pairs a variant with its whole input and the single key it drops. Vehicles,
  // companies, users and transaction nodes each have several variants against one whole input.
  const VariantRow rows[] = {
      without<VehicleCreateWithoutCompanyInput, VehicleCreateInput>("company"),
      without<VehicleCreateWithoutRidesInput, VehicleCreateInput>("rides"),
      without<VehicleCreateWithoutDeviceInput, VehicleCreateInput>("device"),
      without<VehicleCreateWithoutModelInput, VehicleCreateInput>("model"),
      without<VehicleCreateWithoutTxInfoInput, VehicleCreateInput>("txInfo"),
      without<VehicleCreateWithoutComponentsInput, VehicleCreateInput>("components"),
      without<VehicleCreateWithoutConfigInput, VehicleCreateInput>("config"),
      without<VehicleConfigCreateWithoutVehicleInput, VehicleConfigCreateInput>("vehicle"),
      without<CompanyCreateWithoutTxInfoInput, CompanyCreateInput>("txInfo"),
      without<CompanyCreateWithoutComponentsInput, CompanyCreateInput>("components"),
      without<CompanyCreateWithoutUsersInput, CompanyCreateInput>("users"),
      without<CompanyCreateWithoutModelsInput, CompanyCreateInput>("models"),
      without<CompanyCreateWithoutRentalUsersInput, CompanyCreateInput>("rentalUsers"),
      without<CompanyCreateWithoutInventoryInput, CompanyCreateInput>("inventory"),
      without<CompanyCreateWithoutVehiclesInput, CompanyCreateInput>("vehicles"),
      without<CompanyCreateWithoutDistributorsInput, CompanyCreateInput>("distributors"),
      without<CompanyCreateWithoutDealersInput, CompanyCreateInput>("dealers"),
      without<CompanyCreateWithoutOemsInput, CompanyCreateInput>("oems"),
      without<CompanyCreateWithoutSuppliersInput, CompanyCreateInput>("suppliers"),
      without<UserCreateWithoutTxInfoInput, UserCreateInput>("txInfo"),
      without<UserCreateWithoutCompanyInput, UserCreateInput>("company"),
      without<UserCreateWithoutAppsInput, UserCreateInput>("apps"),
      without<UserCreateWithoutRentalCompaniesInput, UserCreateInput>("rentalCompanies"),
      without<UserCreateWithoutVehiclesDrivenInput, UserCreateInput>("vehiclesDriven"),
      without<ApplicationCreateWithoutUsersInput, ApplicationCreateInput>("users"),
      without<DeviceCreateWithoutVehicleInput, DeviceCreateInput>("vehicle"),
      without<RideCreateWithoutRiderInput, RideCreateInput>("rider"),
      without<RideCreateWithoutVehicleInput, RideCreateInput>("vehicle"),
      without<TxNodeCreateWithoutAssetsInput, TxNodeCreateInput>("assets"),
      without<TxNodeCreateWithoutBuyerInput, TxNodeCreateInput>("buyer"),
      without<TxNodeCreateWithoutPricingSchemesInput, TxNodeCreateInput>("pricingSchemes"),
      without<TxNodeCreateWithoutUserInput, TxNodeCreateInput>("user"),
      without<TxNodeCreateWithoutCompanyInput, TxNodeCreateInput>("company"),
      without<TxNodeCreateWithoutComponentInput, TxNodeCreateInput>("component"),
      without<TxNodeCreateWithoutVehicleInput, TxNodeCreateInput>("vehicle"),
      without<TxNodeCreateWithoutOwnerInput, TxNodeCreateInput>("owner"),
      without<InvoiceCreateWithoutPassbookInput, InvoiceCreateInput>("passbook"),
      without<PassbookTxCreateWithoutInvoiceInput, PassbookTxCreateInput>("invoice"),
      without<ProductCreateWithoutInventoryInput, ProductCreateInput>("inventory"),
      without<ProductCreateWithoutCompanyInput, ProductCreateInput>("company"),
      without<PriceInfoCreateWithoutPublisherInput, PriceInfoCreateInput>("publisher"),
      without<BuyerCreateWithoutTxInfoInput, BuyerCreateInput>("txInfo"),
  };
  for (const VariantRow& r : rows) {
    SCOPED_TRACE(std::string(r.variant));
    // minus() returns the whole list unchanged for an absent key, so this is checked separately.
    // Without it, a variant identical to its whole input would pass the next check.
    EXPECT_TRUE(hasKey(r.wholeKeys, r.leftOut)) << r.whole << " has no key " << r.leftOut;
    // The vectors compare whole keys, so the remaining keys must match in type and required mark
    // as well as in order.
    EXPECT_EQ(r.variantKeys, minus(r.wholeKeys, r.leftOut));
    EXPECT_TRUE(r.variant.ends_with(withoutPart(r.leftOut)));  // named after the key it leaves out
  }
}

// Components and models have no whole create input: two variants agree once both left-out keys are
// gone, and each keeps the key the other leaves out.
struct SiblingRow {
  // This is the first variant's name, checked to end in the "Without" part for aLacks.
  std::string_view a;
  std::vector<Key> aKeys;
  // This is the relation the first variant drops, which the second variant must still have.
  std::string_view aLacks;
  std::string_view b;
  std::vector<Key> bKeys;
  // This is the relation the second variant drops, which the first variant must still have.
  std::string_view bLacks;
};

// As with without(), names and keys come from the generated types. The row supplies only the two
// dropped keys.
template <class A, class B>
SiblingRow siblings(std::string_view aLacks, std::string_view bLacks) {
  return {A::graphQLTypeName, keysOf(A::fieldDescriptions()), aLacks,
          B::graphQLTypeName, keysOf(B::fieldDescriptions()), bLacks};
}

TEST(CreateFamilies, VariantsWithoutAWholeInputAgreeWithEachOther) {
  // ComponentCreateWithoutVehicleInput appears in two rows, so both of its siblings are checked
  // against it.
  const SiblingRow rows[] = {
      siblings<ComponentCreateWithoutVehicleInput, ComponentCreateWithoutOwnerInput>("vehicle", "owner"),
      siblings<ComponentCreateWithoutTxInfoInput, ComponentCreateWithoutPrototypeInput>("txInfo", "prototype"),
      siblings<ComponentCreateWithoutVehicleInput, ComponentCreateWithoutTxInfoInput>("vehicle", "txInfo"),
      siblings<ModelCreateWithoutCompanyInput, ModelCreateWithoutVehiclesInput>("company", "vehicles"),
  };
  for (const SiblingRow& r : rows) {
    SCOPED_TRACE(std::string(r.a) + " / " + std::string(r.b));
    EXPECT_TRUE(r.a.ends_with(withoutPart(r.aLacks)));
    EXPECT_TRUE(r.b.ends_with(withoutPart(r.bLacks)));
    // These four checks show each variant lacks its own key and keeps the other's. Otherwise the
    // equality below could pass with both keys missing or both present.
    EXPECT_FALSE(hasKey(r.aKeys, r.aLacks));
    EXPECT_TRUE(hasKey(r.aKeys, r.bLacks));
    EXPECT_FALSE(hasKey(r.bKeys, r.bLacks));
    EXPECT_TRUE(hasKey(r.bKeys, r.aLacks));
    // Removing from each variant the key the other lacks should leave identical lists. For
    // example, WithoutVehicle less "owner" equals WithoutOwner less "vehicle".
    EXPECT_EQ(minus(r.aKeys, r.bLacks), minus(r.bKeys, r.aLacks));
  }
  // The component's seventh key is the relation its variant keeps of "owner" and "vehicle".
  EXPECT_EQ(keysOf(ComponentCreateWithoutVehicleInput::fieldDescriptions())[6],
            (Key{"owner", "CompanyCreateOneWithoutInventoryInput"}));
  // Both variants hold their kept relation at index 6, so the two relations sit in the same slot
  // of otherwise equal lists.
  EXPECT_EQ(keysOf(ComponentCreateWithoutOwnerInput::fieldDescriptions())[6],
            (Key{"vehicle", "VehicleCreateOneWithoutComponentsInput"}));
}

// ---- wrappers ----

struct WrapperRow {
  std::string_view name;
  // These are the wrapper's declared keys, compared in checkWrappers with exactly "create" then
  // "connect".
  std::vector<Key> keys;
  // This is the name of the Create template argument. The expected key types are built from it.
  std::string_view create;
  std::string_view connect;
  // This chooses the list form "[X!]" for the expected key types. It also chooses the "CreateMany"
  // rather than the "CreateOne" shape when the name is parsed.
  bool many;
  // Counts the map entries of a default-constructed wrapper. checkWrappers expects 2.
  std::size_t (*entriesOfEmpty)();
  // Gives the JSON produced from a default-constructed wrapper. checkWrappers expects an empty
  // object.
  nlohmann::json (*sentEmpty)();
};

template <class W>
nlohmann::json sentEmpty() {
  // Passes a default-constructed W to testsupport::sent, so the check covers a wrapper with
  // nothing set.
  return testsupport::sent(W());
}

template <class W, class Create, class Connect>
WrapperRow one() {
  // These asserts pin the accessor return types, so a wrapper whose create() or connect() carries
  // another type fails to compile. The row is then built with many set to false.
  static_assert(std::is_same_v<decltype(std::declval<const W&>().create()), Field<Create>>);
  static_assert(std::is_same_v<decltype(std::declval<const W&>().connect()), Field<Connect>>);
  return {W::graphQLTypeName, keysOf(W::fieldDescriptions()), Create::graphQLTypeName, Connect::graphQLTypeName,
          false, [] { return W().graphQLMap.size(); }, &sentEmpty<W>};
}

template <class W, class Create, class Connect>
WrapperRow many() {
  // Here the accessors must return Fields of vectors, and the row is built with many set to true.
  static_assert(std::is_same_v<decltype(std::declval<const W&>().create()), Field<std::vector<Create>>>);
  static_assert(std::is_same_v<decltype(std::declval<const W&>().connect()), Field<std::vector<Connect>>>);
  return {W::graphQLTypeName, keysOf(W::fieldDescriptions()), Create::graphQLTypeName, Connect::graphQLTypeName,
          true, [] { return W().graphQLMap.size(); }, &sentEmpty<W>};
}

// The type arguments of each entry are what the static_asserts in one() and many() check, while
// the names are checked at run time.
std::vector<WrapperRow> firstShareWrappers() {
  return {
      one<PriceInfoCreateOneInput, PriceInfoCreateInput, PriceInfoWhereUniqueInput>(),
      many<PriceInfoCreateManyInput, PriceInfoCreateInput, PriceInfoWhereUniqueInput>(),
      many<PriceInfoCreateManyWithoutPublisherInput, PriceInfoCreateWithoutPublisherInput, PriceInfoWhereUniqueInput>(),
      many<TaxDiscountCreateManyInput, TaxDiscountCreateInput, TaxDiscountWhereUniqueInput>(),
      many<EmiInfoCreateManyInput, EmiInfoCreateInput, EmiInfoWhereUniqueInput>(),
      one<PaymentMetaCreateOneInput, PaymentMetaCreateInput, PaymentMetaWhereUniqueInput>(),

      one<TxNodeCreateOneWithoutPricingSchemesInput, TxNodeCreateWithoutPricingSchemesInput, TxNodeWhereUniqueInput>(),
      one<TxNodeCreateOneWithoutUserInput, TxNodeCreateWithoutUserInput, TxNodeWhereUniqueInput>(),
      one<TxNodeCreateOneWithoutCompanyInput, TxNodeCreateWithoutCompanyInput, TxNodeWhereUniqueInput>(),
      one<TxNodeCreateOneWithoutComponentInput, TxNodeCreateWithoutComponentInput, TxNodeWhereUniqueInput>(),
      one<TxNodeCreateOneWithoutVehicleInput, TxNodeCreateWithoutVehicleInput, TxNodeWhereUniqueInput>(),
      many<TxNodeCreateManyWithoutOwnerInput, TxNodeCreateWithoutOwnerInput, TxNodeWhereUniqueInput>(),

      one<CompanyCreateOneInput, CompanyCreateInput, CompanyWhereUniqueInput>(),
      one<CompanyCreateOneWithoutTxInfoInput, CompanyCreateWithoutTxInfoInput, CompanyWhereUniqueInput>(),
      one<CompanyCreateOneWithoutComponentsInput, CompanyCreateWithoutComponentsInput, CompanyWhereUniqueInput>(),
      one<CompanyCreateOneWithoutUsersInput, CompanyCreateWithoutUsersInput, CompanyWhereUniqueInput>(),
      one<CompanyCreateOneWithoutModelsInput, CompanyCreateWithoutModelsInput, CompanyWhereUniqueInput>(),
      many<CompanyCreateManyWithoutRentalUsersInput, CompanyCreateWithoutRentalUsersInput, CompanyWhereUniqueInput>(),

      one<UserCreateOneInput, UserCreateInput, UserWhereUniqueInput>(),
      one<UserCreateOneWithoutTxInfoInput, UserCreateWithoutTxInfoInput, UserWhereUniqueInput>(),
      many<UserCreateManyWithoutCompanyInput, UserCreateWithoutCompanyInput, UserWhereUniqueInput>(),
      one<FileCreateOneInput, FileCreateInput, FileWhereUniqueInput>(),
      one<FirebaseProfileCreateOneInput, FirebaseProfileCreateInput, FirebaseProfileWhereUniqueInput>(),
      many<VertexCreateManyInput, VertexCreateInput, VertexWhereUniqueInput>(),

      one<ProductCreateOneWithoutInventoryInput, ProductCreateWithoutInventoryInput, ProductWhereUniqueInput>(),
      many<ProductCreateManyInput, ProductCreateInput, ProductWhereUniqueInput>(),
      many<ProductCreateManyWithoutCompanyInput, ProductCreateWithoutCompanyInput, ProductWhereUniqueInput>(),
      many<ProductSpecCreateManyInput, ProductSpecCreateInput, ProductSpecWhereUniqueInput>(),
      one<ComponentCreateOneWithoutTxInfoInput, ComponentCreateWithoutTxInfoInput, ComponentWhereUniqueInput>(),
      many<ComponentCreateManyWithoutPrototypeInput, ComponentCreateWithoutPrototypeInput, ComponentWhereUniqueInput>(),
      many<ComponentCreateManyWithoutOwnerInput, ComponentCreateWithoutOwnerInput, ComponentWhereUniqueInput>(),

      many<ModelCreateManyWithoutCompanyInput, ModelCreateWithoutCompanyInput, ModelWhereUniqueInput>(),
      one<ModelCreateOneWithoutVehiclesInput, ModelCreateWithoutVehiclesInput, ModelWhereUniqueInput>(),
      one<VehicleCreateOneWithoutTxInfoInput, VehicleCreateWithoutTxInfoInput, VehicleWhereUniqueInput>(),
      one<VehicleCreateOneWithoutComponentsInput, VehicleCreateWithoutComponentsInput, VehicleWhereUniqueInput>(),
      one<BuyerCreateOneWithoutTxInfoInput, BuyerCreateWithoutTxInfoInput, BuyerWhereUniqueInput>(),
  };
}

// As in firstShareWrappers, a wrong element type for create or connect stops compilation rather
// than failing a test.
std::vector<WrapperRow> secondShareWrappers() {
  return {
      one<VehicleCreateOneWithoutRidesInput, VehicleCreateWithoutRidesInput, VehicleWhereUniqueInput>(),
      one<VehicleCreateOneWithoutDeviceInput, VehicleCreateWithoutDeviceInput, VehicleWhereUniqueInput>(),
      many<VehicleCreateManyInput, VehicleCreateInput, VehicleWhereUniqueInput>(),
      many<VehicleCreateManyWithoutCompanyInput, VehicleCreateWithoutCompanyInput, VehicleWhereUniqueInput>(),
      many<VehicleCreateManyWithoutModelInput, VehicleCreateWithoutModelInput, VehicleWhereUniqueInput>(),

      one<VehicleConfigCreateOneWithoutVehicleInput, VehicleConfigCreateWithoutVehicleInput,
          VehicleConfigWhereUniqueInput>(),
      one<VehicleMetricsCreateOneWithoutVehicleInput, VehicleMetricsCreateWithoutVehicleInput,
          VehicleMetricsWhereUniqueInput>(),
      many<VehicleGroupCreateManyInput, VehicleGroupCreateInput, VehicleGroupWhereUniqueInput>(),

      one<FenceCreateOneWithoutVehiclesInput, FenceCreateWithoutVehiclesInput, FenceWhereUniqueInput>(),
      many<ComponentCreateManyWithoutVehicleInput, ComponentCreateWithoutVehicleInput, ComponentWhereUniqueInput>(),

      one<CompanyCreateOneWithoutInventoryInput, CompanyCreateWithoutInventoryInput, CompanyWhereUniqueInput>(),
      one<CompanyCreateOneWithoutVehiclesInput, CompanyCreateWithoutVehiclesInput, CompanyWhereUniqueInput>(),
      many<CompanyCreateManyWithoutDistributorsInput, CompanyCreateWithoutDistributorsInput,
           CompanyWhereUniqueInput>(),
      many<CompanyCreateManyWithoutDealersInput, CompanyCreateWithoutDealersInput, CompanyWhereUniqueInput>(),
      many<CompanyCreateManyWithoutOemsInput, CompanyCreateWithoutOemsInput, CompanyWhereUniqueInput>(),
      many<CompanyCreateManyWithoutSuppliersInput, CompanyCreateWithoutSuppliersInput, CompanyWhereUniqueInput>(),

      one<UserCreateOneWithoutVehiclesDrivenInput, UserCreateWithoutVehiclesDrivenInput, UserWhereUniqueInput>(),
      many<UserCreateManyWithoutAppsInput, UserCreateWithoutAppsInput, UserWhereUniqueInput>(),
      many<UserCreateManyWithoutRentalCompaniesInput, UserCreateWithoutRentalCompaniesInput, UserWhereUniqueInput>(),

      many<ApplicationCreateManyInput, ApplicationCreateInput, ApplicationWhereUniqueInput>(),
      many<ApplicationCreateManyWithoutUsersInput, ApplicationCreateWithoutUsersInput, ApplicationWhereUniqueInput>(),
      one<WalletCreateOneWithoutUserInput, WalletCreateWithoutUserInput, WalletWhereUniqueInput>(),

      one<KYCCreateOneInput, KYCCreateInput, KYCWhereUniqueInput>(),
      one<KYCDocCreateOneInput, KYCDocCreateInput, KYCDocWhereUniqueInput>(),
      many<KYCDocCreateManyInput, KYCDocCreateInput, KYCDocWhereUniqueInput>(),
      many<KYCAssociationCreateManyWithoutKycInput, KYCAssociationCreateWithoutKycInput,
           KYCAssociationWhereUniqueInput>(),
      many<KYCAssociationDocStatusCreateManyInput, KYCAssociationDocStatusCreateInput,
           KYCAssociationDocStatusWhereUniqueInput>(),

      one<DeviceCreateOneWithoutVehicleInput, DeviceCreateWithoutVehicleInput, DeviceWhereUniqueInput>(),
      many<DeviceCreateManyInput, DeviceCreateInput, DeviceWhereUniqueInput>(),
      one<PeripheralCreateOneWithoutVehicleInput, PeripheralCreateWithoutVehicleInput, PeripheralWhereUniqueInput>(),

      one<RideCreateOneInput, RideCreateInput, RideWhereUniqueInput>(),
      many<RideCreateManyWithoutRiderInput, RideCreateWithoutRiderInput, RideWhereUniqueInput>(),
      many<RideCreateManyWithoutVehicleInput, RideCreateWithoutVehicleInput, RideWhereUniqueInput>(),
      many<pauseActivityCreateManyInput, pauseActivityCreateInput, pauseActivityWhereUniqueInput>(),

      one<ModelConfigCreateOneWithoutModelInput, ModelConfigCreateWithoutModelInput, ModelConfigWhereUniqueInput>(),
      one<WarrantyCreateOneInput, WarrantyCreateInput, WarrantyWhereUniqueInput>(),
      one<VertexCreateOneInput, VertexCreateInput, VertexWhereUniqueInput>(),

      one<TxNodeCreateOneInput, TxNodeCreateInput, TxNodeWhereUniqueInput>(),
      one<TxNodeCreateOneWithoutAssetsInput, TxNodeCreateWithoutAssetsInput, TxNodeWhereUniqueInput>(),
      one<TxNodeCreateOneWithoutBuyerInput, TxNodeCreateWithoutBuyerInput, TxNodeWhereUniqueInput>(),
      one<BuyerCreateOneInput, BuyerCreateInput, BuyerWhereUniqueInput>(),

      one<InvoiceCreateOneInput, InvoiceCreateInput, InvoiceWhereUniqueInput>(),
      one<InvoiceCreateOneWithoutPassbookInput, InvoiceCreateWithoutPassbookInput, InvoiceWhereUniqueInput>(),
      many<PassbookTxCreateManyInput, PassbookTxCreateInput, PassbookTxWhereUniqueInput>(),
      many<PassbookTxCreateManyWithoutInvoiceInput, PassbookTxCreateWithoutInvoiceInput, PassbookTxWhereUniqueInput>(),

      one<PaymentMetaContactInfoCreateOneInput, PaymentMetaContactInfoCreateInput,
          PaymentMetaContactInfoWhereUniqueInput>(),
      one<BankDetailsCreateOneInput, BankDetailsCreateInput, BankDetailsWhereUniqueInput>(),
  };
}

// What the wrapper's name says it carries: X + CreateOne/CreateMany [+ Without + Y] + Input holds
// X + Create [+ Without + Y] + Input and X + WhereUniqueInput.
std::pair<std::string, std::string> carriedByName(std::string_view wrapper, bool many) {
  // Finds the first occurrence of the shape. The text before it is the entity, and the text after
  // it ("Input" or "Without...Input") is appended to entity + "Create". For
  // "CompanyCreateOneWithoutUsersInput" with many false, the shape is found at 7, giving
  // "CompanyCreateWithoutUsersInput" and "CompanyWhereUniqueInput".
  const std::string_view shape = many ? "CreateMany" : "CreateOne";
  const std::size_t at = wrapper.find(shape);
  // Returns a placeholder that matches no type name, so the comparison in checkWrappers fails and
  // shows the missing shape. A many wrapper flagged as one, or the reverse, lands here.
  if (at == std::string_view::npos) return {"<no " + std::string(shape) + ">", ""};
  const std::string entity(wrapper.substr(0, at));
  return {entity + "Create" + std::string(wrapper.substr(at + shape.size())), entity + "WhereUniqueInput"};
}

void checkWrappers(const std::vector<WrapperRow>& rows) {
  for (const WrapperRow& w : rows) {
    SCOPED_TRACE(std::string(w.name));
    const std::string create(w.create), connect(w.connect);
    // For "VehicleCreateManyInput", the expected keys are {"create","[VehicleCreateInput!]"} then
    // {"connect","[VehicleWhereUniqueInput!]"}. A one-wrapper expects the bare, nullable type
    // names.
    const std::vector<Key> expected = w.many ? std::vector<Key>{{"create", "[" + create + "!]"},
                                                               {"connect", "[" + connect + "!]"}}
                                             : std::vector<Key>{{"create", create}, {"connect", connect}};
    // The comparison covers order as well as names and types, so "connect" before "create" fails.
    EXPECT_EQ(w.keys, expected);
    // The template arguments must agree with the types the wrapper's own name implies.
    EXPECT_EQ(carriedByName(w.name, w.many), std::make_pair(create, connect));
    EXPECT_EQ(w.entriesOfEmpty(), 2u);
    EXPECT_EQ(w.sentEmpty(), nlohmann::json::object());
  }
}

TEST(CreateFamilies, FirstShareWrappersCarryCreateThenConnect) { checkWrappers(firstShareWrappers()); }
TEST(CreateFamilies, SecondShareWrappersCarryCreateThenConnect) { checkWrappers(secondShareWrappers()); }
TEST(CreateFamilies, ConfigurationWrapperCarriesCreateThenConnect) {
  // This wrapper is checked on its own, so it is not counted in either share's totals.
  checkWrappers({one<VehicleCreateOneWithoutConfigInput, VehicleCreateWithoutConfigInput, VehicleWhereUniqueInput>()});
}

// ---- the totals of the families table ----

std::string shapeOf(std::string_view name) {
  // The selector suffix is tested first. "CreateOne" is tried before "CreateMany", and neither is
  // a substring of the other.
  if (name.ends_with("WhereUniqueInput")) return "where-unique";
  for (std::string_view shape : {"CreateOne", "CreateMany"}) {
    const std::size_t at = name.find(shape);
    if (at != std::string_view::npos)
      return std::string(shape) + (name.substr(at).starts_with(std::string(shape) + "Without") ? " without" : "");
  }
  // A data variant such as "RideCreateWithoutRiderInput" is caught here, before the plain
  // "CreateInput" suffix check.
  if (name.find("CreateWithout") != std::string_view::npos) return "data without";
  if (name.ends_with("CreateInput")) return "data";
  // Anything left over is the scalar-list create. "DeviceCreateodoResetLogInput" neither contains
  // "CreateWithout" nor ends in "CreateInput".
  return "scalar-list";
}

// Type rows and wrapper rows of the second share are counted together by the shape read from their
// names. The names also go into a set so that repeats can be detected.
TEST(CreateFamilies, FamilyTotalsOfTheSecondShare) {
  std::map<std::string, std::size_t> totals;
  std::set<std::string> names;
  std::size_t idOnly = 0;
  for (const TypeRow& r : secondShare()) {
    ++totals[shapeOf(r.name)];
    names.insert(std::string(r.name));
    // This counts the selectors whose only key is {"id","ID"}.
    if (shapeOf(r.name) == "where-unique" && r.keys == std::vector<Key>{{"id", "ID"}}) ++idOnly;
  }
  for (const WrapperRow& w : secondShareWrappers()) {
    ++totals[shapeOf(w.name)];
    names.insert(std::string(w.name));
  }
  // The expected totals add up to 16 + 29 + 10 + 15 + 8 + 14 + 27 + 1 = 120, the same as the
  // expected number of distinct names.
  const std::map<std::string, std::size_t> expected = {
      {"data", 16},       {"data without", 29},      {"CreateOne", 10}, {"CreateOne without", 15},
      {"CreateMany", 8}, {"CreateMany without", 14}, {"where-unique", 27}, {"scalar-list", 1},
  };
  EXPECT_EQ(totals, expected);
  // 27 selectors less 21 id-only ones leaves 6 with more keys: company, user, application, file,
  // device and model.
  EXPECT_EQ(idOnly, 21u);
  // With 120 rows counted and 120 distinct names, no type appears twice in the second share.
  EXPECT_EQ(names.size(), 120u);
  // The first share adds its own types and repeats none of these.
  for (const TypeRow& r : firstShare()) EXPECT_EQ(names.count(std::string(r.name)), 0u) << r.name;
  // Wrapper names of the first share are checked the same way against the second share's set.
  for (const WrapperRow& w : firstShareWrappers()) EXPECT_EQ(names.count(std::string(w.name)), 0u) << w.name;
}

// Selectors that name their record by more than its id, in their order.
TEST(CreateFamilies, SelectorsWithSeveralUniqueKeys) {
  // Each pair holds the selector's declared keys and the expected list in order. The user selector
  // puts "id" last, and none of these keys is non-null.
  const std::pair<std::vector<Key>, std::vector<Key>> rows[] = {
      {keysOf(CompanyWhereUniqueInput::fieldDescriptions()), {{"id", "ID"}, {"name", "String"}}},
      {keysOf(UserWhereUniqueInput::fieldDescriptions()),
       {{"email", "String"}, {"openId", "String"}, {"id_token", "String"}, {"unionId", "String"},
        {"phone", "String"}, {"id", "ID"}}},
      {keysOf(ApplicationWhereUniqueInput::fieldDescriptions()), {{"id", "ID"}, {"package", "String"}}},
      {keysOf(FileWhereUniqueInput::fieldDescriptions()), {{"id", "ID"}, {"name", "String"}}},
      {keysOf(DeviceWhereUniqueInput::fieldDescriptions()), {{"id", "ID"}, {"deviceId", "String"}}},
      {keysOf(ModelWhereUniqueInput::fieldDescriptions()), {{"id", "ID"}, {"key", "String"}}},
      {keysOf(ProductWhereUniqueInput::fieldDescriptions()), {{"id", "ID"}, {"key", "String"}}},
      {keysOf(FirebaseProfileWhereUniqueInput::fieldDescriptions()), {{"id", "ID"}, {"uid", "String"}}},
  };
  // The pairs are compared whole, so key order and types both count.
  for (const auto& [got, expected] : rows) EXPECT_EQ(got, expected);
}

}  // namespace
}  // namespace mobrix::graphql
