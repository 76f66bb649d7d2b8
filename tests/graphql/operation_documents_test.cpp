// The 44 operations of the GraphQL surface: the text sent is fixed byte for byte, so the class,
// the operation name and kind, the head line, the length and the printing rule (two-blank
// indentation, "__typename" first in every sub-selection, no trailing line feed) are checked
// against the backend's own documents; the result types are counted from what the generated code
// describes of itself.
#include <algorithm>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "mobrix/graphql/operation.hpp"
#include "mobrix/graphql/operations/CreateNewLeaseMutationMutation.hpp"
#include "mobrix/graphql/operations/CreateNewLeaseMutationWithCashfreeMutation.hpp"
#include "mobrix/graphql/operations/CreateServiceTicketMutationMutation.hpp"
#include "mobrix/graphql/operations/DownloadControllerMetadataQueryQuery.hpp"
#include "mobrix/graphql/operations/DownloadFileQueryQuery.hpp"
#include "mobrix/graphql/operations/DownloadOtaQueryQuery.hpp"
#include "mobrix/graphql/operations/EndRentalBookingMutationMutation.hpp"
#include "mobrix/graphql/operations/FetchAllKycAssociationsQueryQuery.hpp"
#include "mobrix/graphql/operations/FetchAllRentalCompaniesQueryQuery.hpp"
#include "mobrix/graphql/operations/FetchBatteryRegressionDataByVinQueryQuery.hpp"
#include "mobrix/graphql/operations/FetchDeviceQueryQuery.hpp"
#include "mobrix/graphql/operations/FetchGeoFenceQueryQuery.hpp"
#include "mobrix/graphql/operations/FetchInvoicesForVehicleQueryQuery.hpp"
#include "mobrix/graphql/operations/FetchKycAssociationForUserQueryQuery.hpp"
#include "mobrix/graphql/operations/FetchLeaseForUserQueryQuery.hpp"
#include "mobrix/graphql/operations/FetchModelImageQueryQuery.hpp"
#include "mobrix/graphql/operations/FetchOwnersVehiclesQueryQuery.hpp"
#include "mobrix/graphql/operations/FetchPassbookAndPaymentInfoQueryQuery.hpp"
#include "mobrix/graphql/operations/FetchRentalInvoicesQueryQuery.hpp"
#include "mobrix/graphql/operations/FetchRentalVehicleDetailsAndPricingInfoQuery.hpp"
#include "mobrix/graphql/operations/FetchServiceRequestDetailsQueryQuery.hpp"
#include "mobrix/graphql/operations/FetchUserDetailsQueryQuery.hpp"
#include "mobrix/graphql/operations/FetchUserKycDocsQuery.hpp"
#include "mobrix/graphql/operations/FetchVehicleQueryQuery.hpp"
#include "mobrix/graphql/operations/ListServiceRequestQueryQuery.hpp"
#include "mobrix/graphql/operations/LoginWithFirebaseMutationMutation.hpp"
#include "mobrix/graphql/operations/MarkOtaStatusMutationMutation.hpp"
#include "mobrix/graphql/operations/MarkPassbookTransactionStatusMutationMutation.hpp"
#include "mobrix/graphql/operations/RegisterGuestMutationMutation.hpp"
#include "mobrix/graphql/operations/RemoveGeoFenceMutationMutation.hpp"
#include "mobrix/graphql/operations/SendEmergencySmsMutationMutation.hpp"
#include "mobrix/graphql/operations/SetGeoFenceMutationMutation.hpp"
#include "mobrix/graphql/operations/SetOdoResetFlagMutationMutation.hpp"
#include "mobrix/graphql/operations/SetPinMutationMutation.hpp"
#include "mobrix/graphql/operations/SetVehicleConfigMutationMutation.hpp"
#include "mobrix/graphql/operations/ShareKycDocsMutationMutation.hpp"
#include "mobrix/graphql/operations/UpdateLeaseMutationMutation.hpp"
#include "mobrix/graphql/operations/UpdateServiceRequestMutationMutation.hpp"
#include "mobrix/graphql/operations/UpdateUserMutationMutation.hpp"
#include "mobrix/graphql/operations/UploadFileMutationMutation.hpp"
#include "mobrix/graphql/operations/UploadVehicleLogMutationMutation.hpp"
#include "mobrix/graphql/operations/UserUploadsQueryQuery.hpp"
#include "mobrix/graphql/operations/VerifyPinQueryQuery.hpp"
#include "mobrix/graphql/operations/ZentuBasicQueryQuery.hpp"

