// The update input families as the backend defines them: every update data input with its declared
// keys (count, first and last, copied by hand), nothing required and nothing sent when nothing is
// given; each as its create input less "id" with the update wrappers in place of the create ones;
// each update-many data input as its update data less the relations; every wrapper and item input
// with the keys, key order and element types of its shape; and the totals of the two families.
#include <algorithm>
#include <cstddef>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "mobrix/graphql/field.hpp"
#include "mobrix/graphql/input_description.hpp"
#include "mobrix/graphql/inputs/arguments/DeviceUpdateInput.hpp"
#include "mobrix/graphql/inputs/creates/ApplicationCreateInput.hpp"
#include "mobrix/graphql/inputs/creates/ApplicationCreateWithoutUsersInput.hpp"
#include "mobrix/graphql/inputs/creates/BankDetailsCreateInput.hpp"
#include "mobrix/graphql/inputs/creates/BuyerCreateInput.hpp"
#include "mobrix/graphql/inputs/creates/BuyerCreateWithoutTxInfoInput.hpp"
#include "mobrix/graphql/inputs/creates/CompanyCreateInput.hpp"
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
#include "mobrix/graphql/inputs/creates/ComponentCreateWithoutOwnerInput.hpp"
#include "mobrix/graphql/inputs/creates/ComponentCreateWithoutPrototypeInput.hpp"
#include "mobrix/graphql/inputs/creates/ComponentCreateWithoutTxInfoInput.hpp"
#include "mobrix/graphql/inputs/creates/ComponentCreateWithoutVehicleInput.hpp"
#include "mobrix/graphql/inputs/creates/DeviceCreateInput.hpp"
#include "mobrix/graphql/inputs/creates/DeviceCreateWithoutVehicleInput.hpp"
#include "mobrix/graphql/inputs/creates/DeviceCreateodoResetLogInput.hpp"
#include "mobrix/graphql/inputs/creates/EmiInfoCreateInput.hpp"
#include "mobrix/graphql/inputs/creates/FenceCreateWithoutVehiclesInput.hpp"
#include "mobrix/graphql/inputs/creates/FileCreateInput.hpp"
#include "mobrix/graphql/inputs/creates/FirebaseProfileCreateInput.hpp"
#include "mobrix/graphql/inputs/creates/InvoiceCreateInput.hpp"
#include "mobrix/graphql/inputs/creates/InvoiceCreateWithoutPassbookInput.hpp"
#include "mobrix/graphql/inputs/creates/KYCAssociationCreateWithoutKycInput.hpp"
#include "mobrix/graphql/inputs/creates/KYCAssociationDocStatusCreateInput.hpp"
#include "mobrix/graphql/inputs/creates/KYCCreateInput.hpp"
#include "mobrix/graphql/inputs/creates/KYCDocCreateInput.hpp"
#include "mobrix/graphql/inputs/creates/ModelConfigCreateWithoutModelInput.hpp"
#include "mobrix/graphql/inputs/creates/ModelCreateWithoutCompanyInput.hpp"
#include "mobrix/graphql/inputs/creates/ModelCreateWithoutVehiclesInput.hpp"
#include "mobrix/graphql/inputs/creates/PassbookTxCreateInput.hpp"
#include "mobrix/graphql/inputs/creates/PassbookTxCreateWithoutInvoiceInput.hpp"
#include "mobrix/graphql/inputs/creates/PaymentMetaContactInfoCreateInput.hpp"
#include "mobrix/graphql/inputs/creates/PaymentMetaCreateInput.hpp"
#include "mobrix/graphql/inputs/creates/PeripheralCreateWithoutVehicleInput.hpp"
#include "mobrix/graphql/inputs/creates/PriceInfoCreateInput.hpp"
#include "mobrix/graphql/inputs/creates/PriceInfoCreateWithoutPublisherInput.hpp"
#include "mobrix/graphql/inputs/creates/ProductCreateInput.hpp"
#include "mobrix/graphql/inputs/creates/ProductCreateWithoutCompanyInput.hpp"
#include "mobrix/graphql/inputs/creates/ProductCreateWithoutInventoryInput.hpp"
#include "mobrix/graphql/inputs/creates/ProductSpecCreateInput.hpp"
#include "mobrix/graphql/inputs/creates/RideCreateInput.hpp"
#include "mobrix/graphql/inputs/creates/RideCreateWithoutRiderInput.hpp"
#include "mobrix/graphql/inputs/creates/RideCreateWithoutVehicleInput.hpp"
#include "mobrix/graphql/inputs/creates/TaxDiscountCreateInput.hpp"
#include "mobrix/graphql/inputs/creates/TxNodeCreateInput.hpp"
#include "mobrix/graphql/inputs/creates/TxNodeCreateWithoutAssetsInput.hpp"
#include "mobrix/graphql/inputs/creates/TxNodeCreateWithoutBuyerInput.hpp"
#include "mobrix/graphql/inputs/creates/TxNodeCreateWithoutCompanyInput.hpp"
#include "mobrix/graphql/inputs/creates/TxNodeCreateWithoutComponentInput.hpp"
#include "mobrix/graphql/inputs/creates/TxNodeCreateWithoutOwnerInput.hpp"
#include "mobrix/graphql/inputs/creates/TxNodeCreateWithoutPricingSchemesInput.hpp"
#include "mobrix/graphql/inputs/creates/TxNodeCreateWithoutUserInput.hpp"
#include "mobrix/graphql/inputs/creates/TxNodeCreateWithoutVehicleInput.hpp"
#include "mobrix/graphql/inputs/creates/UserCreateInput.hpp"
#include "mobrix/graphql/inputs/creates/UserCreateOneInput.hpp"
#include "mobrix/graphql/inputs/creates/UserCreateWithoutAppsInput.hpp"
#include "mobrix/graphql/inputs/creates/UserCreateWithoutCompanyInput.hpp"
#include "mobrix/graphql/inputs/creates/UserCreateWithoutRentalCompaniesInput.hpp"
#include "mobrix/graphql/inputs/creates/UserCreateWithoutTxInfoInput.hpp"
#include "mobrix/graphql/inputs/creates/UserCreateWithoutVehiclesDrivenInput.hpp"
#include "mobrix/graphql/inputs/creates/UserWhereUniqueInput.hpp"
#include "mobrix/graphql/inputs/creates/VehicleConfigCreateWithoutVehicleInput.hpp"
#include "mobrix/graphql/inputs/creates/VehicleCreateInput.hpp"
#include "mobrix/graphql/inputs/creates/VehicleCreateWithoutCompanyInput.hpp"
#include "mobrix/graphql/inputs/creates/VehicleCreateWithoutComponentsInput.hpp"
#include "mobrix/graphql/inputs/creates/VehicleCreateWithoutDeviceInput.hpp"
#include "mobrix/graphql/inputs/creates/VehicleCreateWithoutModelInput.hpp"
#include "mobrix/graphql/inputs/creates/VehicleCreateWithoutRidesInput.hpp"
#include "mobrix/graphql/inputs/creates/VehicleCreateWithoutTxInfoInput.hpp"
#include "mobrix/graphql/inputs/creates/VehicleGroupCreateInput.hpp"
#include "mobrix/graphql/inputs/creates/VehicleMetricsCreateWithoutVehicleInput.hpp"
#include "mobrix/graphql/inputs/creates/VertexCreateInput.hpp"
#include "mobrix/graphql/inputs/creates/WalletCreateWithoutUserInput.hpp"
#include "mobrix/graphql/inputs/creates/WarrantyCreateInput.hpp"
#include "mobrix/graphql/inputs/creates/pauseActivityCreateInput.hpp"
#include "mobrix/graphql/inputs/filters/VehicleWhereUniqueInput.hpp"
#include "mobrix/graphql/inputs/nested_updates/ApplicationUpdateManyDataInput.hpp"
#include "mobrix/graphql/inputs/nested_updates/ApplicationUpdateManyWithWhereNestedInput.hpp"
#include "mobrix/graphql/inputs/nested_updates/ApplicationUpsertWithWhereUniqueNestedInput.hpp"
#include "mobrix/graphql/inputs/nested_updates/ApplicationUpsertWithWhereUniqueWithoutUsersInput.hpp"
#include "mobrix/graphql/inputs/nested_updates/BankDetailsUpdateDataInput.hpp"
#include "mobrix/graphql/inputs/nested_updates/BankDetailsUpdateOneInput.hpp"
#include "mobrix/graphql/inputs/nested_updates/BankDetailsUpsertNestedInput.hpp"
#include "mobrix/graphql/inputs/nested_updates/BuyerUpdateDataInput.hpp"
#include "mobrix/graphql/inputs/nested_updates/BuyerUpdateOneInput.hpp"
#include "mobrix/graphql/inputs/nested_updates/BuyerUpsertNestedInput.hpp"
#include "mobrix/graphql/inputs/nested_updates/CompanyUpdateManyDataInput.hpp"
#include "mobrix/graphql/inputs/nested_updates/CompanyUpdateManyWithWhereNestedInput.hpp"
#include "mobrix/graphql/inputs/nested_updates/CompanyUpsertNestedInput.hpp"
#include "mobrix/graphql/inputs/nested_updates/CompanyUpsertWithWhereUniqueWithoutDealersInput.hpp"
#include "mobrix/graphql/inputs/nested_updates/CompanyUpsertWithWhereUniqueWithoutDistributorsInput.hpp"
#include "mobrix/graphql/inputs/nested_updates/CompanyUpsertWithWhereUniqueWithoutOemsInput.hpp"
#include "mobrix/graphql/inputs/nested_updates/CompanyUpsertWithWhereUniqueWithoutRentalUsersInput.hpp"
#include "mobrix/graphql/inputs/nested_updates/CompanyUpsertWithWhereUniqueWithoutSuppliersInput.hpp"
#include "mobrix/graphql/inputs/nested_updates/CompanyUpsertWithoutComponentsInput.hpp"
#include "mobrix/graphql/inputs/nested_updates/CompanyUpsertWithoutInventoryInput.hpp"
#include "mobrix/graphql/inputs/nested_updates/CompanyUpsertWithoutModelsInput.hpp"
#include "mobrix/graphql/inputs/nested_updates/CompanyUpsertWithoutTxInfoInput.hpp"
#include "mobrix/graphql/inputs/nested_updates/CompanyUpsertWithoutUsersInput.hpp"
#include "mobrix/graphql/inputs/nested_updates/CompanyUpsertWithoutVehiclesInput.hpp"
#include "mobrix/graphql/inputs/nested_updates/ComponentUpdateManyDataInput.hpp"
#include "mobrix/graphql/inputs/nested_updates/ComponentUpdateManyWithWhereNestedInput.hpp"
#include "mobrix/graphql/inputs/nested_updates/ComponentUpsertWithWhereUniqueWithoutOwnerInput.hpp"
#include "mobrix/graphql/inputs/nested_updates/ComponentUpsertWithWhereUniqueWithoutPrototypeInput.hpp"
#include "mobrix/graphql/inputs/nested_updates/ComponentUpsertWithWhereUniqueWithoutVehicleInput.hpp"
#include "mobrix/graphql/inputs/nested_updates/ComponentUpsertWithoutTxInfoInput.hpp"
#include "mobrix/graphql/inputs/nested_updates/DeviceUpdateDataInput.hpp"
#include "mobrix/graphql/inputs/nested_updates/DeviceUpdateManyDataInput.hpp"
#include "mobrix/graphql/inputs/nested_updates/DeviceUpdateManyInput.hpp"
#include "mobrix/graphql/inputs/nested_updates/DeviceUpdateManyWithWhereNestedInput.hpp"
#include "mobrix/graphql/inputs/nested_updates/DeviceUpdateOneWithoutVehicleInput.hpp"
#include "mobrix/graphql/inputs/nested_updates/DeviceUpdateWithWhereUniqueNestedInput.hpp"
#include "mobrix/graphql/inputs/nested_updates/DeviceUpdateWithoutVehicleDataInput.hpp"
#include "mobrix/graphql/inputs/nested_updates/DeviceUpdateodoResetLogInput.hpp"
#include "mobrix/graphql/inputs/nested_updates/DeviceUpsertWithWhereUniqueNestedInput.hpp"
#include "mobrix/graphql/inputs/nested_updates/DeviceUpsertWithoutVehicleInput.hpp"
#include "mobrix/graphql/inputs/nested_updates/EmiInfoUpdateDataInput.hpp"
#include "mobrix/graphql/inputs/nested_updates/EmiInfoUpdateManyDataInput.hpp"
#include "mobrix/graphql/inputs/nested_updates/EmiInfoUpdateManyInput.hpp"
#include "mobrix/graphql/inputs/nested_updates/EmiInfoUpdateManyWithWhereNestedInput.hpp"
#include "mobrix/graphql/inputs/nested_updates/EmiInfoUpdateWithWhereUniqueNestedInput.hpp"
#include "mobrix/graphql/inputs/nested_updates/EmiInfoUpsertWithWhereUniqueNestedInput.hpp"
#include "mobrix/graphql/inputs/nested_updates/FenceUpdateOneWithoutVehiclesInput.hpp"
#include "mobrix/graphql/inputs/nested_updates/FenceUpdateWithoutVehiclesDataInput.hpp"
#include "mobrix/graphql/inputs/nested_updates/FenceUpsertWithoutVehiclesInput.hpp"
#include "mobrix/graphql/inputs/nested_updates/FileUpsertNestedInput.hpp"
#include "mobrix/graphql/inputs/nested_updates/InvoiceUpdateDataInput.hpp"
#include "mobrix/graphql/inputs/nested_updates/InvoiceUpdateOneInput.hpp"
#include "mobrix/graphql/inputs/nested_updates/InvoiceUpdateOneWithoutPassbookInput.hpp"
#include "mobrix/graphql/inputs/nested_updates/InvoiceUpdateWithoutPassbookDataInput.hpp"
#include "mobrix/graphql/inputs/nested_updates/InvoiceUpsertNestedInput.hpp"
#include "mobrix/graphql/inputs/nested_updates/InvoiceUpsertWithoutPassbookInput.hpp"
#include "mobrix/graphql/inputs/nested_updates/KYCAssociationDocStatusUpdateDataInput.hpp"
#include "mobrix/graphql/inputs/nested_updates/KYCAssociationDocStatusUpdateManyDataInput.hpp"
#include "mobrix/graphql/inputs/nested_updates/KYCAssociationDocStatusUpdateManyInput.hpp"
#include "mobrix/graphql/inputs/nested_updates/KYCAssociationDocStatusUpdateManyWithWhereNestedInput.hpp"
#include "mobrix/graphql/inputs/nested_updates/KYCAssociationDocStatusUpdateWithWhereUniqueNestedInput.hpp"
#include "mobrix/graphql/inputs/nested_updates/KYCAssociationDocStatusUpsertWithWhereUniqueNestedInput.hpp"
#include "mobrix/graphql/inputs/nested_updates/KYCAssociationUpdateManyDataInput.hpp"
#include "mobrix/graphql/inputs/nested_updates/KYCAssociationUpdateManyWithWhereNestedInput.hpp"
#include "mobrix/graphql/inputs/nested_updates/KYCAssociationUpdateManyWithoutKycInput.hpp"
#include "mobrix/graphql/inputs/nested_updates/KYCAssociationUpdateWithWhereUniqueWithoutKycInput.hpp"
#include "mobrix/graphql/inputs/nested_updates/KYCAssociationUpdateWithoutKycDataInput.hpp"
#include "mobrix/graphql/inputs/nested_updates/KYCAssociationUpsertWithWhereUniqueWithoutKycInput.hpp"
#include "mobrix/graphql/inputs/nested_updates/KYCDocUpdateDataInput.hpp"
#include "mobrix/graphql/inputs/nested_updates/KYCDocUpdateManyDataInput.hpp"
#include "mobrix/graphql/inputs/nested_updates/KYCDocUpdateManyInput.hpp"
#include "mobrix/graphql/inputs/nested_updates/KYCDocUpdateManyWithWhereNestedInput.hpp"
#include "mobrix/graphql/inputs/nested_updates/KYCDocUpdateOneInput.hpp"
#include "mobrix/graphql/inputs/nested_updates/KYCDocUpdateWithWhereUniqueNestedInput.hpp"
#include "mobrix/graphql/inputs/nested_updates/KYCDocUpsertNestedInput.hpp"
#include "mobrix/graphql/inputs/nested_updates/KYCDocUpsertWithWhereUniqueNestedInput.hpp"
#include "mobrix/graphql/inputs/nested_updates/KYCUpdateDataInput.hpp"
#include "mobrix/graphql/inputs/nested_updates/KYCUpdateOneInput.hpp"
#include "mobrix/graphql/inputs/nested_updates/KYCUpsertNestedInput.hpp"
#include "mobrix/graphql/inputs/nested_updates/ModelConfigUpdateOneWithoutModelInput.hpp"
#include "mobrix/graphql/inputs/nested_updates/ModelConfigUpdateWithoutModelDataInput.hpp"
#include "mobrix/graphql/inputs/nested_updates/ModelConfigUpsertWithoutModelInput.hpp"
#include "mobrix/graphql/inputs/nested_updates/ModelUpdateManyDataInput.hpp"
#include "mobrix/graphql/inputs/nested_updates/ModelUpdateManyWithWhereNestedInput.hpp"
#include "mobrix/graphql/inputs/nested_updates/ModelUpsertWithWhereUniqueWithoutCompanyInput.hpp"
#include "mobrix/graphql/inputs/nested_updates/ModelUpsertWithoutVehiclesInput.hpp"
#include "mobrix/graphql/inputs/nested_updates/PassbookTxUpdateDataInput.hpp"
#include "mobrix/graphql/inputs/nested_updates/PassbookTxUpdateManyDataInput.hpp"
#include "mobrix/graphql/inputs/nested_updates/PassbookTxUpdateManyInput.hpp"
#include "mobrix/graphql/inputs/nested_updates/PassbookTxUpdateManyWithWhereNestedInput.hpp"
#include "mobrix/graphql/inputs/nested_updates/PassbookTxUpdateManyWithoutInvoiceInput.hpp"
#include "mobrix/graphql/inputs/nested_updates/PassbookTxUpdateWithWhereUniqueNestedInput.hpp"
#include "mobrix/graphql/inputs/nested_updates/PassbookTxUpdateWithWhereUniqueWithoutInvoiceInput.hpp"
#include "mobrix/graphql/inputs/nested_updates/PassbookTxUpdateWithoutInvoiceDataInput.hpp"
#include "mobrix/graphql/inputs/nested_updates/PassbookTxUpsertWithWhereUniqueNestedInput.hpp"
#include "mobrix/graphql/inputs/nested_updates/PassbookTxUpsertWithWhereUniqueWithoutInvoiceInput.hpp"
#include "mobrix/graphql/inputs/nested_updates/PaymentMetaContactInfoUpdateDataInput.hpp"
#include "mobrix/graphql/inputs/nested_updates/PaymentMetaContactInfoUpdateOneInput.hpp"
#include "mobrix/graphql/inputs/nested_updates/PaymentMetaContactInfoUpsertNestedInput.hpp"
#include "mobrix/graphql/inputs/nested_updates/PaymentMetaUpsertNestedInput.hpp"
#include "mobrix/graphql/inputs/nested_updates/PeripheralUpdateOneWithoutVehicleInput.hpp"
#include "mobrix/graphql/inputs/nested_updates/PeripheralUpdateWithoutVehicleDataInput.hpp"
#include "mobrix/graphql/inputs/nested_updates/PeripheralUpsertWithoutVehicleInput.hpp"
#include "mobrix/graphql/inputs/nested_updates/PriceInfoUpdateDataInput.hpp"
#include "mobrix/graphql/inputs/nested_updates/PriceInfoUpdateManyDataInput.hpp"
#include "mobrix/graphql/inputs/nested_updates/PriceInfoUpdateManyInput.hpp"
#include "mobrix/graphql/inputs/nested_updates/PriceInfoUpdateManyWithWhereNestedInput.hpp"
#include "mobrix/graphql/inputs/nested_updates/PriceInfoUpdateManyWithoutPublisherInput.hpp"
#include "mobrix/graphql/inputs/nested_updates/PriceInfoUpdateOneInput.hpp"
#include "mobrix/graphql/inputs/nested_updates/PriceInfoUpdateWithWhereUniqueNestedInput.hpp"
#include "mobrix/graphql/inputs/nested_updates/PriceInfoUpdateWithWhereUniqueWithoutPublisherInput.hpp"
#include "mobrix/graphql/inputs/nested_updates/PriceInfoUpdateWithoutPublisherDataInput.hpp"
#include "mobrix/graphql/inputs/nested_updates/PriceInfoUpsertNestedInput.hpp"
#include "mobrix/graphql/inputs/nested_updates/PriceInfoUpsertWithWhereUniqueNestedInput.hpp"
#include "mobrix/graphql/inputs/nested_updates/PriceInfoUpsertWithWhereUniqueWithoutPublisherInput.hpp"
#include "mobrix/graphql/inputs/nested_updates/ProductUpsertWithWhereUniqueNestedInput.hpp"
#include "mobrix/graphql/inputs/nested_updates/ProductUpsertWithoutInventoryInput.hpp"
#include "mobrix/graphql/inputs/nested_updates/RideUpdateDataInput.hpp"
#include "mobrix/graphql/inputs/nested_updates/RideUpdateManyDataInput.hpp"
#include "mobrix/graphql/inputs/nested_updates/RideUpdateManyWithWhereNestedInput.hpp"
#include "mobrix/graphql/inputs/nested_updates/RideUpdateManyWithoutVehicleInput.hpp"
#include "mobrix/graphql/inputs/nested_updates/RideUpdateOneInput.hpp"
#include "mobrix/graphql/inputs/nested_updates/RideUpdateWithWhereUniqueWithoutVehicleInput.hpp"
#include "mobrix/graphql/inputs/nested_updates/RideUpdateWithoutVehicleDataInput.hpp"
#include "mobrix/graphql/inputs/nested_updates/RideUpsertNestedInput.hpp"
#include "mobrix/graphql/inputs/nested_updates/RideUpsertWithWhereUniqueWithoutRiderInput.hpp"
#include "mobrix/graphql/inputs/nested_updates/RideUpsertWithWhereUniqueWithoutVehicleInput.hpp"
#include "mobrix/graphql/inputs/nested_updates/TaxDiscountUpdateDataInput.hpp"
#include "mobrix/graphql/inputs/nested_updates/TaxDiscountUpdateManyDataInput.hpp"
#include "mobrix/graphql/inputs/nested_updates/TaxDiscountUpdateManyInput.hpp"
#include "mobrix/graphql/inputs/nested_updates/TaxDiscountUpdateManyWithWhereNestedInput.hpp"
#include "mobrix/graphql/inputs/nested_updates/TaxDiscountUpdateWithWhereUniqueNestedInput.hpp"
#include "mobrix/graphql/inputs/nested_updates/TaxDiscountUpsertWithWhereUniqueNestedInput.hpp"
#include "mobrix/graphql/inputs/nested_updates/TxNodeUpdateDataInput.hpp"
#include "mobrix/graphql/inputs/nested_updates/TxNodeUpdateManyDataInput.hpp"
#include "mobrix/graphql/inputs/nested_updates/TxNodeUpdateManyWithWhereNestedInput.hpp"
#include "mobrix/graphql/inputs/nested_updates/TxNodeUpdateOneInput.hpp"
#include "mobrix/graphql/inputs/nested_updates/TxNodeUpdateOneWithoutAssetsInput.hpp"
#include "mobrix/graphql/inputs/nested_updates/TxNodeUpdateOneWithoutBuyerInput.hpp"
#include "mobrix/graphql/inputs/nested_updates/TxNodeUpdateOneWithoutPricingSchemesInput.hpp"
#include "mobrix/graphql/inputs/nested_updates/TxNodeUpdateWithoutAssetsDataInput.hpp"
#include "mobrix/graphql/inputs/nested_updates/TxNodeUpdateWithoutBuyerDataInput.hpp"
#include "mobrix/graphql/inputs/nested_updates/TxNodeUpdateWithoutPricingSchemesDataInput.hpp"
#include "mobrix/graphql/inputs/nested_updates/TxNodeUpsertNestedInput.hpp"
#include "mobrix/graphql/inputs/nested_updates/TxNodeUpsertWithWhereUniqueWithoutOwnerInput.hpp"
#include "mobrix/graphql/inputs/nested_updates/TxNodeUpsertWithoutAssetsInput.hpp"
#include "mobrix/graphql/inputs/nested_updates/TxNodeUpsertWithoutBuyerInput.hpp"
#include "mobrix/graphql/inputs/nested_updates/TxNodeUpsertWithoutCompanyInput.hpp"
#include "mobrix/graphql/inputs/nested_updates/TxNodeUpsertWithoutComponentInput.hpp"
#include "mobrix/graphql/inputs/nested_updates/TxNodeUpsertWithoutPricingSchemesInput.hpp"
#include "mobrix/graphql/inputs/nested_updates/TxNodeUpsertWithoutUserInput.hpp"
#include "mobrix/graphql/inputs/nested_updates/TxNodeUpsertWithoutVehicleInput.hpp"
#include "mobrix/graphql/inputs/nested_updates/UserUpdateManyDataInput.hpp"
#include "mobrix/graphql/inputs/nested_updates/UserUpdateManyWithWhereNestedInput.hpp"
#include "mobrix/graphql/inputs/nested_updates/UserUpdateOneInput.hpp"
#include "mobrix/graphql/inputs/nested_updates/UserUpdateOneWithoutVehiclesDrivenInput.hpp"
#include "mobrix/graphql/inputs/nested_updates/UserUpdateWithoutVehiclesDrivenDataInput.hpp"
#include "mobrix/graphql/inputs/nested_updates/UserUpsertNestedInput.hpp"
#include "mobrix/graphql/inputs/nested_updates/UserUpsertWithWhereUniqueWithoutAppsInput.hpp"
#include "mobrix/graphql/inputs/nested_updates/UserUpsertWithWhereUniqueWithoutCompanyInput.hpp"
#include "mobrix/graphql/inputs/nested_updates/UserUpsertWithWhereUniqueWithoutRentalCompaniesInput.hpp"
#include "mobrix/graphql/inputs/nested_updates/UserUpsertWithoutTxInfoInput.hpp"
#include "mobrix/graphql/inputs/nested_updates/UserUpsertWithoutVehiclesDrivenInput.hpp"
#include "mobrix/graphql/inputs/nested_updates/VehicleConfigUpdateOneWithoutVehicleInput.hpp"
#include "mobrix/graphql/inputs/nested_updates/VehicleConfigUpdateWithoutVehicleDataInput.hpp"
#include "mobrix/graphql/inputs/nested_updates/VehicleConfigUpsertWithoutVehicleInput.hpp"
#include "mobrix/graphql/inputs/nested_updates/VehicleGroupUpdateDataInput.hpp"
#include "mobrix/graphql/inputs/nested_updates/VehicleGroupUpdateManyDataInput.hpp"
#include "mobrix/graphql/inputs/nested_updates/VehicleGroupUpdateManyInput.hpp"
#include "mobrix/graphql/inputs/nested_updates/VehicleGroupUpdateManyWithWhereNestedInput.hpp"
#include "mobrix/graphql/inputs/nested_updates/VehicleGroupUpdateWithWhereUniqueNestedInput.hpp"
#include "mobrix/graphql/inputs/nested_updates/VehicleGroupUpsertWithWhereUniqueNestedInput.hpp"
#include "mobrix/graphql/inputs/nested_updates/VehicleMetricsUpdateOneWithoutVehicleInput.hpp"
#include "mobrix/graphql/inputs/nested_updates/VehicleMetricsUpdateWithoutVehicleDataInput.hpp"
#include "mobrix/graphql/inputs/nested_updates/VehicleMetricsUpsertWithoutVehicleInput.hpp"
#include "mobrix/graphql/inputs/nested_updates/VehicleUpdateDataInput.hpp"
#include "mobrix/graphql/inputs/nested_updates/VehicleUpdateManyDataInput.hpp"
#include "mobrix/graphql/inputs/nested_updates/VehicleUpdateManyInput.hpp"
#include "mobrix/graphql/inputs/nested_updates/VehicleUpdateManyWithWhereNestedInput.hpp"
#include "mobrix/graphql/inputs/nested_updates/VehicleUpdateManyWithoutModelInput.hpp"
#include "mobrix/graphql/inputs/nested_updates/VehicleUpdateOneWithoutDeviceInput.hpp"
#include "mobrix/graphql/inputs/nested_updates/VehicleUpdateWithWhereUniqueNestedInput.hpp"
#include "mobrix/graphql/inputs/nested_updates/VehicleUpdateWithWhereUniqueWithoutModelInput.hpp"
#include "mobrix/graphql/inputs/nested_updates/VehicleUpdateWithoutDeviceDataInput.hpp"
#include "mobrix/graphql/inputs/nested_updates/VehicleUpdateWithoutModelDataInput.hpp"
#include "mobrix/graphql/inputs/nested_updates/VehicleUpsertWithWhereUniqueNestedInput.hpp"
#include "mobrix/graphql/inputs/nested_updates/VehicleUpsertWithWhereUniqueWithoutCompanyInput.hpp"
#include "mobrix/graphql/inputs/nested_updates/VehicleUpsertWithWhereUniqueWithoutModelInput.hpp"
#include "mobrix/graphql/inputs/nested_updates/VehicleUpsertWithoutComponentsInput.hpp"
#include "mobrix/graphql/inputs/nested_updates/VehicleUpsertWithoutDeviceInput.hpp"
#include "mobrix/graphql/inputs/nested_updates/VehicleUpsertWithoutRidesInput.hpp"
#include "mobrix/graphql/inputs/nested_updates/VehicleUpsertWithoutTxInfoInput.hpp"
#include "mobrix/graphql/inputs/nested_updates/VertexUpdateOneInput.hpp"
#include "mobrix/graphql/inputs/nested_updates/VertexUpsertNestedInput.hpp"
#include "mobrix/graphql/inputs/nested_updates/WalletUpdateOneWithoutUserInput.hpp"
#include "mobrix/graphql/inputs/nested_updates/WalletUpdateWithoutUserDataInput.hpp"
#include "mobrix/graphql/inputs/nested_updates/WalletUpsertWithoutUserInput.hpp"
#include "mobrix/graphql/inputs/nested_updates/WarrantyUpdateDataInput.hpp"
#include "mobrix/graphql/inputs/nested_updates/WarrantyUpdateOneInput.hpp"
#include "mobrix/graphql/inputs/nested_updates/WarrantyUpsertNestedInput.hpp"
#include "mobrix/graphql/inputs/nested_updates/pauseActivityUpdateDataInput.hpp"
#include "mobrix/graphql/inputs/nested_updates/pauseActivityUpdateManyDataInput.hpp"
#include "mobrix/graphql/inputs/nested_updates/pauseActivityUpdateManyInput.hpp"
#include "mobrix/graphql/inputs/nested_updates/pauseActivityUpdateManyWithWhereNestedInput.hpp"
#include "mobrix/graphql/inputs/nested_updates/pauseActivityUpdateWithWhereUniqueNestedInput.hpp"
#include "mobrix/graphql/inputs/nested_updates/pauseActivityUpsertWithWhereUniqueNestedInput.hpp"
#include "mobrix/graphql/inputs/updates/ApplicationUpdateDataInput.hpp"
#include "mobrix/graphql/inputs/updates/ApplicationUpdateManyInput.hpp"
#include "mobrix/graphql/inputs/updates/ApplicationUpdateManyWithoutUsersInput.hpp"
#include "mobrix/graphql/inputs/updates/ApplicationUpdateWithWhereUniqueNestedInput.hpp"
#include "mobrix/graphql/inputs/updates/ApplicationUpdateWithWhereUniqueWithoutUsersInput.hpp"
#include "mobrix/graphql/inputs/updates/ApplicationUpdateWithoutUsersDataInput.hpp"
#include "mobrix/graphql/inputs/updates/BuyerUpdateOneWithoutTxInfoInput.hpp"
#include "mobrix/graphql/inputs/updates/BuyerUpdateWithoutTxInfoDataInput.hpp"
#include "mobrix/graphql/inputs/updates/BuyerUpsertWithoutTxInfoInput.hpp"
#include "mobrix/graphql/inputs/updates/CompanyUpdateDataInput.hpp"
#include "mobrix/graphql/inputs/updates/CompanyUpdateManyWithoutDealersInput.hpp"
#include "mobrix/graphql/inputs/updates/CompanyUpdateManyWithoutDistributorsInput.hpp"
#include "mobrix/graphql/inputs/updates/CompanyUpdateManyWithoutOemsInput.hpp"
#include "mobrix/graphql/inputs/updates/CompanyUpdateManyWithoutRentalUsersInput.hpp"
#include "mobrix/graphql/inputs/updates/CompanyUpdateManyWithoutSuppliersInput.hpp"
#include "mobrix/graphql/inputs/updates/CompanyUpdateOneInput.hpp"
#include "mobrix/graphql/inputs/updates/CompanyUpdateOneWithoutComponentsInput.hpp"
#include "mobrix/graphql/inputs/updates/CompanyUpdateOneWithoutInventoryInput.hpp"
#include "mobrix/graphql/inputs/updates/CompanyUpdateOneWithoutModelsInput.hpp"
#include "mobrix/graphql/inputs/updates/CompanyUpdateOneWithoutTxInfoInput.hpp"
#include "mobrix/graphql/inputs/updates/CompanyUpdateOneWithoutUsersInput.hpp"
#include "mobrix/graphql/inputs/updates/CompanyUpdateOneWithoutVehiclesInput.hpp"
#include "mobrix/graphql/inputs/updates/CompanyUpdateWithWhereUniqueWithoutDealersInput.hpp"
#include "mobrix/graphql/inputs/updates/CompanyUpdateWithWhereUniqueWithoutDistributorsInput.hpp"
#include "mobrix/graphql/inputs/updates/CompanyUpdateWithWhereUniqueWithoutOemsInput.hpp"
#include "mobrix/graphql/inputs/updates/CompanyUpdateWithWhereUniqueWithoutRentalUsersInput.hpp"
#include "mobrix/graphql/inputs/updates/CompanyUpdateWithWhereUniqueWithoutSuppliersInput.hpp"
#include "mobrix/graphql/inputs/updates/CompanyUpdateWithoutComponentsDataInput.hpp"
#include "mobrix/graphql/inputs/updates/CompanyUpdateWithoutDealersDataInput.hpp"
#include "mobrix/graphql/inputs/updates/CompanyUpdateWithoutDistributorsDataInput.hpp"
#include "mobrix/graphql/inputs/updates/CompanyUpdateWithoutInventoryDataInput.hpp"
#include "mobrix/graphql/inputs/updates/CompanyUpdateWithoutModelsDataInput.hpp"
#include "mobrix/graphql/inputs/updates/CompanyUpdateWithoutOemsDataInput.hpp"
#include "mobrix/graphql/inputs/updates/CompanyUpdateWithoutRentalUsersDataInput.hpp"
#include "mobrix/graphql/inputs/updates/CompanyUpdateWithoutSuppliersDataInput.hpp"
#include "mobrix/graphql/inputs/updates/CompanyUpdateWithoutTxInfoDataInput.hpp"
#include "mobrix/graphql/inputs/updates/CompanyUpdateWithoutUsersDataInput.hpp"
#include "mobrix/graphql/inputs/updates/CompanyUpdateWithoutVehiclesDataInput.hpp"
#include "mobrix/graphql/inputs/updates/ComponentUpdateManyWithoutOwnerInput.hpp"
#include "mobrix/graphql/inputs/updates/ComponentUpdateManyWithoutPrototypeInput.hpp"
#include "mobrix/graphql/inputs/updates/ComponentUpdateManyWithoutVehicleInput.hpp"
#include "mobrix/graphql/inputs/updates/ComponentUpdateOneWithoutTxInfoInput.hpp"
#include "mobrix/graphql/inputs/updates/ComponentUpdateWithWhereUniqueWithoutOwnerInput.hpp"
#include "mobrix/graphql/inputs/updates/ComponentUpdateWithWhereUniqueWithoutPrototypeInput.hpp"
#include "mobrix/graphql/inputs/updates/ComponentUpdateWithWhereUniqueWithoutVehicleInput.hpp"
#include "mobrix/graphql/inputs/updates/ComponentUpdateWithoutOwnerDataInput.hpp"
#include "mobrix/graphql/inputs/updates/ComponentUpdateWithoutPrototypeDataInput.hpp"
#include "mobrix/graphql/inputs/updates/ComponentUpdateWithoutTxInfoDataInput.hpp"
#include "mobrix/graphql/inputs/updates/ComponentUpdateWithoutVehicleDataInput.hpp"
#include "mobrix/graphql/inputs/updates/FileUpdateDataInput.hpp"
#include "mobrix/graphql/inputs/updates/FileUpdateOneInput.hpp"
#include "mobrix/graphql/inputs/updates/FirebaseProfileUpdateDataInput.hpp"
#include "mobrix/graphql/inputs/updates/FirebaseProfileUpdateOneInput.hpp"
#include "mobrix/graphql/inputs/updates/FirebaseProfileUpsertNestedInput.hpp"
#include "mobrix/graphql/inputs/updates/ModelUpdateManyWithoutCompanyInput.hpp"
#include "mobrix/graphql/inputs/updates/ModelUpdateOneWithoutVehiclesInput.hpp"
#include "mobrix/graphql/inputs/updates/ModelUpdateWithWhereUniqueWithoutCompanyInput.hpp"
#include "mobrix/graphql/inputs/updates/ModelUpdateWithoutCompanyDataInput.hpp"
#include "mobrix/graphql/inputs/updates/ModelUpdateWithoutVehiclesDataInput.hpp"
#include "mobrix/graphql/inputs/updates/PaymentMetaUpdateDataInput.hpp"
#include "mobrix/graphql/inputs/updates/PaymentMetaUpdateOneInput.hpp"
#include "mobrix/graphql/inputs/updates/ProductSpecUpdateDataInput.hpp"
#include "mobrix/graphql/inputs/updates/ProductSpecUpdateManyDataInput.hpp"
#include "mobrix/graphql/inputs/updates/ProductSpecUpdateManyInput.hpp"
#include "mobrix/graphql/inputs/updates/ProductSpecUpdateManyWithWhereNestedInput.hpp"
#include "mobrix/graphql/inputs/updates/ProductSpecUpdateWithWhereUniqueNestedInput.hpp"
#include "mobrix/graphql/inputs/updates/ProductSpecUpsertWithWhereUniqueNestedInput.hpp"
#include "mobrix/graphql/inputs/updates/ProductUpdateDataInput.hpp"
#include "mobrix/graphql/inputs/updates/ProductUpdateManyDataInput.hpp"
#include "mobrix/graphql/inputs/updates/ProductUpdateManyInput.hpp"
#include "mobrix/graphql/inputs/updates/ProductUpdateManyWithWhereNestedInput.hpp"
#include "mobrix/graphql/inputs/updates/ProductUpdateManyWithoutCompanyInput.hpp"
#include "mobrix/graphql/inputs/updates/ProductUpdateOneWithoutInventoryInput.hpp"
#include "mobrix/graphql/inputs/updates/ProductUpdateWithWhereUniqueNestedInput.hpp"
#include "mobrix/graphql/inputs/updates/ProductUpdateWithWhereUniqueWithoutCompanyInput.hpp"
#include "mobrix/graphql/inputs/updates/ProductUpdateWithoutCompanyDataInput.hpp"
#include "mobrix/graphql/inputs/updates/ProductUpdateWithoutInventoryDataInput.hpp"
#include "mobrix/graphql/inputs/updates/ProductUpsertWithWhereUniqueWithoutCompanyInput.hpp"
#include "mobrix/graphql/inputs/updates/RideUpdateManyWithoutRiderInput.hpp"
#include "mobrix/graphql/inputs/updates/RideUpdateWithWhereUniqueWithoutRiderInput.hpp"
#include "mobrix/graphql/inputs/updates/RideUpdateWithoutRiderDataInput.hpp"
#include "mobrix/graphql/inputs/updates/TxNodeUpdateManyWithoutOwnerInput.hpp"
#include "mobrix/graphql/inputs/updates/TxNodeUpdateOneWithoutCompanyInput.hpp"
#include "mobrix/graphql/inputs/updates/TxNodeUpdateOneWithoutComponentInput.hpp"
#include "mobrix/graphql/inputs/updates/TxNodeUpdateOneWithoutUserInput.hpp"
#include "mobrix/graphql/inputs/updates/TxNodeUpdateOneWithoutVehicleInput.hpp"
#include "mobrix/graphql/inputs/updates/TxNodeUpdateWithWhereUniqueWithoutOwnerInput.hpp"
#include "mobrix/graphql/inputs/updates/TxNodeUpdateWithoutCompanyDataInput.hpp"
#include "mobrix/graphql/inputs/updates/TxNodeUpdateWithoutComponentDataInput.hpp"
#include "mobrix/graphql/inputs/updates/TxNodeUpdateWithoutOwnerDataInput.hpp"
#include "mobrix/graphql/inputs/updates/TxNodeUpdateWithoutUserDataInput.hpp"
#include "mobrix/graphql/inputs/updates/TxNodeUpdateWithoutVehicleDataInput.hpp"
#include "mobrix/graphql/inputs/updates/UserUpdateDataInput.hpp"
#include "mobrix/graphql/inputs/updates/UserUpdateInput.hpp"
#include "mobrix/graphql/inputs/updates/UserUpdateManyWithoutAppsInput.hpp"
#include "mobrix/graphql/inputs/updates/UserUpdateManyWithoutCompanyInput.hpp"
#include "mobrix/graphql/inputs/updates/UserUpdateManyWithoutRentalCompaniesInput.hpp"
#include "mobrix/graphql/inputs/updates/UserUpdateOneRequiredInput.hpp"
#include "mobrix/graphql/inputs/updates/UserUpdateOneWithoutTxInfoInput.hpp"
#include "mobrix/graphql/inputs/updates/UserUpdateWithWhereUniqueWithoutAppsInput.hpp"
#include "mobrix/graphql/inputs/updates/UserUpdateWithWhereUniqueWithoutCompanyInput.hpp"
#include "mobrix/graphql/inputs/updates/UserUpdateWithWhereUniqueWithoutRentalCompaniesInput.hpp"
#include "mobrix/graphql/inputs/updates/UserUpdateWithoutAppsDataInput.hpp"
#include "mobrix/graphql/inputs/updates/UserUpdateWithoutCompanyDataInput.hpp"
#include "mobrix/graphql/inputs/updates/UserUpdateWithoutRentalCompaniesDataInput.hpp"
#include "mobrix/graphql/inputs/updates/UserUpdateWithoutTxInfoDataInput.hpp"
#include "mobrix/graphql/inputs/updates/VehicleUpdateManyWithoutCompanyInput.hpp"
#include "mobrix/graphql/inputs/updates/VehicleUpdateOneWithoutComponentsInput.hpp"
#include "mobrix/graphql/inputs/updates/VehicleUpdateOneWithoutRidesInput.hpp"
#include "mobrix/graphql/inputs/updates/VehicleUpdateOneWithoutTxInfoInput.hpp"
#include "mobrix/graphql/inputs/updates/VehicleUpdateWithWhereUniqueWithoutCompanyInput.hpp"
#include "mobrix/graphql/inputs/updates/VehicleUpdateWithoutCompanyDataInput.hpp"
#include "mobrix/graphql/inputs/updates/VehicleUpdateWithoutComponentsDataInput.hpp"
#include "mobrix/graphql/inputs/updates/VehicleUpdateWithoutRidesDataInput.hpp"
#include "mobrix/graphql/inputs/updates/VehicleUpdateWithoutTxInfoDataInput.hpp"
#include "mobrix/graphql/inputs/updates/VertexUpdateDataInput.hpp"
#include "mobrix/graphql/inputs/updates/VertexUpdateManyDataInput.hpp"
#include "mobrix/graphql/inputs/updates/VertexUpdateManyInput.hpp"
#include "mobrix/graphql/inputs/updates/VertexUpdateManyWithWhereNestedInput.hpp"
#include "mobrix/graphql/inputs/updates/VertexUpdateWithWhereUniqueNestedInput.hpp"
#include "mobrix/graphql/inputs/updates/VertexUpsertWithWhereUniqueNestedInput.hpp"
#include "tests/support/graphql_input_support.hpp"