namespace mobrix::graphql {
namespace {

// One operation per row. The first six members come from the generated class, the golden members
// are written by hand, and the tests compare each pair.
struct DocumentRow {
  // Used only as the SCOPED_TRACE label that names the row in failure output.
  std::string_view className;
  std::string_view operationName;
  OperationType type;
  std::string_view document;
  // Pointers to static functions of the operation's Data type. Through them the tests can walk the
  // result types without naming the operation's class.
  FieldDescriptions (*dataFields)();
  // The possible types Data declares, read by the surface test.
  std::span<const std::string_view> (*dataPossibleTypes)();
  // Compared with operationName.
  std::string_view goldenName;
  // Compared with type.
  OperationType goldenType;
  // Compared with the document's first line, which runs up to the first line feed.
  std::string_view goldenHead;
  // Compared with document.size(), so a single extra or missing byte anywhere fails the row.
  std::size_t goldenBytes;
  // Lines that must appear as they stand (arguments in document order, at their indentation).
  std::vector<std::string_view> goldenLines;
};

// The concept constraint rejects any type that is not an operation. The six members taken from Op
// fill the front of the row, so each call spells only the class name and the golden values.
template <GraphQLOperation Op>
DocumentRow row(std::string_view className, std::string_view name, OperationType type, std::string_view head,
                std::size_t bytes, std::vector<std::string_view> lines) {
  // Aggregate initialization, so these values must follow the member order of DocumentRow.
  return {className, Op::operationName, Op::operationType, Op::operationDocument, &Op::Data::fieldDescriptions,
          &Op::Data::possibleTypes, name, type, head, bytes, std::move(lines)};
}

// Builds a fresh vector on each call. Every test calls it once and loops over the result.
std::vector<DocumentRow> documents() {
  const auto q = OperationType::query;
  const auto m = OperationType::mutation;
  // 44 rows: 24 queries and 20 mutations, the totals the surface test checks. Golden lines keep
  // their leading spaces, two per level, so "    update(...) {" sits at level 2 under the root
  // field.
  std::vector<DocumentRow> rows = {
      // ---- vehicles and devices ----
      row<SetPinMutationMutation>("SetPinMutationMutation", "setPinMutation", m,
                                  "mutation setPinMutation($inputSetPin: InputSetPin!) {", 2266,
                                  {"  device {", "    setPin(data: $inputSetPin) {"}),
      row<VerifyPinQueryQuery>("VerifyPinQueryQuery", "verifyPinQuery", q,
                               "query verifyPinQuery($inputVerifyPinVar: InputVerifyPin) {", 132,
                               {"    verifyPin(data: $inputVerifyPinVar)"}),
      row<FetchDeviceQueryQuery>("FetchDeviceQueryQuery", "fetchDeviceQuery", q,
                                 "query fetchDeviceQuery($deviceWhereUniqueInputVar: DeviceWhereUniqueInput!) {", 2221,
                                 {"    get(where: $deviceWhereUniqueInputVar) {"}),
      row<FetchBatteryRegressionDataByVinQueryQuery>(
          "FetchBatteryRegressionDataByVinQueryQuery", "fetchBatteryRegressionDataByVinQuery", q,
          "query fetchBatteryRegressionDataByVinQuery($vehicleWhereUniqueInput: VehicleWhereUniqueInput) {", 188,
          {"    batteryRegressionData(where: $vehicleWhereUniqueInput)"}),
      row<FetchModelImageQueryQuery>("FetchModelImageQueryQuery", "fetchModelImageQuery", q,
                                     "query fetchModelImageQuery($modelWhereUniqueInput: ModelWhereUniqueInput!) {",
                                     184, {"  models {", "    get(where: $modelWhereUniqueInput) {", "      image"}),
      row<SendEmergencySmsMutationMutation>("SendEmergencySmsMutationMutation", "sendEmergencySMSMutation", m,
                                            "mutation sendEmergencySMSMutation($inputSMSVar: InputSMS) {", 125,
                                            {"    sendSMS(data: $inputSMSVar)"}),
      row<UploadVehicleLogMutationMutation>(
          "UploadVehicleLogMutationMutation", "uploadVehicleLogMutation", m,
          "mutation uploadVehicleLogMutation($data: [VehicleLiveLogInput]!, $tag: String) {", 194,
          {"  track {", "    vehicle(data: $data, tag: $tag) {", "      tag", "      error"}),
      row<FetchVehicleQueryQuery>("FetchVehicleQueryQuery", "fetchVehicleQuery", q,
                                  "query fetchVehicleQuery($vehicleWhereInputVar: VehicleWhereUniqueInput!) {", 3560,
                                  {"    get(where: $vehicleWhereInputVar) {"}),
      row<DownloadControllerMetadataQueryQuery>(
          "DownloadControllerMetadataQueryQuery", "downloadControllerMetadataQuery", q,
          "query downloadControllerMetadataQuery($controllerInputVar: ControllerInput) {", 154,
          {"  metadata {", "    controller(where: $controllerInputVar)"}),
      row<DownloadOtaQueryQuery>("DownloadOtaQueryQuery", "downloadOTAQuery", q,
                                 "query downloadOTAQuery($otaInputVar: OtaInput) {", 111,
                                 {"    ota(where: $otaInputVar)"}),
      row<MarkOtaStatusMutationMutation>(
          "MarkOtaStatusMutationMutation", "markOTAStatusMutation", m,
          "mutation markOTAStatusMutation($inputOtaStatusVar: InputOtaStatus!, $deviceWhereUniqueInputVar: "
          "DeviceWhereUniqueInput!) {",
          324, {"    markOtaStatus(where: $deviceWhereUniqueInputVar, data: $inputOtaStatusVar) {"}),
      row<FetchOwnersVehiclesQueryQuery>("FetchOwnersVehiclesQueryQuery", "fetchOwnersVehiclesQuery", q,
                                         "query fetchOwnersVehiclesQuery($vehicleWhereInput: VehicleWhereInput!) {",
                                         3214, {"    getAll(where: $vehicleWhereInput) {"}),
      row<FetchGeoFenceQueryQuery>("FetchGeoFenceQueryQuery", "fetchGeoFenceQuery", q,
                                   "query fetchGeoFenceQuery($where: VehicleWhereUniqueInput!) {", 336,
                                   {"    getFence(where: $where) {"}),
      row<SetGeoFenceMutationMutation>(
          "SetGeoFenceMutationMutation", "setGeoFenceMutation", m,
          "mutation setGeoFenceMutation($where: VehicleWhereUniqueInput!, $data: InputFenceData!) {", 433,
          {"    setFence(data: $data, where: $where) {"}),
      row<RemoveGeoFenceMutationMutation>(
          "RemoveGeoFenceMutationMutation", "removeGeoFenceMutation", m,
          "mutation removeGeoFenceMutation($vehicleWhereUniqueInput: VehicleWhereUniqueInput!) {", 373,
          {"    deleteFence(where: $vehicleWhereUniqueInput) {"}),
      row<SetVehicleConfigMutationMutation>(
          "SetVehicleConfigMutationMutation", "setVehicleConfigMutation", m,
          "mutation setVehicleConfigMutation($where: VehicleWhereUniqueInput!, $data: VehicleConfigCreateInput!) {",
          3711, {"    setConfig(where: $where, data: $data) {"}),
      row<SetOdoResetFlagMutationMutation>(
          "SetOdoResetFlagMutationMutation", "setOdoResetFlagMutation", m,
          "mutation setOdoResetFlagMutation($inputResetOdoFlagVar: UpdateVehicleInput!, $vehicleWhereUniqueInputVar: "
          "VehicleWhereUniqueInput!) {",
          3392, {"    update(data: $inputResetOdoFlagVar, where: $vehicleWhereUniqueInputVar) {"}),
      // ---- leases ----
      row<CreateNewLeaseMutationMutation>("CreateNewLeaseMutationMutation", "createNewLeaseMutation", m,
                                          "mutation createNewLeaseMutation($leaseDataInput: InputRegisterC2ULease) {",
                                          277, {"  lease {", "    registerC2ULease(data: $leaseDataInput) {"}),
      row<CreateNewLeaseMutationWithCashfreeMutation>(
          "CreateNewLeaseMutationWithCashfreeMutation", "createNewLeaseMutationWithCashfree", m,
          "mutation createNewLeaseMutationWithCashfree($leaseDataInput: InputRegisterC2ULease) {", 333,
          {"    newRegisterC2ULease(data: $leaseDataInput) {", "      cftoken", "      vendorSplit"}),
      row<UpdateLeaseMutationMutation>(
          "UpdateLeaseMutationMutation", "updateLeaseMutation", m,
          "mutation updateLeaseMutation($inputRegisterC2ULeaseVar: InputRegisterC2ULease, $leaseWhereUniqueInputVar: "
          "LeaseWhereUniqueInput) {",
          291, {"    updateLease(data: $inputRegisterC2ULeaseVar, where: $leaseWhereUniqueInputVar) {"}),
      row<EndRentalBookingMutationMutation>(
          "EndRentalBookingMutationMutation", "endRentalBookingMutation", m,
          "mutation endRentalBookingMutation($endBookingWhereInput: LeaseWhereUniqueInput) {", 309,
          {"    endC2ULease(where: $endBookingWhereInput) {", "          rentalStatus"}),
      row<FetchLeaseForUserQueryQuery>("FetchLeaseForUserQueryQuery", "fetchLeaseForUserQuery", q,
                                       "query fetchLeaseForUserQuery($leaseWhereInput: LeaseWhereInput) {", 919,
                                       {"    getLeasesForUser(where: $leaseWhereInput) {", "              amount"}),
      // ---- rental vehicles and companies ----
      row<FetchRentalVehicleDetailsAndPricingInfoQuery>(
          "FetchRentalVehicleDetailsAndPricingInfoQuery", "fetchRentalVehicleDetailsAndPricingInfo", q,
          "query fetchRentalVehicleDetailsAndPricingInfo($inputGetRentalVehicles: InputGetRentalVehicles) {", 1125,
          {"    getRentalVehicles(where: $inputGetRentalVehicles) {", "          paymentMeta {"}),
      row<FetchAllRentalCompaniesQueryQuery>("FetchAllRentalCompaniesQueryQuery", "fetchAllRentalCompaniesQuery", q,
                                             "query fetchAllRentalCompaniesQuery {", 164,
                                             {"  company {", "    getAllRentalCompanies {"}),
      // ---- accounts and login ----
      row<LoginWithFirebaseMutationMutation>(
          "LoginWithFirebaseMutationMutation", "loginWithFirebaseMutation", m,
          "mutation loginWithFirebaseMutation($accessTokenVar: String!, $appPackageVar: String) {", 426,
          {"    loginWithFirebase(accessToken: $accessTokenVar, appPackage: $appPackageVar) {"}),
      row<RegisterGuestMutationMutation>("RegisterGuestMutationMutation", "registerGuestMutation", m,
                                         "mutation registerGuestMutation($data: InputRegisterGuest) {", 285,
                                         {"  guest {", "    register(data: $data) {"}),
      row<FetchUserDetailsQueryQuery>("FetchUserDetailsQueryQuery", "fetchUserDetailsQuery", q,
                                      "query fetchUserDetailsQuery {", 394, {"  account {", "    me {"}),
      row<UpdateUserMutationMutation>("UpdateUserMutationMutation", "updateUserMutation", m,
                                      "mutation updateUserMutation($data: UserUpdateInput!) {", 257,
                                      {"  account {", "    update(data: $data) {", "      status", "      dob"}),
      row<ZentuBasicQueryQuery>("ZentuBasicQueryQuery", "zentuBasicQuery", q, "query zentuBasicQuery {", 113,
                                {"      firstName", "      id"}),
      // ---- files ----
      row<UploadFileMutationMutation>("UploadFileMutationMutation", "uploadFileMutation", m,
                                      "mutation uploadFileMutation($uploadInputVar: UploadInput!) {", 181,
                                      {"  files {", "    upload(data: $uploadInputVar) {"}),
      row<DownloadFileQueryQuery>("DownloadFileQueryQuery", "downloadFileQuery", q,
                                  "query downloadFileQuery($downloadInputVar: DownloadInput!) {", 173,
                                  {"    download(where: $downloadInputVar) {", "      imageBuffer"}),
      row<UserUploadsQueryQuery>("UserUploadsQueryQuery", "userUploadsQuery", q,
                                 "query userUploadsQuery($fileInputVar: FileWhereInput) {", 173,
                                 {"    list(where: $fileInputVar) {"}),
      // ---- invoices, passbook and payments ----
      row<FetchInvoicesForVehicleQueryQuery>(
          "FetchInvoicesForVehicleQueryQuery", "fetchInvoicesForVehicleQuery", q,
          "query fetchInvoicesForVehicleQuery($vehicleWhereUniqueInput: VehicleWhereUniqueInput!, "
          "$passbookTxnWhereInput: PassbookTxWhereInput) {",
          1365,
          {"    invoices(where: $vehicleWhereUniqueInput) {", "      passbook(where: $passbookTxnWhereInput) {"}),
      row<FetchRentalInvoicesQueryQuery>(
          "FetchRentalInvoicesQueryQuery", "fetchRentalInvoicesQuery", q,
          "query fetchRentalInvoicesQuery($passbookTxnWhereInput: PassbookTxWhereInput) {", 1331,
          {"    invoices {", "      passbook(where: $passbookTxnWhereInput) {"}),
      row<FetchPassbookAndPaymentInfoQueryQuery>(
          "FetchPassbookAndPaymentInfoQueryQuery", "fetchPassbookAndPaymentInfoQuery", q,
          "query fetchPassbookAndPaymentInfoQuery($inputUserPaymentInfo: InputUserPaymentInfo!, "
          "$passbookTxnWhereInput: PassbookTxWhereInput) {",
          1629,
          {"    paymentInfo(data: $inputUserPaymentInfo) {", "        passbook(where: $passbookTxnWhereInput) {"}),
      row<MarkPassbookTransactionStatusMutationMutation>(
          "MarkPassbookTransactionStatusMutationMutation", "markPassbookTransactionStatusMutation", m,
          "mutation markPassbookTransactionStatusMutation($passbookTxWhereInputVar: PassbookTxWhereUniqueInput!, "
          "$passBookTxInputData: InputMarkPtx!) {",
          405, {"  finance {", "    markPassbookTx(where: $passbookTxWhereInputVar, data: $passBookTxInputData) {"}),
      // ---- KYC ----
      row<FetchAllKycAssociationsQueryQuery>("FetchAllKycAssociationsQueryQuery", "fetchAllKYCAssociationsQuery", q,
                                             "query fetchAllKYCAssociationsQuery {", 473,
                                             {"        associations {", "          documentStatus {"}),
      row<FetchKycAssociationForUserQueryQuery>(
          "FetchKycAssociationForUserQueryQuery", "fetchKYCAssociationForUserQuery", q,
          "query fetchKYCAssociationForUserQuery($companyWhereUniqueInput: CompanyWhereUniqueInput) {", 424,
          {"    getKYC(where: $companyWhereUniqueInput) {"}),
      row<FetchUserKycDocsQuery>("FetchUserKycDocsQuery", "fetchUserKYCDocs", q, "query fetchUserKYCDocs {", 237,
                                 {"  profile {", "    kyc {"}),
      row<ShareKycDocsMutationMutation>(
          "ShareKycDocsMutationMutation", "shareKycDocsMutation", m,
          "mutation shareKycDocsMutation($shareKycDocsRentalUniqueInput: CompanyWhereUniqueInput) {", 483,
          {"    shareKYC(where: $shareKycDocsRentalUniqueInput) {"}),
      // ---- service requests ----
      row<CreateServiceTicketMutationMutation>(
          "CreateServiceTicketMutationMutation", "createServiceTicketMutation", m,
          "mutation createServiceTicketMutation($serviceTicketInputVar: ServiceTicketInput!) {", 191,
          {"  support {", "    create(data: $serviceTicketInputVar) {"}),
      row<FetchServiceRequestDetailsQueryQuery>(
          "FetchServiceRequestDetailsQueryQuery", "fetchServiceRequestDetailsQuery", q,
          "query fetchServiceRequestDetailsQuery($serviceTicketWhereUniqueInputVar: ID!) {", 629,
          {"    get(where: {id: $serviceTicketWhereUniqueInputVar}) {", "      logoBuffer"}),
      row<ListServiceRequestQueryQuery>("ListServiceRequestQueryQuery", "listServiceRequestQuery", q,
                                        "query listServiceRequestQuery {", 181, {"    getAll {"}),
      row<UpdateServiceRequestMutationMutation>(
          "UpdateServiceRequestMutationMutation", "updateServiceRequestMutation", m,
          "mutation updateServiceRequestMutation($data: ServiceTicketCommentsInput!, $where: "
          "ServiceTicketWhereUniqueInput!) {",
          291, {"    update(data: $data, where: $where) {"}),
  };
  return rows;
}

// Splits on line feeds and keeps empty pieces. For example, "a\nb" gives {"a", "b"}, a text ending
// in a line feed gives a last empty piece, and an empty text gives one empty line.
std::vector<std::string_view> linesOf(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = text.find('\n', start);
    // For the last piece, end is npos and substr(start, npos) runs to the end of the text.
    // Otherwise the piece stops just before the line feed.
    lines.push_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) break;
    // Moving past the line feed means it never appears in any piece.
    start = end + 1;
  }
  return lines;
}

// Counts leading spaces only, so a tab would count as zero. Tabs are ruled out separately by the
// printing-rule test.
std::size_t indentOf(std::string_view line) {
  std::size_t n = 0;
  while (n < line.size() && line[n] == ' ') ++n;
  return n;
}

// Checks each row's name, kind, head line and exact length, then that every golden line is
// present.
TEST(OperationDocuments, ClassNameTypeHeadLineAndLength) {
  for (const DocumentRow& d : documents()) {
    SCOPED_TRACE(d.className);
    EXPECT_EQ(d.operationName, d.goldenName);
    EXPECT_EQ(d.type, d.goldenType);
    // Same head extraction as in the odo-reset test: the text before the first line feed.
    EXPECT_EQ(d.document.substr(0, d.document.find('\n')), d.goldenHead);
    EXPECT_EQ(d.document.size(), d.goldenBytes);
    // Each golden line must equal a whole line, indentation included, so a match inside a longer
    // line or at another depth does not count.
    for (std::string_view line : d.goldenLines) {
      const std::vector<std::string_view> lines = linesOf(d.document);
      EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << "missing line: " << line;
    }
  }
}

// The fixed printing rule, checked line by line on every document.
TEST(OperationDocuments, FollowThePrintingRule) {
  // Walks every document, tracking brace depth, and checks each line's indentation against that
  // depth.
  for (const DocumentRow& d : documents()) {
    SCOPED_TRACE(d.className);
    const std::vector<std::string_view> lines = linesOf(d.document);
    // At least four lines make lines[1] and lines[size - 2] distinct from the head and from the
    // last line.
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines.back(), "}");  // the closing brace at level 0, no line feed after it
    EXPECT_NE(d.document.back(), '\n');
    EXPECT_EQ(d.document.find('\t'), std::string_view::npos);
    // No blank lines. An empty piece from linesOf would also fail the check inside the loop below.
    EXPECT_EQ(d.document.find("\n\n"), std::string_view::npos);
    EXPECT_EQ(d.document.find("..."), std::string_view::npos);  // no fragments
    // The operation's own selection has only its root field, which opens a sub-selection.
    EXPECT_EQ(indentOf(lines[1]), 2u);
    EXPECT_EQ(lines[1].back(), '{');
    // The second-to-last line closes the root field's sub-selection at level 1.
    EXPECT_EQ(lines[lines.size() - 2], "  }");
    std::size_t depth = 1;  // the head line opened level 0's braces
    // Starts after the head so its brace is not counted twice.
    for (std::size_t i = 1; i < lines.size(); ++i) {
      const std::string_view line = lines[i];
      SCOPED_TRACE(line);
      ASSERT_FALSE(line.empty());
      // No trailing spaces on any line.
      EXPECT_NE(line.back(), ' ');
      // A closing line is only spaces and a brace. Depth drops before the indent is checked, so
      // the brace lines up with its opener: a sub-selection opened at depth 2 (indent 4) closes at
      // indent 4.
      if (line.back() == '}' && line.find_first_not_of(' ') == line.size() - 1) {
        ASSERT_GE(depth, 1u);
        --depth;
        EXPECT_EQ(indentOf(line), 2 * depth);
        continue;
      }
      // Any other line sits at its level. For example, "  vehicles {" at depth 1 has indent 2.
      EXPECT_EQ(indentOf(line), 2 * depth);
      if (line.back() == '{') {
        ASSERT_LT(i + 1, lines.size());
        // The line after every opener must be "__typename", one level deeper. For instance, after
        // "  vehicles {" comes "    __typename".
        EXPECT_EQ(lines[i + 1], std::string(2 * (depth + 1), ' ') + "__typename");
        ++depth;
      }
    }
    // Back at zero after the final "}", so every brace opened, including the head's, was closed.
    EXPECT_EQ(depth, 0u);
    // "__typename" is asked once per selection: one per opening brace after the head line.
    std::size_t typenames = 0, opens = 0;
    for (std::size_t i = 1; i < lines.size(); ++i) {
      if (lines[i].ends_with("__typename")) ++typenames;
      if (lines[i].back() == '{') ++opens;
    }
    // The check just above already requires one "__typename" after each opener. Equal counts also
    // rule out "__typename" lines anywhere else.
    EXPECT_EQ(typenames, opens);
  }
}