namespace mobrix::graphql {
namespace {

using json = nlohmann::json;
using testsupport::hasKey;
using testsupport::Key;
using testsupport::keysOf;

// Checks the generated update inputs against their backend shapes by comparing Key lists, each a
// key name with its GraphQL type string, that keysOf builds from a type's fieldDescriptions().
// Small factories (data, fromCreate, manyData, shaped) read a type's generated name, keys and
// default-constructed state into rows, and loops then assert on each row under a SCOPED_TRACE of
// its name. Expected keys come from four places: hand counts, the paired create input mapped by
// asUpdate, update data less named keys, or, for wrappers, the name alone through shapeOf and
// keysByShape. Each TEST builds its own rows, so tests share no state.
std::vector<Key> minus(std::vector<Key> keys, const std::vector<std::string>& leftOut) {
  std::erase_if(keys, [&](const Key& k) { return std::find(leftOut.begin(), leftOut.end(), k.key) != leftOut.end(); });
  return keys;
}

// A relation of an update data input is one of the update wrappers; everything else is a value of
// the record itself (the odometer-reset log included).
bool isRelation(const Key& k) {
  // Matching is by substring anywhere in the type, so "CompanyUpdateOneWithoutUsersInput",
  // "UserUpdateOneRequiredInput" and "VertexUpdateManyInput" all count as relations.
  // "DeviceUpdateodoResetLogInput" does not, because after "Update" it reads "odo", not "One" or
  // "Many". Scalars such as "String" or "Boolean" and enum types such as "statusType" contain
  // neither text.
  return k.type.find("UpdateOne") != std::string::npos || k.type.find("UpdateMany") != std::string::npos;
}

// ---- data inputs: count, first and last key; nothing required, nothing sent when nothing is given ----

struct DataRow {
  // Label typed by hand in the row; checkData compares it with generatedName, which is read from
  // the type, so a row whose label and template argument disagree fails.
  std::string_view name;
  std::string_view generatedName;
  // Keys in the order the type's fieldDescriptions() declares them; checkData reads their size,
  // first and last entries, and the type of each.
  std::vector<Key> keys;
  // Hand-copied count that the key list must match. A change of one key in the middle of a long
  // input, such as the 25 user keys, shows up only through this number.
  std::size_t count;
  // For a one-key input the first and last names are the same, as with "set" for
  // DeviceUpdateodoResetLogInput and "device" for PeripheralUpdateWithoutVehicleDataInput.
  std::string_view first;
  std::string_view last;
  // Size of graphQLMap in a default-constructed T, which checkData expects to equal count.
  std::size_t entriesOfEmpty;
  // What testsupport::sent yields for a default-constructed T; checkData expects the empty JSON
  // object, so an update built with nothing set sends no keys.
  json sentEmpty;
};

template <class T>
DataRow data(std::string_view name, std::size_t count, std::string_view first, std::string_view last) {
  // Builds the whole row from T at the call site. T is default-constructed twice, once to read
  // graphQLMap's size and once for testsupport::sent, so every T passed here must have a default
  // constructor or the row fails to compile. Example:
  // data<VertexUpdateDataInput>("VertexUpdateDataInput", 3, "latitude", "address") expects three
  // keys running from latitude to address.
  return {name, T::graphQLTypeName, keysOf(T::fieldDescriptions()), count, first, last, T().graphQLMap.size(),
          testsupport::sent(T())};
}

// The user update input and the update data and update-many data inputs it reaches first.
std::vector<DataRow> userSideData() {
  // Grouped by entity: the user inputs, then application, firebase and file, then company data and
  // its eleven Without variants, then vehicle and model, ride and vertex, component, product and
  // spec, transaction node, buyer and payment meta. FamilyTotals sorts these 48 rows as 1 update
  // input, 9 data, 35 data without and 3 update-many data, so adding or moving a row here changes
  // that test's expected map.
  return {
      data<UserUpdateInput>("UserUpdateInput", 25, "address", "wallet"),
      data<UserUpdateDataInput>("UserUpdateDataInput", 25, "address", "wallet"),
      data<UserUpdateWithoutCompanyDataInput>("UserUpdateWithoutCompanyDataInput", 24, "address", "wallet"),
      data<UserUpdateWithoutTxInfoDataInput>("UserUpdateWithoutTxInfoDataInput", 24, "address", "wallet"),
      data<UserUpdateWithoutAppsDataInput>("UserUpdateWithoutAppsDataInput", 24, "address", "wallet"),
      data<UserUpdateWithoutRentalCompaniesDataInput>("UserUpdateWithoutRentalCompaniesDataInput", 24, "address",
                                                      "wallet"),
      data<ApplicationUpdateDataInput>("ApplicationUpdateDataInput", 8, "package", "status"),
      data<ApplicationUpdateWithoutUsersDataInput>("ApplicationUpdateWithoutUsersDataInput", 7, "package", "status"),
      data<FirebaseProfileUpdateDataInput>("FirebaseProfileUpdateDataInput", 2, "uid", "displayName"),
      data<FileUpdateDataInput>("FileUpdateDataInput", 6, "associatedId", "buffer"),

      data<CompanyUpdateDataInput>("CompanyUpdateDataInput", 26, "name", "rentalUsers"),
      data<CompanyUpdateWithoutTxInfoDataInput>("CompanyUpdateWithoutTxInfoDataInput", 25, "name", "rentalUsers"),
      data<CompanyUpdateWithoutUsersDataInput>("CompanyUpdateWithoutUsersDataInput", 25, "name", "rentalUsers"),
      data<CompanyUpdateWithoutComponentsDataInput>("CompanyUpdateWithoutComponentsDataInput", 25, "name",
                                                    "rentalUsers"),
      data<CompanyUpdateWithoutRentalUsersDataInput>("CompanyUpdateWithoutRentalUsersDataInput", 25, "name",
                                                     "isAlsoRideSharing"),
      data<CompanyUpdateWithoutModelsDataInput>("CompanyUpdateWithoutModelsDataInput", 25, "name", "rentalUsers"),
      data<CompanyUpdateWithoutInventoryDataInput>("CompanyUpdateWithoutInventoryDataInput", 25, "name",
                                                   "rentalUsers"),
      data<CompanyUpdateWithoutDistributorsDataInput>("CompanyUpdateWithoutDistributorsDataInput", 25, "name",
                                                      "rentalUsers"),
      data<CompanyUpdateWithoutDealersDataInput>("CompanyUpdateWithoutDealersDataInput", 25, "name", "rentalUsers"),
      data<CompanyUpdateWithoutOemsDataInput>("CompanyUpdateWithoutOemsDataInput", 25, "name", "rentalUsers"),
      data<CompanyUpdateWithoutSuppliersDataInput>("CompanyUpdateWithoutSuppliersDataInput", 25, "name",
                                                   "rentalUsers"),
      data<CompanyUpdateWithoutVehiclesDataInput>("CompanyUpdateWithoutVehiclesDataInput", 25, "name", "rentalUsers"),

      data<VehicleUpdateWithoutCompanyDataInput>("VehicleUpdateWithoutCompanyDataInput", 26, "vin", "isDeliverable"),
      data<VehicleUpdateWithoutComponentsDataInput>("VehicleUpdateWithoutComponentsDataInput", 26, "vin",
                                                    "isDeliverable"),
      data<VehicleUpdateWithoutRidesDataInput>("VehicleUpdateWithoutRidesDataInput", 26, "vin", "isDeliverable"),
      data<VehicleUpdateWithoutTxInfoDataInput>("VehicleUpdateWithoutTxInfoDataInput", 26, "vin", "isDeliverable"),
      data<ModelUpdateWithoutCompanyDataInput>("ModelUpdateWithoutCompanyDataInput", 13, "isActive", "vehicles"),
      data<ModelUpdateWithoutVehiclesDataInput>("ModelUpdateWithoutVehiclesDataInput", 13, "isActive", "protocol"),

      data<RideUpdateWithoutRiderDataInput>("RideUpdateWithoutRiderDataInput", 17, "vehicle", "invoice"),
      data<VertexUpdateDataInput>("VertexUpdateDataInput", 3, "latitude", "address"),
      data<VertexUpdateManyDataInput>("VertexUpdateManyDataInput", 3, "latitude", "address"),

      data<ComponentUpdateWithoutOwnerDataInput>("ComponentUpdateWithoutOwnerDataInput", 8, "UID", "notes"),
      data<ComponentUpdateWithoutPrototypeDataInput>("ComponentUpdateWithoutPrototypeDataInput", 8, "UID", "notes"),
      data<ComponentUpdateWithoutTxInfoDataInput>("ComponentUpdateWithoutTxInfoDataInput", 8, "UID", "notes"),
      data<ComponentUpdateWithoutVehicleDataInput>("ComponentUpdateWithoutVehicleDataInput", 8, "UID", "notes"),

      data<ProductUpdateDataInput>("ProductUpdateDataInput", 11, "type", "quantity"),
      data<ProductUpdateWithoutInventoryDataInput>("ProductUpdateWithoutInventoryDataInput", 10, "type", "quantity"),
      data<ProductUpdateWithoutCompanyDataInput>("ProductUpdateWithoutCompanyDataInput", 10, "type", "quantity"),
      data<ProductUpdateManyDataInput>("ProductUpdateManyDataInput", 7, "type", "quantity"),
      data<ProductSpecUpdateDataInput>("ProductSpecUpdateDataInput", 6, "key", "fixed"),
      data<ProductSpecUpdateManyDataInput>("ProductSpecUpdateManyDataInput", 6, "key", "fixed"),

      data<TxNodeUpdateWithoutCompanyDataInput>("TxNodeUpdateWithoutCompanyDataInput", 9, "type", "pricingSchemes"),
      data<TxNodeUpdateWithoutComponentDataInput>("TxNodeUpdateWithoutComponentDataInput", 9, "type",
                                                  "pricingSchemes"),
      data<TxNodeUpdateWithoutOwnerDataInput>("TxNodeUpdateWithoutOwnerDataInput", 9, "type", "pricingSchemes"),
      data<TxNodeUpdateWithoutUserDataInput>("TxNodeUpdateWithoutUserDataInput", 9, "type", "pricingSchemes"),
      data<TxNodeUpdateWithoutVehicleDataInput>("TxNodeUpdateWithoutVehicleDataInput", 9, "type", "pricingSchemes"),
      data<BuyerUpdateWithoutTxInfoDataInput>("BuyerUpdateWithoutTxInfoDataInput", 10, "firstName", "addressProof"),
      data<PaymentMetaUpdateDataInput>("PaymentMetaUpdateDataInput", 11, "service", "stage"),
  };
}

// The update data of the remaining relations, their update-many data and the odometer-reset log update.
std::vector<DataRow> nestedData() {
  // The other half of the data rows: KYC, wallet, passbook, invoice, pricing and its parts, bank
  // details, the transaction-node and buyer data reached from them, vehicle with its one-to-one
  // parts, device and peripheral, ride and pause activity, then the update-many data inputs.
  // FamilyTotals expects 18 data, 18 data without, 18 update-many data and 1 scalar-list row here;
  // the last is DeviceUpdateodoResetLogInput, whose name matches none of dataShapeOf's other
  // patterns.
  return {
      data<KYCUpdateDataInput>("KYCUpdateDataInput", 3, "documents", "associations"),
      data<KYCDocUpdateDataInput>("KYCDocUpdateDataInput", 3, "file", "status"),
      data<KYCAssociationUpdateWithoutKycDataInput>("KYCAssociationUpdateWithoutKycDataInput", 3, "company",
                                                    "status"),
      data<KYCAssociationDocStatusUpdateDataInput>("KYCAssociationDocStatusUpdateDataInput", 2, "document", "status"),

      data<WalletUpdateWithoutUserDataInput>("WalletUpdateWithoutUserDataInput", 3, "passbook", "kyc"),
      data<PassbookTxUpdateDataInput>("PassbookTxUpdateDataInput", 8, "amount", "remark"),
      data<PassbookTxUpdateWithoutInvoiceDataInput>("PassbookTxUpdateWithoutInvoiceDataInput", 7, "amount", "remark"),
      data<InvoiceUpdateDataInput>("InvoiceUpdateDataInput", 7, "number", "status"),
      data<InvoiceUpdateWithoutPassbookDataInput>("InvoiceUpdateWithoutPassbookDataInput", 6, "number", "status"),
      data<PriceInfoUpdateDataInput>("PriceInfoUpdateDataInput", 13, "name", "paymentMeta"),
      data<PriceInfoUpdateWithoutPublisherDataInput>("PriceInfoUpdateWithoutPublisherDataInput", 12, "name",
                                                     "paymentMeta"),
      data<TaxDiscountUpdateDataInput>("TaxDiscountUpdateDataInput", 3, "percent", "amount"),
      data<EmiInfoUpdateDataInput>("EmiInfoUpdateDataInput", 3, "frequencyInDays", "numberOfInstallments"),
      data<WarrantyUpdateDataInput>("WarrantyUpdateDataInput", 5, "number", "extendedMonths"),
      data<PaymentMetaContactInfoUpdateDataInput>("PaymentMetaContactInfoUpdateDataInput", 11, "name", "pincode"),
      data<BankDetailsUpdateDataInput>("BankDetailsUpdateDataInput", 4, "bankName", "ifsc"),

      data<TxNodeUpdateDataInput>("TxNodeUpdateDataInput", 10, "type", "pricingSchemes"),
      data<TxNodeUpdateWithoutAssetsDataInput>("TxNodeUpdateWithoutAssetsDataInput", 9, "type", "pricingSchemes"),
      data<TxNodeUpdateWithoutPricingSchemesDataInput>("TxNodeUpdateWithoutPricingSchemesDataInput", 9, "type",
                                                       "pricing"),
      data<TxNodeUpdateWithoutBuyerDataInput>("TxNodeUpdateWithoutBuyerDataInput", 9, "type", "pricingSchemes"),
      data<BuyerUpdateDataInput>("BuyerUpdateDataInput", 11, "txInfo", "addressProof"),
      data<UserUpdateWithoutVehiclesDrivenDataInput>("UserUpdateWithoutVehiclesDrivenDataInput", 24, "address",
                                                     "wallet"),

      data<VehicleUpdateDataInput>("VehicleUpdateDataInput", 27, "vin", "isDeliverable"),
      data<VehicleUpdateWithoutDeviceDataInput>("VehicleUpdateWithoutDeviceDataInput", 26, "vin", "isDeliverable"),
      data<VehicleUpdateWithoutModelDataInput>("VehicleUpdateWithoutModelDataInput", 26, "vin", "isDeliverable"),
      data<VehicleConfigUpdateWithoutVehicleDataInput>("VehicleConfigUpdateWithoutVehicleDataInput", 2,
                                                       "followMeHomeHeadLamp", "childSpeedLock"),
      data<VehicleMetricsUpdateWithoutVehicleDataInput>("VehicleMetricsUpdateWithoutVehicleDataInput", 2, "odometer",
                                                        "trueOdometer"),
      data<ModelConfigUpdateWithoutModelDataInput>("ModelConfigUpdateWithoutModelDataInput", 18, "speedDivisor",
                                                   "batteryMaxVoltage"),
      data<FenceUpdateWithoutVehiclesDataInput>("FenceUpdateWithoutVehiclesDataInput", 9, "name", "status"),
      data<VehicleGroupUpdateDataInput>("VehicleGroupUpdateDataInput", 4, "name", "status"),

      data<DeviceUpdateWithoutVehicleDataInput>("DeviceUpdateWithoutVehicleDataInput", 14, "name", "odoResetLog"),
      data<DeviceUpdateDataInput>("DeviceUpdateDataInput", 15, "name", "odoResetLog"),
      data<PeripheralUpdateWithoutVehicleDataInput>("PeripheralUpdateWithoutVehicleDataInput", 1, "device", "device"),
      data<DeviceUpdateodoResetLogInput>("DeviceUpdateodoResetLogInput", 1, "set", "set"),

      data<RideUpdateDataInput>("RideUpdateDataInput", 18, "rider", "invoice"),
      data<RideUpdateWithoutVehicleDataInput>("RideUpdateWithoutVehicleDataInput", 17, "rider", "invoice"),
      data<pauseActivityUpdateDataInput>("pauseActivityUpdateDataInput", 2, "pauseStart", "pauseEnd"),

      data<KYCDocUpdateManyDataInput>("KYCDocUpdateManyDataInput", 2, "type", "status"),
      data<KYCAssociationDocStatusUpdateManyDataInput>("KYCAssociationDocStatusUpdateManyDataInput", 1, "status",
                                                       "status"),
      data<KYCAssociationUpdateManyDataInput>("KYCAssociationUpdateManyDataInput", 1, "status", "status"),
      data<TaxDiscountUpdateManyDataInput>("TaxDiscountUpdateManyDataInput", 3, "percent", "amount"),
      data<EmiInfoUpdateManyDataInput>("EmiInfoUpdateManyDataInput", 3, "frequencyInDays", "numberOfInstallments"),
      data<PriceInfoUpdateManyDataInput>("PriceInfoUpdateManyDataInput", 8, "name", "amountPayable"),
      data<PassbookTxUpdateManyDataInput>("PassbookTxUpdateManyDataInput", 7, "amount", "remark"),
      data<UserUpdateManyDataInput>("UserUpdateManyDataInput", 16, "address", "status"),
      data<pauseActivityUpdateManyDataInput>("pauseActivityUpdateManyDataInput", 2, "pauseStart", "pauseEnd"),
      data<RideUpdateManyDataInput>("RideUpdateManyDataInput", 14, "bookingTime", "rideStatus"),
      data<VehicleUpdateManyDataInput>("VehicleUpdateManyDataInput", 8, "vin", "isDeliverable"),
      data<VehicleGroupUpdateManyDataInput>("VehicleGroupUpdateManyDataInput", 2, "name", "status"),
      data<DeviceUpdateManyDataInput>("DeviceUpdateManyDataInput", 14, "name", "odoResetLog"),
      data<ApplicationUpdateManyDataInput>("ApplicationUpdateManyDataInput", 6, "package", "status"),
      data<CompanyUpdateManyDataInput>("CompanyUpdateManyDataInput", 13, "name", "isAlsoRideSharing"),
      data<ComponentUpdateManyDataInput>("ComponentUpdateManyDataInput", 3, "UID", "notes"),
      data<TxNodeUpdateManyDataInput>("TxNodeUpdateManyDataInput", 1, "type", "type"),
      data<ModelUpdateManyDataInput>("ModelUpdateManyDataInput", 7, "isActive", "protocol"),
  };
}

// Runs each row through the same checks, with SCOPED_TRACE adding the row's label to any failure
// so that one message among dozens of rows names its input.
void checkData(const std::vector<DataRow>& rows) {
  for (const DataRow& r : rows) {
    SCOPED_TRACE(std::string(r.name));
    // Catches a row whose label names one input while its template argument is another, because
    // the generated name comes from the type itself.
    EXPECT_EQ(r.generatedName, r.name);
    // ASSERT returns from checkData, not only from this row, so a count mismatch leaves the later
    // rows of the same list unchecked; it also keeps front() and back() below away from an empty
    // vector.
    ASSERT_EQ(r.keys.size(), r.count);
    // The first and last names pin both ends of the declared order; a key inserted or dropped in
    // the middle passes these two checks and is caught only by the count above.
    EXPECT_EQ(r.keys.front().key, r.first);
    EXPECT_EQ(r.keys.back().key, r.last);
    // Key names gathered into a set: a name listed twice makes the set smaller than the key list,
    // which the count check alone would not catch.
    std::set<std::string> distinct;
    for (const Key& k : r.keys) {
      // A trailing '!' is GraphQL's non-null marker; an update may leave out any field, so no key
      // type in an update data input may carry one.
      EXPECT_FALSE(k.type.ends_with('!')) << k << ": every field of an update is optional";
      distinct.insert(k.key);
    }
    EXPECT_EQ(distinct.size(), r.keys.size()) << "a key repeats";
    EXPECT_EQ(r.entriesOfEmpty, r.count);  // every key is in the map, without value
    // Paired with the entry count above: the map holds every key, yet sent produces an empty
    // object, so a key that holds no value never reaches the payload.
    EXPECT_EQ(r.sentEmpty, json::object());
  }
}

// Separate tests for the two lists, so an ASSERT returning from checkData in one list does not
// stop checking of the other.
TEST(UpdateFamilies, UserSideDataInputsKeysAsDeclared) { checkData(userSideData()); }
TEST(UpdateFamilies, NestedDataInputsKeysAsDeclared) { checkData(nestedData()); }

// The whole update data that most variants derive from, key by key with their types.
TEST(UpdateFamilies, WholeInputsInFull) {
  // Spelled out in full because most user variants are checked only by count and end keys. The
  // same list must match UserUpdateInput and UserUpdateDataInput exactly, names, types and order,
  // so the top-level update and the nested one cannot drift apart.
  const std::vector<Key> user = {
      {"address", "String"},
      {"addresses", "VertexUpdateManyInput"},
      {"email", "String"},
      {"openId", "String"},
      {"id_token", "String"},
      {"txInfo", "TxNodeUpdateOneWithoutUserInput"},
      {"unionId", "String"},
      {"dob", "String"},
      {"phone", "String"},
      {"altPhone1", "String"},
      {"altPhone2", "String"},
      {"gender", "genderType"},
      {"firstName", "String"},
      {"lastName", "String"},
      {"license", "String"},
      {"password", "String"},
      {"firebase", "FirebaseProfileUpdateOneInput"},
      {"role", "Role"},
      {"company", "CompanyUpdateOneWithoutUsersInput"},
      {"rentalCompanies", "CompanyUpdateManyWithoutRentalUsersInput"},
      {"apps", "ApplicationUpdateManyWithoutUsersInput"},
      {"status", "statusType"},
      {"vehiclesDriven", "RideUpdateManyWithoutRiderInput"},
      {"kyc", "KYCUpdateOneInput"},
      {"wallet", "WalletUpdateOneWithoutUserInput"},
  };
  // keysOf results compare as whole vectors, so a single key out of place or with a changed type
  // fails the comparison, and the failure output lists both vectors.
  EXPECT_EQ(keysOf(UserUpdateInput::fieldDescriptions()), user);
  EXPECT_EQ(keysOf(UserUpdateDataInput::fieldDescriptions()), user);

  // 26 keys, matching the row in userSideData that expects name first and rentalUsers last.
  // Relations that point back at a company use Without wrappers, such as users through
  // UserUpdateManyWithoutCompanyInput, while apps uses the plain ApplicationUpdateManyInput.
  const std::vector<Key> company = {
      {"name", "String"},
      {"token", "String"},
      {"txInfo", "TxNodeUpdateOneWithoutCompanyInput"},
      {"code", "String"},
      {"phone", "String"},
      {"phone1", "String"},
      {"address", "String"},
      {"companyLogo", "FileUpdateOneInput"},
      {"users", "UserUpdateManyWithoutCompanyInput"},
      {"logoBuffer", "String"},
      {"models", "ModelUpdateManyWithoutCompanyInput"},
      {"components", "ProductUpdateManyWithoutCompanyInput"},
      {"inventory", "ComponentUpdateManyWithoutOwnerInput"},
      {"vehicles", "VehicleUpdateManyWithoutCompanyInput"},
      {"type", "companyType"},
      {"distributors", "CompanyUpdateManyWithoutDistributorsInput"},
      {"dealers", "CompanyUpdateManyWithoutDealersInput"},
      {"oems", "CompanyUpdateManyWithoutOemsInput"},
      {"suppliers", "CompanyUpdateManyWithoutSuppliersInput"},
      {"status", "statusType"},
      {"gstNumber", "String"},
      {"panNumber", "String"},
      {"cinNumber", "String"},
      {"apps", "ApplicationUpdateManyInput"},
      {"isAlsoRideSharing", "Boolean"},
      {"rentalUsers", "UserUpdateManyWithoutRentalCompaniesInput"},
  };
  // Removing the 13 relation keys of this list, as manyData does later, leaves the 13 keys of
  // CompanyUpdateManyDataInput, running from name to isAlsoRideSharing.
  EXPECT_EQ(keysOf(CompanyUpdateDataInput::fieldDescriptions()), company);

  // Vehicle relations mix wrapper forms: dealer, distributor and oem use the plain
  // CompanyUpdateOneInput, while company uses CompanyUpdateOneWithoutVehiclesInput. manyData later
  // removes 19 of these 27 keys as relations, leaving the 8 keys of VehicleUpdateManyDataInput,
  // from vin to isDeliverable.
  const std::vector<Key> vehicle = {
      {"vin", "String"},
      {"txInfo", "TxNodeUpdateOneWithoutVehicleInput"},
      {"status", "VehicleStatus"},
      {"model", "ModelUpdateOneWithoutVehiclesInput"},
      {"dealer", "CompanyUpdateOneInput"},
      {"distributor", "CompanyUpdateOneInput"},
      {"oem", "CompanyUpdateOneInput"},
      {"company", "CompanyUpdateOneWithoutVehiclesInput"},
      {"components", "ComponentUpdateManyWithoutVehicleInput"},
      {"specs", "ProductSpecUpdateManyInput"},
      {"buyer", "BuyerUpdateOneInput"},
      {"owner", "UserUpdateOneInput"},
      {"device", "DeviceUpdateOneWithoutVehicleInput"},
      {"peripheral", "PeripheralUpdateOneWithoutVehicleInput"},
      {"isHealthy", "Boolean"},
      {"lastMarkedLongitude", "String"},
      {"lastMarkedLatitude", "String"},
      {"rentalStatus", "RentalStatus"},
      {"rides", "RideUpdateManyWithoutVehicleInput"},
      {"currentRide", "RideUpdateOneInput"},
      {"modelTag", "String"},
      {"warranty", "WarrantyUpdateOneInput"},
      {"invoice", "InvoiceUpdateOneInput"},
      {"fence", "FenceUpdateOneWithoutVehiclesInput"},
      {"config", "VehicleConfigUpdateOneWithoutVehicleInput"},
      {"metrics", "VehicleMetricsUpdateOneWithoutVehicleInput"},
      {"isDeliverable", "Boolean"},
  };
  EXPECT_EQ(keysOf(VehicleUpdateDataInput::fieldDescriptions()), vehicle);

  // Every key but type is a relation, so TxNodeUpdateManyDataInput keeps only type, which is why
  // its row gives "type" as both first and last key.
  const std::vector<Key> txNode = {
      {"type", "TxNodeType"},
      {"company", "CompanyUpdateOneWithoutTxInfoInput"},
      {"component", "ComponentUpdateOneWithoutTxInfoInput"},
      {"user", "UserUpdateOneWithoutTxInfoInput"},
      {"buyer", "BuyerUpdateOneWithoutTxInfoInput"},
      {"vehicle", "VehicleUpdateOneWithoutTxInfoInput"},
      {"assets", "TxNodeUpdateManyWithoutOwnerInput"},
      {"owner", "TxNodeUpdateOneWithoutAssetsInput"},
      {"pricing", "PriceInfoUpdateManyInput"},
      {"pricingSchemes", "PriceInfoUpdateManyWithoutPublisherInput"},
  };
  EXPECT_EQ(keysOf(TxNodeUpdateDataInput::fieldDescriptions()), txNode);

  // Fifteen device keys. odoResetLog has an update input type that isRelation does not count, so
  // it survives into DeviceUpdateManyDataInput, whose row ends with odoResetLog while only vehicle
  // is removed.
  const std::vector<Key> device = {
      {"name", "String"},
      {"deviceId", "String"},
      {"macId", "String"},
      {"key", "String"},
      {"phone", "String"},
      {"pin", "String"},
      {"status", "DeviceStatus"},
      {"updateStatus", "DeviceUpdateStatus"},
      {"type", "DeviceType"},
      {"vehicle", "VehicleUpdateOneWithoutDeviceInput"},
      {"firmware", "String"},
      {"expectedFirmware", "String"},
      {"pinResetRequired", "Boolean"},
      {"odoResetRequired", "Boolean"},
      {"odoResetLog", "DeviceUpdateodoResetLogInput"},
  };
  EXPECT_EQ(keysOf(DeviceUpdateDataInput::fieldDescriptions()), device);
  // The odometer-reset mutation's device update is the same record under its own name.
  EXPECT_EQ(keysOf(DeviceUpdateInput::fieldDescriptions()), device);
  // The log update wraps one list: "[Float!]" is a list of non-null floats, and the outer type has
  // no '!', so set is optional like every other update key.
  EXPECT_EQ(keysOf(DeviceUpdateodoResetLogInput::fieldDescriptions()), (std::vector<Key>{{"set", "[Float!]"}}));

  // The four relation keys here, rider, vehicle, pauseActivities and invoice, are what manyData
  // removes, which leaves the 14 keys of RideUpdateManyDataInput, from bookingTime to rideStatus.
  const std::vector<Key> ride = {
      {"rider", "UserUpdateOneWithoutVehiclesDrivenInput"},
      {"vehicle", "VehicleUpdateOneWithoutRidesInput"},
      {"bookingTime", "String"},
      {"startTime", "String"},
      {"startOdo", "Float"},
      {"startLatitude", "String"},
      {"startLongitude", "String"},
      {"endTime", "String"},
      {"endOdo", "Float"},
      {"endLatitude", "String"},
      {"endLongitude", "String"},
      {"polyline", "String"},
      {"energyConsumed", "Float"},
      {"distance", "Float"},
      {"type", "RideType"},
      {"pauseActivities", "pauseActivityUpdateManyInput"},
      {"rideStatus", "RideStatus"},
      {"invoice", "InvoiceUpdateOneInput"},
  };
  EXPECT_EQ(keysOf(RideUpdateDataInput::fieldDescriptions()), ride);

  // Discounts and taxes share TaxDiscountUpdateManyInput. Removing the five relations leaves 8
  // keys, from name to amountPayable, the row expected for PriceInfoUpdateManyDataInput.
  const std::vector<Key> price = {
      {"name", "String"},
      {"status", "statusType"},
      {"type", "PaymentType"},
      {"unit", "UnitType"},
      {"baseAmount", "Float"},
      {"minimumPayableAmount", "Float"},
      {"costPerUnit", "Float"},
      {"discounts", "TaxDiscountUpdateManyInput"},
      {"taxes", "TaxDiscountUpdateManyInput"},
      {"emi", "EmiInfoUpdateManyInput"},
      {"amountPayable", "Float"},
      {"publisher", "TxNodeUpdateOneWithoutPricingSchemesInput"},
      {"paymentMeta", "PaymentMetaUpdateOneInput"},
  };
  EXPECT_EQ(keysOf(PriceInfoUpdateDataInput::fieldDescriptions()), price);
}

// ---- each update data input is its create input less "id" ----

// What a create input's field becomes in the update of the same record: optional, a create-one
// wrapper the update-one wrapper of the same relation (the update-one-required wrapper where the
// create requires it), a create-many wrapper the update-many wrapper, the log's create its update.
Key asUpdate(Key k) {
  // Records whether the create field was required before its one trailing '!' is dropped, since
  // the choice of wrapper below depends on that flag; the returned type never keeps that '!'.
  const bool required = k.type.ends_with('!');
  if (required) k.type.pop_back();
  // Replaces the first occurrence of from in the type and reports whether one was found, so the
  // branches below can try one pattern after another.
  const auto replace = [&](std::string_view from, std::string_view to) {
    const std::size_t at = k.type.find(from);
    if (at == std::string::npos) return false;
    k.type.replace(at, from.size(), to);
    return true;
  };
  // A required plain create-one such as "UserCreateOneInput!" becomes
  // "UserUpdateOneRequiredInput". A required "CompanyCreateOneWithoutUsersInput!" does not end
  // with "CreateOneInput", so it takes the branch below and becomes the optional
  // "CompanyUpdateOneWithoutUsersInput".
  if (k.type.ends_with("CreateOneInput") && required) {
    replace("CreateOneInput", "UpdateOneRequiredInput");
  } else if (!replace("CreateOne", "UpdateOne") && !replace("CreateMany", "UpdateMany")) {
    // Reached only when neither pattern matched. The log's create type contains neither
    // "CreateOne" nor "CreateMany", so it needs its own mapping; on any other type, such as
    // "Float", this replace finds nothing and leaves the type as it is.
    replace("DeviceCreateodoResetLogInput", "DeviceUpdateodoResetLogInput");
  }
  return k;
}

// Both sides are stored by generated name along with their key lists, so the trace can name the
// pair and the comparison needs no instance of either type.
struct FromCreateRow {
  std::string_view update;
  std::vector<Key> updateKeys;
  std::string_view create;
  std::vector<Key> createKeys;
};

template <class Update, class Create>
FromCreateRow fromCreate() {
  // Only the static members of Update and Create are read, so neither type needs a default
  // constructor to be paired here.
  return {Update::graphQLTypeName, keysOf(Update::fieldDescriptions()), Create::graphQLTypeName,
          keysOf(Create::fieldDescriptions())};
}

TEST(UpdateFamilies, EachUpdateDataIsItsCreateInputLessId) {
  // Each update data input is paired with the create input it mirrors. Without variants pair with
  // the create that leaves out the same relation, and both UserUpdateInput and UserUpdateDataInput
  // map from UserCreateInput.
  const FromCreateRow rows[] = {
      fromCreate<UserUpdateInput, UserCreateInput>(),
      fromCreate<UserUpdateDataInput, UserCreateInput>(),
      fromCreate<UserUpdateWithoutCompanyDataInput, UserCreateWithoutCompanyInput>(),
      fromCreate<UserUpdateWithoutTxInfoDataInput, UserCreateWithoutTxInfoInput>(),
      fromCreate<UserUpdateWithoutAppsDataInput, UserCreateWithoutAppsInput>(),
      fromCreate<UserUpdateWithoutRentalCompaniesDataInput, UserCreateWithoutRentalCompaniesInput>(),
      fromCreate<UserUpdateWithoutVehiclesDrivenDataInput, UserCreateWithoutVehiclesDrivenInput>(),
      fromCreate<ApplicationUpdateDataInput, ApplicationCreateInput>(),
      fromCreate<ApplicationUpdateWithoutUsersDataInput, ApplicationCreateWithoutUsersInput>(),
      fromCreate<FirebaseProfileUpdateDataInput, FirebaseProfileCreateInput>(),
      fromCreate<FileUpdateDataInput, FileCreateInput>(),
      fromCreate<CompanyUpdateDataInput, CompanyCreateInput>(),
      fromCreate<CompanyUpdateWithoutTxInfoDataInput, CompanyCreateWithoutTxInfoInput>(),
      fromCreate<CompanyUpdateWithoutUsersDataInput, CompanyCreateWithoutUsersInput>(),
      fromCreate<CompanyUpdateWithoutComponentsDataInput, CompanyCreateWithoutComponentsInput>(),
      fromCreate<CompanyUpdateWithoutRentalUsersDataInput, CompanyCreateWithoutRentalUsersInput>(),
      fromCreate<CompanyUpdateWithoutModelsDataInput, CompanyCreateWithoutModelsInput>(),
      fromCreate<CompanyUpdateWithoutInventoryDataInput, CompanyCreateWithoutInventoryInput>(),
      fromCreate<CompanyUpdateWithoutDistributorsDataInput, CompanyCreateWithoutDistributorsInput>(),
      fromCreate<CompanyUpdateWithoutDealersDataInput, CompanyCreateWithoutDealersInput>(),
      fromCreate<CompanyUpdateWithoutOemsDataInput, CompanyCreateWithoutOemsInput>(),
      fromCreate<CompanyUpdateWithoutSuppliersDataInput, CompanyCreateWithoutSuppliersInput>(),
      fromCreate<CompanyUpdateWithoutVehiclesDataInput, CompanyCreateWithoutVehiclesInput>(),
      fromCreate<VehicleUpdateDataInput, VehicleCreateInput>(),
      fromCreate<VehicleUpdateWithoutCompanyDataInput, VehicleCreateWithoutCompanyInput>(),
      fromCreate<VehicleUpdateWithoutComponentsDataInput, VehicleCreateWithoutComponentsInput>(),
      fromCreate<VehicleUpdateWithoutRidesDataInput, VehicleCreateWithoutRidesInput>(),
      fromCreate<VehicleUpdateWithoutTxInfoDataInput, VehicleCreateWithoutTxInfoInput>(),
      fromCreate<VehicleUpdateWithoutDeviceDataInput, VehicleCreateWithoutDeviceInput>(),
      fromCreate<VehicleUpdateWithoutModelDataInput, VehicleCreateWithoutModelInput>(),
      fromCreate<ModelUpdateWithoutCompanyDataInput, ModelCreateWithoutCompanyInput>(),
      fromCreate<ModelUpdateWithoutVehiclesDataInput, ModelCreateWithoutVehiclesInput>(),
      fromCreate<RideUpdateDataInput, RideCreateInput>(),
      fromCreate<RideUpdateWithoutRiderDataInput, RideCreateWithoutRiderInput>(),
      fromCreate<RideUpdateWithoutVehicleDataInput, RideCreateWithoutVehicleInput>(),
      fromCreate<pauseActivityUpdateDataInput, pauseActivityCreateInput>(),
      fromCreate<VertexUpdateDataInput, VertexCreateInput>(),
      fromCreate<ComponentUpdateWithoutOwnerDataInput, ComponentCreateWithoutOwnerInput>(),
      fromCreate<ComponentUpdateWithoutPrototypeDataInput, ComponentCreateWithoutPrototypeInput>(),
      fromCreate<ComponentUpdateWithoutTxInfoDataInput, ComponentCreateWithoutTxInfoInput>(),
      fromCreate<ComponentUpdateWithoutVehicleDataInput, ComponentCreateWithoutVehicleInput>(),
      fromCreate<ProductUpdateDataInput, ProductCreateInput>(),
      fromCreate<ProductUpdateWithoutInventoryDataInput, ProductCreateWithoutInventoryInput>(),
      fromCreate<ProductUpdateWithoutCompanyDataInput, ProductCreateWithoutCompanyInput>(),
      fromCreate<ProductSpecUpdateDataInput, ProductSpecCreateInput>(),
      fromCreate<TxNodeUpdateDataInput, TxNodeCreateInput>(),
      fromCreate<TxNodeUpdateWithoutAssetsDataInput, TxNodeCreateWithoutAssetsInput>(),
      fromCreate<TxNodeUpdateWithoutBuyerDataInput, TxNodeCreateWithoutBuyerInput>(),
      fromCreate<TxNodeUpdateWithoutCompanyDataInput, TxNodeCreateWithoutCompanyInput>(),
      fromCreate<TxNodeUpdateWithoutComponentDataInput, TxNodeCreateWithoutComponentInput>(),
      fromCreate<TxNodeUpdateWithoutOwnerDataInput, TxNodeCreateWithoutOwnerInput>(),
      fromCreate<TxNodeUpdateWithoutPricingSchemesDataInput, TxNodeCreateWithoutPricingSchemesInput>(),
      fromCreate<TxNodeUpdateWithoutUserDataInput, TxNodeCreateWithoutUserInput>(),
      fromCreate<TxNodeUpdateWithoutVehicleDataInput, TxNodeCreateWithoutVehicleInput>(),
      fromCreate<BuyerUpdateDataInput, BuyerCreateInput>(),
      fromCreate<BuyerUpdateWithoutTxInfoDataInput, BuyerCreateWithoutTxInfoInput>(),
      fromCreate<PaymentMetaUpdateDataInput, PaymentMetaCreateInput>(),
      fromCreate<KYCUpdateDataInput, KYCCreateInput>(),
      fromCreate<KYCDocUpdateDataInput, KYCDocCreateInput>(),
      fromCreate<KYCAssociationUpdateWithoutKycDataInput, KYCAssociationCreateWithoutKycInput>(),
      fromCreate<KYCAssociationDocStatusUpdateDataInput, KYCAssociationDocStatusCreateInput>(),
      fromCreate<WalletUpdateWithoutUserDataInput, WalletCreateWithoutUserInput>(),
      fromCreate<PassbookTxUpdateDataInput, PassbookTxCreateInput>(),
      fromCreate<PassbookTxUpdateWithoutInvoiceDataInput, PassbookTxCreateWithoutInvoiceInput>(),
      fromCreate<InvoiceUpdateDataInput, InvoiceCreateInput>(),
      fromCreate<InvoiceUpdateWithoutPassbookDataInput, InvoiceCreateWithoutPassbookInput>(),
      fromCreate<PriceInfoUpdateDataInput, PriceInfoCreateInput>(),
      fromCreate<PriceInfoUpdateWithoutPublisherDataInput, PriceInfoCreateWithoutPublisherInput>(),
      fromCreate<TaxDiscountUpdateDataInput, TaxDiscountCreateInput>(),
      fromCreate<EmiInfoUpdateDataInput, EmiInfoCreateInput>(),
      fromCreate<WarrantyUpdateDataInput, WarrantyCreateInput>(),
      fromCreate<PaymentMetaContactInfoUpdateDataInput, PaymentMetaContactInfoCreateInput>(),
      fromCreate<BankDetailsUpdateDataInput, BankDetailsCreateInput>(),
      fromCreate<VehicleConfigUpdateWithoutVehicleDataInput, VehicleConfigCreateWithoutVehicleInput>(),
      fromCreate<VehicleMetricsUpdateWithoutVehicleDataInput, VehicleMetricsCreateWithoutVehicleInput>(),
      fromCreate<ModelConfigUpdateWithoutModelDataInput, ModelConfigCreateWithoutModelInput>(),
      fromCreate<FenceUpdateWithoutVehiclesDataInput, FenceCreateWithoutVehiclesInput>(),
      fromCreate<VehicleGroupUpdateDataInput, VehicleGroupCreateInput>(),
      fromCreate<DeviceUpdateDataInput, DeviceCreateInput>(),
      fromCreate<DeviceUpdateWithoutVehicleDataInput, DeviceCreateWithoutVehicleInput>(),
      fromCreate<PeripheralUpdateWithoutVehicleDataInput, PeripheralCreateWithoutVehicleInput>(),
  };
  for (const FromCreateRow& r : rows) {
    SCOPED_TRACE(std::string(r.update) + " from " + std::string(r.create));
    // Every paired create must declare "id". ASSERT ends the whole test at the first pair without
    // one; otherwise the update would be compared with the full create list mapped, id included.
    ASSERT_TRUE(hasKey(r.createKeys, "id"));
    std::vector<Key> expected;
    // minus drops "id" wherever it sits and keeps the other keys in order, and each remaining key
    // goes through asUpdate, so expected is one key shorter than the create list. Example: a
    // create field typed "VehicleCreateOneWithoutRidesInput" would be expected as
    // "VehicleUpdateOneWithoutRidesInput".
    for (const Key& k : minus(r.createKeys, {"id"})) expected.push_back(asUpdate(k));
    // One comparison covers names, types and order at once; a relation whose update wrapper does
    // not follow the CreateX to UpdateX naming fails here.
    EXPECT_EQ(r.updateKeys, expected);
  }
  // A file keeps its owner: the user it was created for can be changed, not taken away.
  EXPECT_EQ(keysOf(FileCreateInput::fieldDescriptions())[5], (Key{"user", "UserCreateOneInput!"}));
  // The update index is one lower than the create index because the dropped "id" comes before
  // "user" in the create list. Together, the two lines show asUpdate's required branch on real
  // types.
  EXPECT_EQ(keysOf(FileUpdateDataInput::fieldDescriptions())[4], (Key{"user", "UserUpdateOneRequiredInput"}));
}

// ---- each update-many data input is its update data less the relations ----

struct ManyDataRow {
  // many is the update-many data input under test and data is the update data it is cut from; both
  // names come from graphQLTypeName.
  std::string_view many;
  std::vector<Key> manyKeys;
  std::string_view data;
  std::vector<Key> dataKeys;
  std::vector<std::string> relations;  // by hand
};

template <class ManyData, class Data>
ManyDataRow manyData(std::vector<std::string> relations) {
  // The relation names are moved into the row. Only static members of the two types are read, so
  // no instance is built.
  return {ManyData::graphQLTypeName, keysOf(ManyData::fieldDescriptions()), Data::graphQLTypeName,
          keysOf(Data::fieldDescriptions()), std::move(relations)};
}

TEST(UpdateFamilies, EachUpdateManyDataIsItsUpdateDataLessTheRelations) {
  // Some many inputs appear twice, cut from two data inputs. PassbookTxUpdateManyDataInput comes
  // from the full data less invoice and from the WithoutInvoice data less nothing; the user and
  // device many inputs are paired the same way. This works because each Without data lacks exactly
  // the one relation that the full data list adds.
  const ManyDataRow rows[] = {
      manyData<VertexUpdateManyDataInput, VertexUpdateDataInput>({}),
      manyData<ProductUpdateManyDataInput, ProductUpdateDataInput>({"specs", "image", "inventory", "company"}),
      manyData<ProductSpecUpdateManyDataInput, ProductSpecUpdateDataInput>({}),
      manyData<KYCDocUpdateManyDataInput, KYCDocUpdateDataInput>({"file"}),
      manyData<KYCAssociationDocStatusUpdateManyDataInput, KYCAssociationDocStatusUpdateDataInput>({"document"}),
      manyData<KYCAssociationUpdateManyDataInput, KYCAssociationUpdateWithoutKycDataInput>(
          {"company", "documentStatus"}),
      manyData<TaxDiscountUpdateManyDataInput, TaxDiscountUpdateDataInput>({}),
      manyData<EmiInfoUpdateManyDataInput, EmiInfoUpdateDataInput>({}),
      manyData<PriceInfoUpdateManyDataInput, PriceInfoUpdateDataInput>(
          {"discounts", "taxes", "emi", "publisher", "paymentMeta"}),
      manyData<PassbookTxUpdateManyDataInput, PassbookTxUpdateDataInput>({"invoice"}),
      manyData<PassbookTxUpdateManyDataInput, PassbookTxUpdateWithoutInvoiceDataInput>({}),
      manyData<UserUpdateManyDataInput, UserUpdateWithoutVehiclesDrivenDataInput>(
          {"addresses", "txInfo", "firebase", "company", "rentalCompanies", "apps", "kyc", "wallet"}),
      manyData<UserUpdateManyDataInput, UserUpdateDataInput>({"addresses", "txInfo", "firebase", "company",
                                                              "rentalCompanies", "apps", "vehiclesDriven", "kyc",
                                                              "wallet"}),
      manyData<pauseActivityUpdateManyDataInput, pauseActivityUpdateDataInput>({}),
      manyData<RideUpdateManyDataInput, RideUpdateDataInput>({"rider", "vehicle", "pauseActivities", "invoice"}),
      manyData<VehicleUpdateManyDataInput, VehicleUpdateDataInput>(
          {"txInfo", "model", "dealer", "distributor", "oem", "company", "components", "specs", "buyer", "owner",
           "device", "peripheral", "rides", "currentRide", "warranty", "invoice", "fence", "config", "metrics"}),
      manyData<VehicleGroupUpdateManyDataInput, VehicleGroupUpdateDataInput>({"vehicles", "company"}),
      manyData<DeviceUpdateManyDataInput, DeviceUpdateDataInput>({"vehicle"}),
      manyData<DeviceUpdateManyDataInput, DeviceUpdateWithoutVehicleDataInput>({}),
      manyData<ApplicationUpdateManyDataInput, ApplicationUpdateDataInput>({"users", "paymentDetails"}),
      manyData<CompanyUpdateManyDataInput, CompanyUpdateDataInput>(
          {"txInfo", "companyLogo", "users", "models", "components", "inventory", "vehicles", "distributors", "dealers",
           "oems", "suppliers", "apps", "rentalUsers"}),
      manyData<ComponentUpdateManyDataInput, ComponentUpdateWithoutTxInfoDataInput>(
          {"prototype", "specs", "owner", "vehicle", "warranty"}),
      manyData<TxNodeUpdateManyDataInput, TxNodeUpdateDataInput>(
          {"company", "component", "user", "buyer", "vehicle", "assets", "owner", "pricing", "pricingSchemes"}),
      manyData<ModelUpdateManyDataInput, ModelUpdateWithoutVehiclesDataInput>(
          {"company", "imageFile", "components", "specs", "config", "price"}),
  };
  for (const ManyDataRow& r : rows) {
    SCOPED_TRACE(std::string(r.many) + " from " + std::string(r.data));
    // minus removes the listed names and keeps the rest in order, so the many input must hold
    // exactly the update data's other keys, in the same order.
    EXPECT_EQ(r.manyKeys, minus(r.dataKeys, r.relations));
    // Each listed name must exist in the data keys and be a relation, so a typo or a scalar listed
    // by mistake fails here instead of quietly removing nothing or removing a value key.
    for (const std::string& relation : r.relations) {
      const auto k = std::find_if(r.dataKeys.begin(), r.dataKeys.end(), [&](const Key& d) { return d.key == relation; });
      // ASSERT ends the test before *k is read, since k is end() when the name is missing.
      ASSERT_NE(k, r.dataKeys.end()) << relation;
      EXPECT_TRUE(isRelation(*k)) << *k;
    }
    // The reverse direction: a relation left off the hand list survives minus, so it lands in
    // manyKeys and fails here, which means each list has to name every relation of its data input.
    for (const Key& k : r.manyKeys) EXPECT_FALSE(isRelation(k)) << k;
  }
}

// ---- wrappers and item inputs: their keys and element types follow from their names ----

struct Shape {
  // Text before the kind, such as "Company" or "pauseActivity"; keysByShape builds every related
  // type name from it.
  std::string entity;
  std::string kind;     // "UpdateOne", "UpdateOneRequired", "UpdateMany", "UpdateWithWhereUnique", ...
  std::string without;  // "" for the Nested form and the forms that leave nothing out
};

// "CompanyUpdateManyWithoutDealersInput" -> {Company, UpdateMany, Dealers}. Longer kinds first, so
// "UpdateManyWithWhereNested" is not read as an update-many.
std::optional<Shape> shapeOf(std::string_view name) {
  // Order matters because the loop returns on the first kind found. If "UpdateOne" came before
  // "UpdateOneRequired", "UserUpdateOneRequiredInput" would leave "Required" as the rest and
  // return nullopt. Likewise, "UpsertWithWhereUnique" must come before "Upsert".
  static constexpr std::string_view kinds[] = {"UpdateManyWithWhereNested", "UpdateWithWhereUnique",
                                               "UpsertWithWhereUnique",     "UpdateOneRequired",
                                               "UpdateOne",                 "UpdateMany",
                                               "Upsert"};
  for (std::string_view kind : kinds) {
    const std::size_t at = name.find(kind);
    // A name that does not end in "Input" is skipped for every kind and ends as nullopt.
    if (at == std::string_view::npos || !name.ends_with("Input")) continue;
    // Trace for "CompanyUpdateManyWithoutDealersInput": the first six kinds are absent except
    // "UpdateMany", found at 7. The rest is "WithoutDealersInput", which becomes "WithoutDealers"
    // once the suffix is removed.
    std::string_view rest = name.substr(at + kind.size());
    rest.remove_suffix(std::string_view("Input").size());
    Shape s{std::string(name.substr(0, at)), std::string(kind), ""};
    if (rest.starts_with("Without")) {
      // Skips the seven letters of "Without", leaving "Dealers" in the trace above.
      s.without = std::string(rest.substr(7));
    } else if (rest != "Nested" && !rest.empty()) {
      return std::nullopt;
    }
    return s;
  }
  return std::nullopt;
}

// The keys, in order, that a wrapper or item input of this shape holds, with their types.
std::vector<Key> keysByShape(const Shape& s) {
  const std::string& x = s.entity;
  // w is either empty or "Without" plus the left-out relation, so one template serves both forms.
  // For Company and Users it gives "CompanyCreateWithoutUsersInput" and
  // "CompanyUpdateWithoutUsersDataInput"; for plain Company it gives "CompanyCreateInput" and
  // "CompanyUpdateDataInput".
  const std::string w = s.without.empty() ? "" : "Without" + s.without;
  const std::string create = x + "Create" + w + "Input";
  const std::string data = x + "Update" + w + "DataInput";
  const std::string unique = x + "WhereUniqueInput";
  // list gives a GraphQL list of non-null items, "[X!]", with no outer '!', so list keys stay
  // optional; required marks a key that the item input must carry.
  const auto list = [](const std::string& t) { return "[" + t + "!]"; };
  const auto required = [](const std::string& t) { return t + "!"; };
  // A to-one wrapper: delete and disconnect are flags, connect takes the target's unique selector,
  // and upsert names the Nested upsert when nothing is left out. That gives
  // "CompanyUpsertNestedInput" for CompanyUpdateOneInput and "CompanyUpsertWithoutUsersInput" for
  // CompanyUpdateOneWithoutUsersInput.
  if (s.kind == "UpdateOne")
    return {{"create", create},
            {"update", data},
            {"upsert", x + (w.empty() ? "UpsertNested" : "Upsert" + w) + "Input"},
            {"delete", "Boolean"},
            {"disconnect", "Boolean"},
            {"connect", unique}};
  // The required form has no delete or disconnect, and it always names the Nested upsert whatever
  // the Without part; it has four keys against the six of UpdateOne.
  if (s.kind == "UpdateOneRequired")
    return {{"create", create}, {"update", data}, {"upsert", x + "UpsertNestedInput"}, {"connect", unique}};
  // For a to-many wrapper only the position of update and upsert depends on the form. Their item
  // types use "Nested" or the Without part, as in
  // "CompanyUpdateWithWhereUniqueWithoutDealersInput" and
  // "CompanyUpsertWithWhereUniqueWithoutDealersInput".
  if (s.kind == "UpdateMany") {
    const Key updates{"update", list(x + "UpdateWithWhereUnique" + (w.empty() ? "Nested" : w) + "Input")};
    const Key upserts{"upsert", list(x + "UpsertWithWhereUnique" + (w.empty() ? "Nested" : w) + "Input")};
    // The selector-based keys always appear in the order delete, connect, set, disconnect, each a
    // list of the entity's unique where input.
    const Key byId[] = {{"delete", list(unique)}, {"connect", list(unique)}, {"set", list(unique)},
                        {"disconnect", list(unique)}};
    std::vector<Key> keys{{"create", list(create)}};
    // With nothing left out, update and upsert follow create. VertexUpdateManyInput is expected as
    // create, update, upsert, delete, connect, set, disconnect, deleteMany, updateMany.
    if (w.empty()) keys.insert(keys.end(), {updates, upserts});
    keys.insert(keys.end(), std::begin(byId), std::end(byId));
    // In a Without form they follow disconnect instead: CompanyUpdateManyWithoutDealersInput is
    // expected as create, delete, connect, set, disconnect, update, upsert, deleteMany,
    // updateMany.
    if (!w.empty()) keys.insert(keys.end(), {updates, upserts});
    // deleteMany filters by the entity's scalar where input, and updateMany takes the bulk item
    // whose keys the UpdateManyWithWhereNested branch below describes.
    keys.push_back({"deleteMany", list(x + "ScalarWhereInput")});
    keys.push_back({"updateMany", list(x + "UpdateManyWithWhereNestedInput")});
    return keys;
  }
  // Per-element items carry required keys, the selector and the data. For example,
  // VehicleUpdateWithWhereUniqueNestedInput is expected to hold where "VehicleWhereUniqueInput!"
  // and data "VehicleUpdateDataInput!".
  if (s.kind == "UpdateWithWhereUnique") return {{"where", required(unique)}, {"data", required(data)}};
  // An upsert item puts its selector first, then the update and create branches, and all three are
  // required.
  if (s.kind == "UpsertWithWhereUnique")
    return {{"where", required(unique)}, {"update", required(data)}, {"create", required(create)}};
  // A to-one upsert has the two branches and no selector, both required, which is why
  // FirebaseProfileUpsertNestedInput is asserted below to have no default constructor.
  if (s.kind == "Upsert") return {{"update", required(data)}, {"create", required(create)}};
  // The bulk item pairs a required scalar filter with the entity's update-many data, whose keys
  // EachUpdateManyDataIsItsUpdateDataLessTheRelations checks.
  if (s.kind == "UpdateManyWithWhereNested")
    return {{"where", required(x + "ScalarWhereInput")}, {"data", required(x + "UpdateManyDataInput")}};
  // Unreached for names shapeOf accepts, since each kind in its list has a branch above; an empty
  // expectation would fail against any wrapper that has keys.
  return {};
}

struct WrapperRow {
  // Generated type name; checkWrappers derives every expected key and type from it alone.
  std::string_view name;
  std::vector<Key> keys;
  std::optional<std::size_t> entriesOfEmpty;  // for the wrappers whose keys are all optional
  // shaped sets both optionals together, and only for wrappers with a default constructor.
  std::optional<json> sentEmpty;
};

template <class W>
WrapperRow shaped() {
  // Both optionals start empty and are filled only when W can be built with no arguments, so the
  // row records constructibility as well as the empty state.
  WrapperRow r{W::graphQLTypeName, keysOf(W::fieldDescriptions()), std::nullopt, std::nullopt};
  // if constexpr keeps W() out of the compiled code for wrappers without a default constructor,
  // such as FirebaseProfileUpsertNestedInput, which would not compile otherwise.
  if constexpr (std::is_default_constructible_v<W>) {
    r.entriesOfEmpty = W().graphQLMap.size();
    r.sentEmpty = testsupport::sent(W());
  }
  return r;
}

std::vector<WrapperRow> userSideWrappers() {
  // The wrappers reached from the user-side data, grouped by kind: to-one, bulk items, to-many,
  // per-element updates, per-element upserts, then to-one upserts. FamilyTotals expects these 73
  // rows split by kind and by Without form.
  return {
      shaped<UserUpdateOneRequiredInput>(),
      shaped<BuyerUpdateOneWithoutTxInfoInput>(),
      shaped<CompanyUpdateOneInput>(),
      shaped<CompanyUpdateOneWithoutComponentsInput>(),
      shaped<CompanyUpdateOneWithoutInventoryInput>(),
      shaped<CompanyUpdateOneWithoutModelsInput>(),
      shaped<CompanyUpdateOneWithoutTxInfoInput>(),
      shaped<CompanyUpdateOneWithoutUsersInput>(),
      shaped<CompanyUpdateOneWithoutVehiclesInput>(),
      shaped<ComponentUpdateOneWithoutTxInfoInput>(),
      shaped<FileUpdateOneInput>(),
      shaped<FirebaseProfileUpdateOneInput>(),
      shaped<ModelUpdateOneWithoutVehiclesInput>(),
      shaped<PaymentMetaUpdateOneInput>(),
      shaped<ProductUpdateOneWithoutInventoryInput>(),
      shaped<TxNodeUpdateOneWithoutCompanyInput>(),
      shaped<TxNodeUpdateOneWithoutComponentInput>(),
      shaped<TxNodeUpdateOneWithoutUserInput>(),
      shaped<TxNodeUpdateOneWithoutVehicleInput>(),
      shaped<UserUpdateOneWithoutTxInfoInput>(),
      shaped<VehicleUpdateOneWithoutComponentsInput>(),
      shaped<VehicleUpdateOneWithoutRidesInput>(),
      shaped<VehicleUpdateOneWithoutTxInfoInput>(),
      shaped<ProductSpecUpdateManyWithWhereNestedInput>(),
      shaped<ProductUpdateManyWithWhereNestedInput>(),
      shaped<VertexUpdateManyWithWhereNestedInput>(),
      shaped<ApplicationUpdateManyInput>(),
      shaped<ApplicationUpdateManyWithoutUsersInput>(),
      shaped<CompanyUpdateManyWithoutDealersInput>(),
      shaped<CompanyUpdateManyWithoutDistributorsInput>(),
      shaped<CompanyUpdateManyWithoutOemsInput>(),
      shaped<CompanyUpdateManyWithoutRentalUsersInput>(),
      shaped<CompanyUpdateManyWithoutSuppliersInput>(),
      shaped<ComponentUpdateManyWithoutOwnerInput>(),
      shaped<ComponentUpdateManyWithoutPrototypeInput>(),
      shaped<ComponentUpdateManyWithoutVehicleInput>(),
      shaped<ModelUpdateManyWithoutCompanyInput>(),
      shaped<ProductSpecUpdateManyInput>(),
      shaped<ProductUpdateManyInput>(),
      shaped<ProductUpdateManyWithoutCompanyInput>(),
      shaped<RideUpdateManyWithoutRiderInput>(),
      shaped<TxNodeUpdateManyWithoutOwnerInput>(),
      shaped<UserUpdateManyWithoutAppsInput>(),
      shaped<UserUpdateManyWithoutCompanyInput>(),
      shaped<UserUpdateManyWithoutRentalCompaniesInput>(),
      shaped<VehicleUpdateManyWithoutCompanyInput>(),
      shaped<VertexUpdateManyInput>(),
      shaped<ApplicationUpdateWithWhereUniqueNestedInput>(),
      shaped<ApplicationUpdateWithWhereUniqueWithoutUsersInput>(),
      shaped<CompanyUpdateWithWhereUniqueWithoutDealersInput>(),
      shaped<CompanyUpdateWithWhereUniqueWithoutDistributorsInput>(),
      shaped<CompanyUpdateWithWhereUniqueWithoutOemsInput>(),
      shaped<CompanyUpdateWithWhereUniqueWithoutRentalUsersInput>(),
      shaped<CompanyUpdateWithWhereUniqueWithoutSuppliersInput>(),
      shaped<ComponentUpdateWithWhereUniqueWithoutOwnerInput>(),
      shaped<ComponentUpdateWithWhereUniqueWithoutPrototypeInput>(),
      shaped<ComponentUpdateWithWhereUniqueWithoutVehicleInput>(),
      shaped<ModelUpdateWithWhereUniqueWithoutCompanyInput>(),
      shaped<ProductSpecUpdateWithWhereUniqueNestedInput>(),
      shaped<ProductUpdateWithWhereUniqueNestedInput>(),
      shaped<ProductUpdateWithWhereUniqueWithoutCompanyInput>(),
      shaped<RideUpdateWithWhereUniqueWithoutRiderInput>(),
      shaped<TxNodeUpdateWithWhereUniqueWithoutOwnerInput>(),
      shaped<UserUpdateWithWhereUniqueWithoutAppsInput>(),
      shaped<UserUpdateWithWhereUniqueWithoutCompanyInput>(),
      shaped<UserUpdateWithWhereUniqueWithoutRentalCompaniesInput>(),
      shaped<VehicleUpdateWithWhereUniqueWithoutCompanyInput>(),
      shaped<VertexUpdateWithWhereUniqueNestedInput>(),
      shaped<ProductSpecUpsertWithWhereUniqueNestedInput>(),
      shaped<ProductUpsertWithWhereUniqueWithoutCompanyInput>(),
      shaped<VertexUpsertWithWhereUniqueNestedInput>(),
      shaped<BuyerUpsertWithoutTxInfoInput>(),
      shaped<FirebaseProfileUpsertNestedInput>(),
  };
}

std::vector<WrapperRow> nestedWrappers() {
  // The wrappers reached from the nested data, in the same grouping, with the to-one upserts the
  // largest group. That makes 151 rows, which together with the 55 nested data rows give the 206
  // names FamilyTotals expects.
  return {
      shaped<BankDetailsUpdateOneInput>(),
      shaped<BuyerUpdateOneInput>(),
      shaped<DeviceUpdateOneWithoutVehicleInput>(),
      shaped<FenceUpdateOneWithoutVehiclesInput>(),
      shaped<InvoiceUpdateOneInput>(),
      shaped<InvoiceUpdateOneWithoutPassbookInput>(),
      shaped<KYCDocUpdateOneInput>(),
      shaped<KYCUpdateOneInput>(),
      shaped<ModelConfigUpdateOneWithoutModelInput>(),
      shaped<PaymentMetaContactInfoUpdateOneInput>(),
      shaped<PeripheralUpdateOneWithoutVehicleInput>(),
      shaped<PriceInfoUpdateOneInput>(),
      shaped<RideUpdateOneInput>(),
      shaped<TxNodeUpdateOneInput>(),
      shaped<TxNodeUpdateOneWithoutAssetsInput>(),
      shaped<TxNodeUpdateOneWithoutBuyerInput>(),
      shaped<TxNodeUpdateOneWithoutPricingSchemesInput>(),
      shaped<UserUpdateOneInput>(),
      shaped<UserUpdateOneWithoutVehiclesDrivenInput>(),
      shaped<VehicleConfigUpdateOneWithoutVehicleInput>(),
      shaped<VehicleMetricsUpdateOneWithoutVehicleInput>(),
      shaped<VehicleUpdateOneWithoutDeviceInput>(),
      shaped<VertexUpdateOneInput>(),
      shaped<WalletUpdateOneWithoutUserInput>(),
      shaped<WarrantyUpdateOneInput>(),
      shaped<ApplicationUpdateManyWithWhereNestedInput>(),
      shaped<CompanyUpdateManyWithWhereNestedInput>(),
      shaped<ComponentUpdateManyWithWhereNestedInput>(),
      shaped<DeviceUpdateManyWithWhereNestedInput>(),
      shaped<EmiInfoUpdateManyWithWhereNestedInput>(),
      shaped<KYCAssociationDocStatusUpdateManyWithWhereNestedInput>(),
      shaped<KYCAssociationUpdateManyWithWhereNestedInput>(),
      shaped<KYCDocUpdateManyWithWhereNestedInput>(),
      shaped<ModelUpdateManyWithWhereNestedInput>(),
      shaped<PassbookTxUpdateManyWithWhereNestedInput>(),
      shaped<PriceInfoUpdateManyWithWhereNestedInput>(),
      shaped<RideUpdateManyWithWhereNestedInput>(),
      shaped<TaxDiscountUpdateManyWithWhereNestedInput>(),
      shaped<TxNodeUpdateManyWithWhereNestedInput>(),
      shaped<UserUpdateManyWithWhereNestedInput>(),
      shaped<VehicleGroupUpdateManyWithWhereNestedInput>(),
      shaped<VehicleUpdateManyWithWhereNestedInput>(),
      shaped<pauseActivityUpdateManyWithWhereNestedInput>(),
      shaped<DeviceUpdateManyInput>(),
      shaped<EmiInfoUpdateManyInput>(),
      shaped<KYCAssociationDocStatusUpdateManyInput>(),
      shaped<KYCAssociationUpdateManyWithoutKycInput>(),
      shaped<KYCDocUpdateManyInput>(),
      shaped<PassbookTxUpdateManyInput>(),
      shaped<PassbookTxUpdateManyWithoutInvoiceInput>(),
      shaped<PriceInfoUpdateManyInput>(),
      shaped<PriceInfoUpdateManyWithoutPublisherInput>(),
      shaped<RideUpdateManyWithoutVehicleInput>(),
      shaped<TaxDiscountUpdateManyInput>(),
      shaped<VehicleGroupUpdateManyInput>(),
      shaped<VehicleUpdateManyInput>(),
      shaped<VehicleUpdateManyWithoutModelInput>(),
      shaped<pauseActivityUpdateManyInput>(),
      shaped<DeviceUpdateWithWhereUniqueNestedInput>(),
      shaped<EmiInfoUpdateWithWhereUniqueNestedInput>(),
      shaped<KYCAssociationDocStatusUpdateWithWhereUniqueNestedInput>(),
      shaped<KYCAssociationUpdateWithWhereUniqueWithoutKycInput>(),
      shaped<KYCDocUpdateWithWhereUniqueNestedInput>(),
      shaped<PassbookTxUpdateWithWhereUniqueNestedInput>(),
      shaped<PassbookTxUpdateWithWhereUniqueWithoutInvoiceInput>(),
      shaped<PriceInfoUpdateWithWhereUniqueNestedInput>(),
      shaped<PriceInfoUpdateWithWhereUniqueWithoutPublisherInput>(),
      shaped<RideUpdateWithWhereUniqueWithoutVehicleInput>(),
      shaped<TaxDiscountUpdateWithWhereUniqueNestedInput>(),
      shaped<VehicleGroupUpdateWithWhereUniqueNestedInput>(),
      shaped<VehicleUpdateWithWhereUniqueNestedInput>(),
      shaped<VehicleUpdateWithWhereUniqueWithoutModelInput>(),
      shaped<pauseActivityUpdateWithWhereUniqueNestedInput>(),
      shaped<ApplicationUpsertWithWhereUniqueNestedInput>(),
      shaped<ApplicationUpsertWithWhereUniqueWithoutUsersInput>(),
      shaped<CompanyUpsertWithWhereUniqueWithoutDealersInput>(),
      shaped<CompanyUpsertWithWhereUniqueWithoutDistributorsInput>(),
      shaped<CompanyUpsertWithWhereUniqueWithoutOemsInput>(),
      shaped<CompanyUpsertWithWhereUniqueWithoutRentalUsersInput>(),
      shaped<CompanyUpsertWithWhereUniqueWithoutSuppliersInput>(),
      shaped<ComponentUpsertWithWhereUniqueWithoutOwnerInput>(),
      shaped<ComponentUpsertWithWhereUniqueWithoutPrototypeInput>(),
      shaped<ComponentUpsertWithWhereUniqueWithoutVehicleInput>(),
      shaped<DeviceUpsertWithWhereUniqueNestedInput>(),
      shaped<EmiInfoUpsertWithWhereUniqueNestedInput>(),
      shaped<KYCAssociationDocStatusUpsertWithWhereUniqueNestedInput>(),
      shaped<KYCAssociationUpsertWithWhereUniqueWithoutKycInput>(),
      shaped<KYCDocUpsertWithWhereUniqueNestedInput>(),
      shaped<ModelUpsertWithWhereUniqueWithoutCompanyInput>(),
      shaped<PassbookTxUpsertWithWhereUniqueNestedInput>(),
      shaped<PassbookTxUpsertWithWhereUniqueWithoutInvoiceInput>(),
      shaped<PriceInfoUpsertWithWhereUniqueNestedInput>(),
      shaped<PriceInfoUpsertWithWhereUniqueWithoutPublisherInput>(),
      shaped<ProductUpsertWithWhereUniqueNestedInput>(),
      shaped<RideUpsertWithWhereUniqueWithoutRiderInput>(),
      shaped<RideUpsertWithWhereUniqueWithoutVehicleInput>(),
      shaped<TaxDiscountUpsertWithWhereUniqueNestedInput>(),
      shaped<TxNodeUpsertWithWhereUniqueWithoutOwnerInput>(),
      shaped<UserUpsertWithWhereUniqueWithoutAppsInput>(),
      shaped<UserUpsertWithWhereUniqueWithoutCompanyInput>(),
      shaped<UserUpsertWithWhereUniqueWithoutRentalCompaniesInput>(),
      shaped<VehicleGroupUpsertWithWhereUniqueNestedInput>(),
      shaped<VehicleUpsertWithWhereUniqueNestedInput>(),
      shaped<VehicleUpsertWithWhereUniqueWithoutCompanyInput>(),
      shaped<VehicleUpsertWithWhereUniqueWithoutModelInput>(),
      shaped<pauseActivityUpsertWithWhereUniqueNestedInput>(),
      shaped<BankDetailsUpsertNestedInput>(),
      shaped<BuyerUpsertNestedInput>(),
      shaped<CompanyUpsertNestedInput>(),
      shaped<CompanyUpsertWithoutComponentsInput>(),
      shaped<CompanyUpsertWithoutInventoryInput>(),
      shaped<CompanyUpsertWithoutModelsInput>(),
      shaped<CompanyUpsertWithoutTxInfoInput>(),
      shaped<CompanyUpsertWithoutUsersInput>(),
      shaped<CompanyUpsertWithoutVehiclesInput>(),
      shaped<ComponentUpsertWithoutTxInfoInput>(),
      shaped<DeviceUpsertWithoutVehicleInput>(),
      shaped<FenceUpsertWithoutVehiclesInput>(),
      shaped<FileUpsertNestedInput>(),
      shaped<InvoiceUpsertNestedInput>(),
      shaped<InvoiceUpsertWithoutPassbookInput>(),
      shaped<KYCDocUpsertNestedInput>(),
      shaped<KYCUpsertNestedInput>(),
      shaped<ModelConfigUpsertWithoutModelInput>(),
      shaped<ModelUpsertWithoutVehiclesInput>(),
      shaped<PaymentMetaContactInfoUpsertNestedInput>(),
      shaped<PaymentMetaUpsertNestedInput>(),
      shaped<PeripheralUpsertWithoutVehicleInput>(),
      shaped<PriceInfoUpsertNestedInput>(),
      shaped<ProductUpsertWithoutInventoryInput>(),
      shaped<RideUpsertNestedInput>(),
      shaped<TxNodeUpsertNestedInput>(),
      shaped<TxNodeUpsertWithoutAssetsInput>(),
      shaped<TxNodeUpsertWithoutBuyerInput>(),
      shaped<TxNodeUpsertWithoutCompanyInput>(),
      shaped<TxNodeUpsertWithoutComponentInput>(),
      shaped<TxNodeUpsertWithoutPricingSchemesInput>(),
      shaped<TxNodeUpsertWithoutUserInput>(),
      shaped<TxNodeUpsertWithoutVehicleInput>(),
      shaped<UserUpsertNestedInput>(),
      shaped<UserUpsertWithoutTxInfoInput>(),
      shaped<UserUpsertWithoutVehiclesDrivenInput>(),
      shaped<VehicleConfigUpsertWithoutVehicleInput>(),
      shaped<VehicleMetricsUpsertWithoutVehicleInput>(),
      shaped<VehicleUpsertWithoutComponentsInput>(),
      shaped<VehicleUpsertWithoutDeviceInput>(),
      shaped<VehicleUpsertWithoutRidesInput>(),
      shaped<VehicleUpsertWithoutTxInfoInput>(),
      shaped<VertexUpsertNestedInput>(),
      shaped<WalletUpsertWithoutUserInput>(),
      shaped<WarrantyUpsertNestedInput>(),
  };
}

// For each wrapper the expected keys come from its name alone, so the checks are that the keys
// match that derivation and that default constructibility follows the kind.
void checkWrappers(const std::vector<WrapperRow>& rows) {
  for (const WrapperRow& w : rows) {
    SCOPED_TRACE(std::string(w.name));
    const std::optional<Shape> shape = shapeOf(w.name);
    // A name shapeOf cannot read ends the whole helper through ASSERT, which keeps *shape below
    // off an empty optional.
    ASSERT_TRUE(shape.has_value());
    EXPECT_EQ(w.keys, keysByShape(*shape));
    // To-one wrappers, including the required one, and to-many wrappers get only optional or list
    // keys from keysByShape, so they must be default-constructible. Items and upserts must not be,
    // and for them shaped leaves entriesOfEmpty unset.
    const bool allOptional = shape->kind.starts_with("UpdateOne") || shape->kind == "UpdateMany";
    EXPECT_EQ(w.entriesOfEmpty.has_value(), allOptional);
    if (allOptional) {
      // As with the data inputs, a default wrapper lists every key in graphQLMap yet sends an
      // empty object.
      EXPECT_EQ(w.entriesOfEmpty, w.keys.size());
      EXPECT_EQ(w.sentEmpty, json::object());
    }
  }
}

// Separate tests, so an ASSERT returning from checkWrappers in one list does not stop checking of
// the other.
TEST(UpdateFamilies, UserSideWrappersFollowTheirShapes) { checkWrappers(userSideWrappers()); }
TEST(UpdateFamilies, NestedWrappersFollowTheirShapes) { checkWrappers(nestedWrappers()); }

// True when a const W has a callable delete_(); the trailing underscore is there because delete is
// a C++ keyword. Used below to assert that the accessor is absent.
template <class W>
concept CanDelete = requires(const W& w) { w.delete_(); };
template <class W>
concept CanDisconnect = requires(const W& w) { w.disconnect(); };

// The shapes in C++: "delete" is a Bool of a to-one relation and a list of selectors of a to-many
// one, and the wrapper a file's owner is changed through has neither "delete" nor "disconnect".
TEST(UpdateFamilies, WrapperFieldsInCode) {
  // These are checked when the file compiles, so the test does nothing when run. Optional keys
  // come back as Field<T>: a to-one delete is Field<bool>, matching keysByShape's "Boolean", and a
  // to-many delete is a Field of a vector of selectors, matching "[UserWhereUniqueInput!]".
  static_assert(std::is_same_v<decltype(std::declval<const DeviceUpdateOneWithoutVehicleInput&>().delete_()),
                               Field<bool>>);
  static_assert(std::is_same_v<decltype(std::declval<const DeviceUpdateOneWithoutVehicleInput&>().update()),
                               Field<DeviceUpdateWithoutVehicleDataInput>>);
  static_assert(std::is_same_v<decltype(std::declval<const UserUpdateManyWithoutCompanyInput&>().delete_()),
                               Field<std::vector<UserWhereUniqueInput>>>);
  static_assert(std::is_same_v<decltype(std::declval<const UserUpdateManyWithoutCompanyInput&>().updateMany()),
                               Field<std::vector<UserUpdateManyWithWhereNestedInput>>>);
  // Required keys come back as the plain type, not as a Field: where() of a per-element update
  // yields VehicleWhereUniqueInput itself, and create() of an upsert item yields its create input.
  static_assert(std::is_same_v<decltype(std::declval<const VehicleUpdateWithWhereUniqueNestedInput&>().where()),
                               VehicleWhereUniqueInput>);
  static_assert(std::is_same_v<decltype(std::declval<const ProductUpsertWithWhereUniqueWithoutCompanyInput&>().create()),
                               ProductCreateWithoutCompanyInput>);
  // An upsert with both branches required has no default constructor, which is what shaped relies
  // on to leave its optionals empty.
  static_assert(!std::is_default_constructible_v<FirebaseProfileUpsertNestedInput>);
  // A plain to-one relation offers delete_ and disconnect and the required one offers neither,
  // matching the four keys keysByShape gives UpdateOneRequired.
  static_assert(CanDelete<UserUpdateOneInput> && CanDisconnect<UserUpdateOneInput>);
  static_assert(!CanDelete<UserUpdateOneRequiredInput> && !CanDisconnect<UserUpdateOneRequiredInput>);
}

// ---- the totals of the two families ----

// A data input's shape by its name.
std::string dataShapeOf(std::string_view name) {
  // Patterns are tried in order and the first match wins. "VertexUpdateManyDataInput" gives
  // update-many data, "UserUpdateWithoutCompanyDataInput" data without, "UserUpdateDataInput"
  // data, "UserUpdateInput" update input, and "DeviceUpdateodoResetLogInput", which matches none,
  // scalar-list.
  if (name.ends_with("UpdateManyDataInput")) return "update-many data";
  if (name.find("UpdateWithout") != std::string_view::npos) return "data without";
  if (name.ends_with("UpdateDataInput")) return "data";
  if (name.ends_with("UpdateInput")) return "update input";
  return "scalar-list";
}

std::map<std::string, std::size_t> totalsOf(const std::vector<DataRow>& data, const std::vector<WrapperRow>& wrappers,
                                            std::set<std::string>& names) {
  std::map<std::string, std::size_t> totals;
  for (const DataRow& r : data) {
    // Each data row adds one to its shape's bucket, and names is filled alongside so the caller
    // can count distinct names and compare the two families.
    ++totals[dataShapeOf(r.name)];
    names.insert(std::string(r.name));
  }
  for (const WrapperRow& w : wrappers) {
    const std::optional<Shape> s = shapeOf(w.name);
    // A wrapper's bucket is its kind, with " without" appended for a Without form, such as
    // "UpdateMany without" for CompanyUpdateManyWithoutDealersInput. A name shapeOf rejects is
    // still added to names but to no bucket.
    if (s) ++totals[s->kind + (s->without.empty() ? "" : " without")];
    names.insert(std::string(w.name));
  }
  return totals;
}

// The counts depend on the row lists as well as on dataShapeOf and shapeOf, so renaming a type or
// moving a row between the lists changes these maps.
TEST(UpdateFamilies, FamilyTotals) {
  // One name set per family, filled by totalsOf and later compared for overlap.
  std::set<std::string> userSide, nested;
  const std::map<std::string, std::size_t> first = totalsOf(userSideData(), userSideWrappers(), userSide);
  const std::map<std::string, std::size_t> second = totalsOf(nestedData(), nestedWrappers(), nested);
  // Worked split of the 48 user-side data rows: 1 update input (UserUpdateInput), 9 data, 35 data
  // without, and 3 update-many data (Vertex, Product, ProductSpec). The wrapper buckets add up to
  // 73.
  EXPECT_EQ(first, (std::map<std::string, std::size_t>{{"update input", 1},
                                                       {"data", 9},
                                                       {"data without", 35},
                                                       {"UpdateOne", 4},
                                                       {"UpdateOne without", 18},
                                                       {"UpdateOneRequired", 1},
                                                       {"UpdateMany", 4},
                                                       {"UpdateMany without", 17},
                                                       {"UpdateWithWhereUnique", 4},
                                                       {"UpdateWithWhereUnique without", 17},
                                                       {"UpsertWithWhereUnique", 2},
                                                       {"UpsertWithWhereUnique without", 1},
                                                       {"Upsert", 1},
                                                       {"Upsert without", 1},
                                                       {"UpdateManyWithWhereNested", 3},
                                                       {"update-many data", 3}}));
  // 48 data rows plus 73 wrapper rows make 121, so this equality also shows that no name appears
  // twice within the user-side lists.
  EXPECT_EQ(userSide.size(), 121u);

  // To-one 25 (12 + 13), their upserts 45 (15 + 30), to-many 15 (10 + 5), per-element updates 15
  // (10 + 5) and upserts 33 (12 + 21), bulk 18, update-many data 18, update data 36 (18 + 18) and the
  // log's update.
  EXPECT_EQ(second, (std::map<std::string, std::size_t>{{"UpdateOne", 12},
                                                        {"UpdateOne without", 13},
                                                        {"Upsert", 15},
                                                        {"Upsert without", 30},
                                                        {"UpdateMany", 10},
                                                        {"UpdateMany without", 5},
                                                        {"UpdateWithWhereUnique", 10},
                                                        {"UpdateWithWhereUnique without", 5},
                                                        {"UpsertWithWhereUnique", 12},
                                                        {"UpsertWithWhereUnique without", 21},
                                                        {"UpdateManyWithWhereNested", 18},
                                                        {"update-many data", 18},
                                                        {"data", 18},
                                                        {"data without", 18},
                                                        {"scalar-list", 1}}));
  // 55 data rows (18, 18, 18 and the log's update) plus 151 wrappers make 206, so no nested name
  // repeats either.
  EXPECT_EQ(nested.size(), 206u);
  std::set<std::string> entities;
  for (const std::string& n : nested) {
    // The entity is the text before the first "Update" or "Upsert". min works with npos because
    // npos is the largest size_t: "TxNodeUpsertWithoutAssetsInput" has no "Update" and yields
    // "TxNode", and "DeviceUpdateodoResetLogInput" yields "Device".
    const std::size_t at = std::min(n.find("Update"), n.find("Upsert"));
    entities.insert(n.substr(0, at));
  }
  // Counts distinct prefixes, kept as written, so "pauseActivity" is one entity. A new entity in
  // the nested lists, or a misspelled prefix, changes this count.
  EXPECT_EQ(entities.size(), 34u);
  // The families are disjoint: a name placed in both lists fails here, and the message names it.
  for (const std::string& n : userSide) EXPECT_EQ(nested.count(n), 0u) << n << " is in both families";

  // Across both: 36 to-many wrappers, 21 bulk updates and 21 update-many data inputs.
  EXPECT_EQ(first.at("UpdateMany") + first.at("UpdateMany without") + second.at("UpdateMany") +
                second.at("UpdateMany without"),
            36u);
  // The 21 bulk items are 3 from the user side and 18 from the nested side.
  EXPECT_EQ(first.at("UpdateManyWithWhereNested") + second.at("UpdateManyWithWhereNested"), 21u);
  // The update-many data inputs split the same way, 3 plus 18, so the data-side count moves in
  // step with the bulk items above.
  EXPECT_EQ(first.at("update-many data") + second.at("update-many data"), 21u);
}

}  // namespace
}  // namespace mobrix::graphql