// Data and every nested type under it, walked through the descriptions the generated types give
// of themselves; every nested type asks for "__typename" first.
std::size_t resultTypesUnder(FieldDescriptions fields) {
  // Counts the type whose fields are given as one, then adds each object field's nested type
  // recursively. Types are counted once per place they are selected, not merged. Example: Data
  // whose root field is an object with one object field below it counts 1 + (1 + 1) = 3.
  std::size_t count = 1;
  for (const FieldDescription& field : fields) {
    // Only object fields have a nested type; other kinds add nothing.
    if (field.kind != ResultValueKind::object) continue;
    SCOPED_TRACE(field.name);
    EXPECT_NE(field.nested, nullptr);
    // A null pointer is already recorded as a failure. Skipping it avoids calling through null.
    if (field.nested == nullptr) continue;
    const FieldDescriptions nested = field.nested();
    // Every nested type must begin with "__typename" of type "String!", mirroring the printing
    // rule on the documents.
    EXPECT_TRUE(!nested.empty() && nested.front().name == "__typename" && nested.front().type == "String!");
    count += resultTypesUnder(nested);
  }
  return count;
}

// Totals across the table: how many queries and mutations it holds, and how many result types
// their Data trees hold.
TEST(OperationSurface, QueriesMutationsAndResultTypes) {
  std::size_t queries = 0;
  std::size_t mutations = 0;
  std::size_t resultTypes = 0;
  for (const DocumentRow& d : documents()) {
    SCOPED_TRACE(d.className);
    // The conditional picks which counter to increment.
    ++(d.type == OperationType::query ? queries : mutations);
    const std::span<const std::string_view> possible = d.dataPossibleTypes();
    // Data has exactly one possible type, the root type that matches the operation's kind.
    ASSERT_EQ(possible.size(), 1u);
    EXPECT_EQ(possible[0], d.type == OperationType::query ? "Query" : "Mutation");
    // Data selects its one root field, without "__typename".
    ASSERT_EQ(d.dataFields().size(), 1u);
    EXPECT_NE(d.dataFields().front().name, "__typename");
    resultTypes += resultTypesUnder(d.dataFields());
  }
  // 24 queries plus 20 mutations make the 44 rows.
  EXPECT_EQ(queries, 24u);
  EXPECT_EQ(mutations, 20u);
  // Data plus every nested type across all 44 operations, with a type selected in two places
  // counted twice.
  EXPECT_EQ(resultTypes, 358u);
}

}  // namespace
}  // namespace mobrix::graphql
