// The account-side operations (leases, rental vehicles and companies, accounts and login, files,
// invoices, passbook and payments, KYC, service requests) as the backend defines them: the variables
// each one sends, the fields its answers must carry and may leave out, the schema type every result
// type accepts, and the names of the result types and their accessors.
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "mobrix/graphql/inputs/arguments/DownloadInput.hpp"
#include "mobrix/graphql/inputs/arguments/InputGetRentalVehicles.hpp"
#include "mobrix/graphql/inputs/arguments/InputMarkPtx.hpp"
#include "mobrix/graphql/inputs/arguments/InputRegisterC2ULease.hpp"
#include "mobrix/graphql/inputs/arguments/InputRegisterGuest.hpp"
#include "mobrix/graphql/inputs/arguments/InputUserPaymentInfo.hpp"
#include "mobrix/graphql/inputs/arguments/ServiceTicketCommentsInput.hpp"
#include "mobrix/graphql/inputs/arguments/ServiceTicketInput.hpp"
#include "mobrix/graphql/inputs/arguments/ServiceTicketWhereUniqueInput.hpp"
#include "mobrix/graphql/inputs/arguments/UploadInput.hpp"
#include "mobrix/graphql/inputs/creates/CompanyWhereUniqueInput.hpp"
#include "mobrix/graphql/inputs/creates/PassbookTxWhereUniqueInput.hpp"
#include "mobrix/graphql/inputs/filters/FileWhereInput.hpp"
#include "mobrix/graphql/inputs/filters/LeaseWhereInput.hpp"
#include "mobrix/graphql/inputs/filters/LeaseWhereUniqueInput.hpp"
#include "mobrix/graphql/inputs/filters/PassbookTxWhereInput.hpp"
#include "mobrix/graphql/inputs/filters/TxNodeWhereInput.hpp"
#include "mobrix/graphql/inputs/filters/UserWhereInput.hpp"
#include "mobrix/graphql/inputs/filters/VehicleWhereInput.hpp"
#include "mobrix/graphql/inputs/filters/VehicleWhereUniqueInput.hpp"
#include "mobrix/graphql/inputs/updates/CompanyUpdateOneWithoutUsersInput.hpp"
#include "mobrix/graphql/inputs/updates/UserUpdateInput.hpp"
#include "mobrix/graphql/operations/CreateNewLeaseMutationMutation.hpp"
#include "mobrix/graphql/operations/CreateNewLeaseMutationWithCashfreeMutation.hpp"
#include "mobrix/graphql/operations/CreateServiceTicketMutationMutation.hpp"
#include "mobrix/graphql/operations/DownloadFileQueryQuery.hpp"
#include "mobrix/graphql/operations/EndRentalBookingMutationMutation.hpp"
#include "mobrix/graphql/operations/FetchAllKycAssociationsQueryQuery.hpp"
#include "mobrix/graphql/operations/FetchAllRentalCompaniesQueryQuery.hpp"
#include "mobrix/graphql/operations/FetchInvoicesForVehicleQueryQuery.hpp"
#include "mobrix/graphql/operations/FetchKycAssociationForUserQueryQuery.hpp"
#include "mobrix/graphql/operations/FetchLeaseForUserQueryQuery.hpp"
#include "mobrix/graphql/operations/FetchPassbookAndPaymentInfoQueryQuery.hpp"
#include "mobrix/graphql/operations/FetchRentalInvoicesQueryQuery.hpp"
#include "mobrix/graphql/operations/FetchRentalVehicleDetailsAndPricingInfoQuery.hpp"
#include "mobrix/graphql/operations/FetchServiceRequestDetailsQueryQuery.hpp"
#include "mobrix/graphql/operations/FetchUserDetailsQueryQuery.hpp"
#include "mobrix/graphql/operations/FetchUserKycDocsQuery.hpp"
#include "mobrix/graphql/operations/ListServiceRequestQueryQuery.hpp"
#include "mobrix/graphql/operations/LoginWithFirebaseMutationMutation.hpp"
#include "mobrix/graphql/operations/MarkPassbookTransactionStatusMutationMutation.hpp"
#include "mobrix/graphql/operations/RegisterGuestMutationMutation.hpp"
#include "mobrix/graphql/operations/ShareKycDocsMutationMutation.hpp"
#include "mobrix/graphql/operations/UpdateLeaseMutationMutation.hpp"
#include "mobrix/graphql/operations/UpdateServiceRequestMutationMutation.hpp"
#include "mobrix/graphql/operations/UpdateUserMutationMutation.hpp"
#include "mobrix/graphql/operations/UploadFileMutationMutation.hpp"
#include "mobrix/graphql/operations/UserUploadsQueryQuery.hpp"
#include "mobrix/graphql/operations/ZentuBasicQueryQuery.hpp"
#include "tests/graphql/operation_test_support.hpp"

namespace mobrix::graphql {
namespace {

using json = nlohmann::json;
using testsupport::dataWithoutRoot;
using testsupport::variablesOf;
using testsupport::MinimalAnswer;

// ---- variables ----

// Every variable built from the generated inputs, as the backend reads it.
TEST(AccountOperationVariables, EachOperationSendsItsInputsAsTheBackendReadsThem) {
  // One table row per operation: the name is handed to SCOPED_TRACE so a failing comparison says
  // which operation broke, "got" is the variables JSON the operation actually serialises, and
  // "expected" is the literal JSON the backend reads, so each row is a direct wire-format check.
  struct Row {
    const char* name;
    json got;
    json expected;
  };
  // One lease input is shared by both create operations so their wire forms can be compared
  // against a single expectation; its enum members are written in lower camel case here and must
  // reach the wire as upper snake case strings.
  const InputRegisterC2ULease lease({.user = UserWhereInput({.id = "u-17"}),
                                     .vehicle = VehicleWhereUniqueInput({.vin = "MD9RENT01"}),
                                     .startTime = "2024-06-01T10:00:00.000+0530",
                                     .status = LeaseStatus::pendingPayment,
                                     .type = LeaseType::shortTerm,
                                     .stage = Stage::test});
  // The wire form of the lease above, where pendingPayment becomes "PENDING_PAYMENT", shortTerm
  // becomes "SHORT_TERM" and test becomes "TEST"; the nested where-inputs carry only the one field
  // each was given, so fields never set are absent rather than null.
  const json leaseSent = {{"user", {{"id", "u-17"}}},
                          {"vehicle", {{"vin", "MD9RENT01"}}},
                          {"startTime", "2024-06-01T10:00:00.000+0530"},
                          {"status", "PENDING_PAYMENT"},
                          {"type", "SHORT_TERM"},
                          {"stage", "TEST"}};
  // Shared by both invoice queries; the filter's field names gain an underscore suffix on the
  // wire, so dueDateLte is sent as "dueDate_lte" and statusIn as "status_in".
  const PassbookTxWhereInput pendingDues({.dueDateLte = "2024-07-01T00:00:00.000Z",
                                          .statusIn = std::vector<PassbookTxStatus>{PassbookTxStatus::pending,
                                                                                    PassbookTxStatus::requested}});
  // The status list keeps the order it was built in, PENDING before REQUESTED, so this comparison
  // also fixes element order, not just membership.
  const json pendingDuesSent = {{"dueDate_lte", "2024-07-01T00:00:00.000Z"}, {"status_in", {"PENDING", "REQUESTED"}}};
  // Every expectation lists only the fields the row set; an explicit nullptr such as the lease's
  // endTime or the user's lastName must come out as JSON null, which is how clearing a value
  // differs from leaving it out.
  const Row rows[] = {
      {"createNewLeaseMutation", variablesOf(CreateNewLeaseMutationMutation(lease)), {{"leaseDataInput", leaseSent}}},
      {"createNewLeaseMutationWithCashfree", variablesOf(CreateNewLeaseMutationWithCashfreeMutation(lease)),
       {{"leaseDataInput", leaseSent}}},
      {"updateLeaseMutation",
       variablesOf(UpdateLeaseMutationMutation(InputRegisterC2ULease({.endTime = nullptr, .remarks = "Dent, rear"}),
                                               LeaseWhereUniqueInput({.id = "lease-9"}))),
       {{"inputRegisterC2ULeaseVar", {{"endTime", nullptr}, {"remarks", "Dent, rear"}}},
        {"leaseWhereUniqueInputVar", {{"id", "lease-9"}}}}},
      {"endRentalBookingMutation", variablesOf(EndRentalBookingMutationMutation(LeaseWhereUniqueInput({.id = "lease-9"}))),
       {{"endBookingWhereInput", {{"id", "lease-9"}}}}},
      {"fetchLeaseForUserQuery",
       variablesOf(FetchLeaseForUserQueryQuery(LeaseWhereInput(
           {.leasee = TxNodeWhereInput({.user = UserWhereInput({.id = "u-17"})}),
            .statusIn = std::vector<LeaseStatus>{LeaseStatus::active, LeaseStatus::booked}}))),
       {{"leaseWhereInput", {{"leasee", {{"user", {{"id", "u-17"}}}}}, {"status_in", {"ACTIVE", "BOOKED"}}}}}},
      {"fetchRentalVehicleDetailsAndPricingInfo",
       variablesOf(FetchRentalVehicleDetailsAndPricingInfoQuery(InputGetRentalVehicles(
           {.vehicle = VehicleWhereInput({.rentalStatus = RentalStatus::available}),
            .package = "com.example.rides",
            .latitudeTop = 12.99,
            .latitudeBottom = 12.91,
            .longitudeLeft = 77.55,
            .longitudeRight = 77.66}))),
       {{"inputGetRentalVehicles",
         {{"vehicle", {{"rentalStatus", "AVAILABLE"}}},
          {"package", "com.example.rides"},
          {"latitudeTop", 12.99},
          {"latitudeBottom", 12.91},
          {"longitudeLeft", 77.55},
          {"longitudeRight", 77.66}}}}},
      {"loginWithFirebaseMutation", variablesOf(LoginWithFirebaseMutationMutation("eyJhbGciOi.firebase", "com.example.rides")),
       {{"accessTokenVar", "eyJhbGciOi.firebase"}, {"appPackageVar", "com.example.rides"}}},
      {"registerGuestMutation",
       variablesOf(RegisterGuestMutationMutation(InputRegisterGuest({.application = "com.example.rides",
                                                                    .firstName = "Asha",
                                                                    .phone = "+919800000001",
                                                                    .gender = genderType::female,
                                                                    .latitude = 12.97,
                                                                    .longitude = 77.59}))),
       {{"data",
         {{"application", "com.example.rides"},
          {"firstName", "Asha"},
          {"phone", "+919800000001"},
          {"gender", "FEMALE"},
          {"latitude", 12.97},
          {"longitude", 77.59}}}}},
      // A field set, a field cleared and a nested relation write, as the user update sends them.
      {"updateUserMutation",
       variablesOf(UpdateUserMutationMutation(UserUpdateInput(
           {.phone = "+919800000002",
            .firstName = "Asha",
            .lastName = nullptr,
            .company = CompanyUpdateOneWithoutUsersInput({.connect = CompanyWhereUniqueInput({.name = "Zip Rentals"})}),
            .status = statusType::active}))),
       {{"data",
         {{"phone", "+919800000002"},
          {"firstName", "Asha"},
          {"lastName", nullptr},
          {"company", {{"connect", {{"name", "Zip Rentals"}}}}},
          {"status", "ACTIVE"}}}}},
      {"uploadFileMutation",
       variablesOf(UploadFileMutationMutation(
           UploadInput({.fileData = "iVBORw0KGgo=", .tag = "front", .uploadType = FileType::kycDlSide_1}))),
       {{"uploadInputVar", {{"fileData", "iVBORw0KGgo="}, {"tag", "front"}, {"uploadType", "KYC_DL_SIDE_1"}}}}},
      {"downloadFileQuery", variablesOf(DownloadFileQueryQuery(DownloadInput(DownloadInput::Args{.name = "dl-front.png"}))),
       {{"downloadInputVar", {{"name", "dl-front.png"}}}}},
      {"userUploadsQuery",
       variablesOf(UserUploadsQueryQuery(FileWhereInput({.type = FileType::profile, .user = UserWhereInput({.id = "u-17"})}))),
       {{"fileInputVar", {{"type", "PROFILE"}, {"user", {{"id", "u-17"}}}}}}},
      {"fetchInvoicesForVehicleQuery",
       variablesOf(FetchInvoicesForVehicleQueryQuery(VehicleWhereUniqueInput({.vin = "MD9RENT01"}), pendingDues)),
       {{"vehicleWhereUniqueInput", {{"vin", "MD9RENT01"}}}, {"passbookTxnWhereInput", pendingDuesSent}}},
      {"fetchRentalInvoicesQuery", variablesOf(FetchRentalInvoicesQueryQuery(pendingDues)),
       {{"passbookTxnWhereInput", pendingDuesSent}}},
      {"fetchPassbookAndPaymentInfoQuery",
       variablesOf(FetchPassbookAndPaymentInfoQueryQuery(InputUserPaymentInfo({.invoice = "inv-3", .package = "com.example.rides"}),
                                                         PassbookTxWhereInput({.type = PassbookTxType::emi}))),
       {{"inputUserPaymentInfo", {{"invoice", "inv-3"}, {"package", "com.example.rides"}}},
        {"passbookTxnWhereInput", {{"type", "EMI"}}}}},
      // The two names spell "passbook" differently, and so does the wire.
      {"markPassbookTransactionStatusMutation",
       variablesOf(MarkPassbookTransactionStatusMutationMutation(
           PassbookTxWhereUniqueInput({.id = "ptx-5"}), InputMarkPtx({.remark = "UPI ref 4471", .status = PassbookTxStatus::paid}))),
       {{"passbookTxWhereInputVar", {{"id", "ptx-5"}}}, {"passBookTxInputData", {{"remark", "UPI ref 4471"}, {"status", "PAID"}}}}},
      {"fetchKYCAssociationForUserQuery",
       variablesOf(FetchKycAssociationForUserQueryQuery(CompanyWhereUniqueInput({.id = "c-rent"}))),
       {{"companyWhereUniqueInput", {{"id", "c-rent"}}}}},
      {"shareKycDocsMutation",
       variablesOf(ShareKycDocsMutationMutation(CompanyWhereUniqueInput({.name = "Zip Rentals"}))),
       {{"shareKycDocsRentalUniqueInput", {{"name", "Zip Rentals"}}}}},
      {"createServiceTicketMutation",
       variablesOf(CreateServiceTicketMutationMutation(ServiceTicketInput(
           {.title = "Brake squeal", .tags = std::vector<std::optional<std::string>>{"brakes", std::nullopt}, .vehicle = "MD9RENT01"}))),
       {{"serviceTicketInputVar", {{"title", "Brake squeal"}, {"tags", {"brakes", nullptr}}, {"vehicle", "MD9RENT01"}}}}},
      // The ticket's id is a plain string variable; the document wraps it in {id: ...} itself.
      {"fetchServiceRequestDetailsQuery", variablesOf(FetchServiceRequestDetailsQueryQuery("tkt-42")),
       {{"serviceTicketWhereUniqueInputVar", "tkt-42"}}},
      {"updateServiceRequestMutation",
       variablesOf(UpdateServiceRequestMutationMutation(ServiceTicketCommentsInput({.comment = "Pads replaced"}),
                                                        ServiceTicketWhereUniqueInput({.id = "tkt-42"}))),
       {{"data", {{"comment", "Pads replaced"}}}, {"where", {{"id", "tkt-42"}}}}},
  };
  // EXPECT rather than ASSERT inside the loop, so one wrong row does not hide failures in the rows
  // after it.
  for (const Row& row : rows) {
    // The trace lives until the end of the loop body, so any failure message printed inside it
    // carries this row's operation name.
    SCOPED_TRACE(row.name);
    // nlohmann's default json compares objects by key and value, not by insertion order, so the
    // expected literals may list keys in any order; numbers such as 12.99 are compared exactly as
    // doubles.
    EXPECT_EQ(row.got, row.expected);
  }
}

// A nullable variable left unset keeps its entry in the variables map, without a value, and is not
// sent; an operation without variables has no map at all.
TEST(AccountOperationVariables, NullableVariablesLeftUnsetAreNotSent) {
  // Holds two views of one operation: the raw variables map, where unset entries are still
  // visible, and the serialised JSON that is actually sent.
  struct Row {
    const char* name;
    // An empty optional here would mean the operation declares no variables at all, which the loop
    // below treats as a failure for every row in this table.
    std::optional<InputMap> map;
    json sent;
    // Keys expected in the map but holding no value, that is, declared nullable variables the row
    // left unset.
    std::vector<std::string> unset;
    json expected;
  };
  // Taking the operation as a generic const reference lets one helper serve every operation type,
  // and both views are read from the same object so they cannot disagree; the Row keeps its own
  // optional map by value, so the temporary operation may end once the row is built.
  const auto row = [](const char* name, const auto& op, std::vector<std::string> unset, json expected) {
    return Row{name, op.variables(), variablesOf(op), std::move(unset), std::move(expected)};
  };
  // Operations are built with their defaults so their nullable variables stay unset; where a
  // non-null or given variable is passed, as with the login token or the lease id, it appears in
  // the expected JSON, and the payment row shows that an input given with empty arguments is sent
  // as {} rather than dropped.
  const Row rows[] = {
      row("createNewLeaseMutation", CreateNewLeaseMutationMutation(), {"leaseDataInput"}, json::object()),
      row("createNewLeaseMutationWithCashfree", CreateNewLeaseMutationWithCashfreeMutation(), {"leaseDataInput"},
          json::object()),
      row("updateLeaseMutation", UpdateLeaseMutationMutation(std::nullopt, LeaseWhereUniqueInput({.id = "lease-9"})),
          {"inputRegisterC2ULeaseVar"}, {{"leaseWhereUniqueInputVar", {{"id", "lease-9"}}}}),
      row("endRentalBookingMutation", EndRentalBookingMutationMutation(), {"endBookingWhereInput"}, json::object()),
      row("fetchLeaseForUserQuery", FetchLeaseForUserQueryQuery(), {"leaseWhereInput"}, json::object()),
      row("fetchRentalVehicleDetailsAndPricingInfo", FetchRentalVehicleDetailsAndPricingInfoQuery(),
          {"inputGetRentalVehicles"}, json::object()),
      row("loginWithFirebaseMutation", LoginWithFirebaseMutationMutation("token"), {"appPackageVar"},
          {{"accessTokenVar", "token"}}),
      row("registerGuestMutation", RegisterGuestMutationMutation(), {"data"}, json::object()),
      // Its "data" is non-null: an input that changes nothing is still sent, as an empty object.
      row("updateUserMutation", UpdateUserMutationMutation(UserUpdateInput()), {}, {{"data", json::object()}}),
      row("userUploadsQuery", UserUploadsQueryQuery(), {"fileInputVar"}, json::object()),
      row("fetchInvoicesForVehicleQuery", FetchInvoicesForVehicleQueryQuery(VehicleWhereUniqueInput({.id = "v1"})),
          {"passbookTxnWhereInput"}, {{"vehicleWhereUniqueInput", {{"id", "v1"}}}}),
      row("fetchRentalInvoicesQuery", FetchRentalInvoicesQueryQuery(), {"passbookTxnWhereInput"}, json::object()),
      row("fetchPassbookAndPaymentInfoQuery",
          FetchPassbookAndPaymentInfoQueryQuery(InputUserPaymentInfo(InputUserPaymentInfo::Args{})),
          {"passbookTxnWhereInput"}, {{"inputUserPaymentInfo", json::object()}}),
      row("fetchKYCAssociationForUserQuery", FetchKycAssociationForUserQueryQuery(), {"companyWhereUniqueInput"},
          json::object()),
      row("shareKycDocsMutation", ShareKycDocsMutationMutation(), {"shareKycDocsRentalUniqueInput"}, json::object()),
  };
  // Each row is checked for the map's presence, its exact size, the emptiness of the unset entries
  // and the serialised output, in that order.
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // ASSERT stops this row before the map is dereferenced below when the optional is empty.
    ASSERT_TRUE(r.map.has_value());
    // The map must hold exactly the unset keys plus the sent keys, nothing else: the update-lease
    // row gives 1 unset + 1 sent = 2 entries, the update-user row gives 0 + 1 = 1.
    EXPECT_EQ(r.map->size(), r.unset.size() + r.expected.size());
    // Each key named as unset must exist and hold no value; checking only the sent JSON could not
    // tell an unset entry from a missing declaration.
    for (const std::string& key : r.unset) {
      ASSERT_TRUE(r.map->contains(key)) << key;
      // Streaming the key into the failure message names which variable was wrongly given a value.
      EXPECT_FALSE(r.map->at(key).hasValue()) << key;
    }
    // Unset entries must leave no trace in the sent JSON, so rows that set nothing expect an empty
    // object rather than keys with nulls.
    EXPECT_EQ(r.sent, r.expected);
  }

  // Without variables: no map, and nothing to send.
  EXPECT_FALSE(FetchAllRentalCompaniesQueryQuery().variables().has_value());
  // Operations declaring no variables return an empty optional, not an empty map, which is how
  // they differ from operations whose variables are all unset.
  EXPECT_FALSE(FetchUserDetailsQueryQuery().variables().has_value());
  EXPECT_FALSE(ZentuBasicQueryQuery().variables().has_value());
  EXPECT_FALSE(FetchAllKycAssociationsQueryQuery().variables().has_value());
  EXPECT_FALSE(FetchUserKycDocsQuery().variables().has_value());
  EXPECT_FALSE(ListServiceRequestQueryQuery().variables().has_value());
  // variablesJSON wraps its result in a Response; for an operation without variables it succeeds
  // and carries an empty optional, so "nothing to send" is distinct from a serialisation error.
  const Response<std::optional<json>> none = ListServiceRequestQueryQuery().variablesJSON();
  // ASSERT here guards the dereference of value() on the next line, which would be meaningless if
  // the Response were an error.
  ASSERT_TRUE(none.isObject());
  // value() is used through "->", and the optional it points to must be empty, meaning no
  // variables object at all rather than {}.
  EXPECT_FALSE(none.value()->has_value());
}

// Serialisation reads the operation's public properties at the moment variables are requested, so
// assignments made after construction are what get sent.
TEST(AccountOperationVariables, VariablesFollowThePropertiesUntilSent) {
  // A default-constructed create mutation starts with its lease input unset; assigning the
  // property below is what makes it appear in the variables.
  CreateNewLeaseMutationMutation create;
  // Only the amount is given, so the sent input holds that single key with 499.0 as a JSON number.
  create.leaseDataInput = InputRegisterC2ULease({.amount = 499.0});
  EXPECT_EQ(variablesOf(create), (json{{"leaseDataInput", {{"amount", 499.0}}}}));

  // "t1" from the constructor is later overwritten; the check below expects "t2", so the last
  // assignment wins over the constructor argument.
  LoginWithFirebaseMutationMutation login("t1");
  // Setting the optional package makes a variable present that was unset after construction.
  login.appPackageVar = "com.example.rides";
  login.accessTokenVar = "t2";
  EXPECT_EQ(variablesOf(login), (json{{"accessTokenVar", "t2"}, {"appPackageVar", "com.example.rides"}}));

  UpdateServiceRequestMutationMutation update(ServiceTicketCommentsInput({.comment = "a"}),
                                              ServiceTicketWhereUniqueInput({.id = "t1"}));
  // Setting a given comment to nullptr keeps the key and sends it as JSON null, clearing the value
  // rather than omitting it.
  update.data.setComment(nullptr);
  // Replacing the whole where input discards the earlier id entirely; only "t2" reaches the wire.
  update.where = ServiceTicketWhereUniqueInput({.id = "t2"});
  EXPECT_EQ(variablesOf(update), (json{{"data", {{"comment", nullptr}}}, {"where", {{"id", "t2"}}}}));

  // The input starts with a first name so that removing it below can be observed.
  UpdateUserMutationMutation user(UserUpdateInput({.firstName = "Asha"}));
  // Setters on the nested input change the operation's own copy, so they show up in the variables
  // without reassigning data.
  user.data.setEmail("asha@example.com");
  // notGiven() removes the field altogether, unlike nullptr above, so the sent object keeps only
  // the email and has no firstName key, not even a null one.
  user.data.setFirstName(Field<std::string>::notGiven());
  EXPECT_EQ(variablesOf(user), (json{{"data", {{"email", "asha@example.com"}}}}));

  // An input that JSON cannot hold fails before anything is sent, naming no value.
  const Response<std::optional<json>> broken =
      CreateNewLeaseMutationMutation(InputRegisterC2ULease({.remarks = std::string("\xff\xfe")})).variablesJSON();
  // ASSERT stops the test before error() is dereferenced if serialisation unexpectedly succeeded.
  ASSERT_TRUE(broken.isError());
  // The description must not contain the first raw byte of the bad string, so a failing value is
  // never echoed in the error message.
  EXPECT_EQ(broken.error()->localizedDescription().find("\xff"), std::string::npos);
}

// ---- Data and the nested memberwise initialisers ----

TEST(AccountOperationResults, DataMemberwiseWritesQueryOrMutationAndTheRootField) {
  // The same name, got and expected layout as the variables table, here applied to Data objects
  // built with an empty root.
  struct Row {
    const char* name;
    json got;
    json expected;
  };
  // Expected map for a query's Data with its root field empty: the operation kind as "__typename"
  // and the root key present with null, so an empty root is written rather than omitted.
  const auto query = [](const char* root) { return json{{"__typename", "Query"}, {root, nullptr}}; };
  // Mutations differ only in the "__typename" they write; the root name comes from the operation's
  // own selection.
  const auto mutation = [](const char* root) { return json{{"__typename", "Mutation"}, {root, nullptr}}; };
  // Several operations share a root name, for example "account" under both a query and a mutation,
  // so each row checks the pairing of kind and root rather than the root alone.
  const Row rows[] = {
      {"createNewLeaseMutation", dataWithoutRoot<CreateNewLeaseMutationMutation>(), mutation("lease")},
      {"fetchLeaseForUserQuery", dataWithoutRoot<FetchLeaseForUserQueryQuery>(), query("lease")},
      {"fetchRentalVehicleDetailsAndPricingInfo", dataWithoutRoot<FetchRentalVehicleDetailsAndPricingInfoQuery>(),
       query("vehicles")},
      {"fetchAllRentalCompaniesQuery", dataWithoutRoot<FetchAllRentalCompaniesQueryQuery>(), query("company")},
      {"loginWithFirebaseMutation", dataWithoutRoot<LoginWithFirebaseMutationMutation>(), mutation("account")},
      {"registerGuestMutation", dataWithoutRoot<RegisterGuestMutationMutation>(), mutation("guest")},
      {"updateUserMutation", dataWithoutRoot<UpdateUserMutationMutation>(), mutation("account")},
      {"zentuBasicQuery", dataWithoutRoot<ZentuBasicQueryQuery>(), query("account")},
      {"uploadFileMutation", dataWithoutRoot<UploadFileMutationMutation>(), mutation("files")},
      {"userUploadsQuery", dataWithoutRoot<UserUploadsQueryQuery>(), query("files")},
      {"fetchInvoicesForVehicleQuery", dataWithoutRoot<FetchInvoicesForVehicleQueryQuery>(), query("vehicles")},
      {"markPassbookTransactionStatusMutation", dataWithoutRoot<MarkPassbookTransactionStatusMutationMutation>(),
       mutation("finance")},
      {"fetchUserKYCDocs", dataWithoutRoot<FetchUserKycDocsQuery>(), query("profile")},
      {"shareKycDocsMutation", dataWithoutRoot<ShareKycDocsMutationMutation>(), mutation("account")},
      {"listServiceRequestQuery", dataWithoutRoot<ListServiceRequestQueryQuery>(), query("support")},
      {"updateServiceRequestMutation", dataWithoutRoot<UpdateServiceRequestMutationMutation>(), mutation("support")},
  };
  // EXPECT again, so every Data type is checked even after one mismatch.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(row.got, row.expected);
  }
}

using NewLease = CreateNewLeaseMutationWithCashfreeMutation::Data::Lease::NewRegisterC2ULease;
using GuestLocation = RegisterGuestMutationMutation::Data::Guest::Register::Location;
using Download = DownloadFileQueryQuery::Data::File::Download;
using TicketActivity = FetchServiceRequestDetailsQueryQuery::Data::Support::Get::Activity;

// Memberwise initialisers take one argument per selected field in selection order and must write
// each one, using null for the fields they were not given.
TEST(AccountOperationResults, NestedMemberwiseInitialisersWriteTheSchemaTypeAndEveryField) {
  // Given only the payment token: "__typename", the token and nine fields without a value.
  const NewLease lease(std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                       std::nullopt, std::optional<std::string>("cf-token-1"), std::nullopt);
  // The ten arguments map to the ten keys in this order, so the ninth argument lands in "cftoken";
  // the map then has eleven keys, one "__typename" plus ten fields, and "__typename" is fixed to
  // the schema type "OutputLease" without being passed.
  EXPECT_EQ(lease.resultMap(), (json{{"__typename", "OutputLease"}, {"id", nullptr}, {"startTime", nullptr},
                                     {"endTime", nullptr}, {"status", nullptr}, {"type", nullptr},
                                     {"bookingTime", nullptr}, {"returnTime", nullptr}, {"startOdo", nullptr},
                                     {"cftoken", "cf-token-1"}, {"vendorSplit", nullptr}}));
  // Accessors read back from the same map the initialiser wrote, so the token round-trips through
  // resultMap.
  EXPECT_EQ(lease.cftoken(), std::optional<std::string>("cf-token-1"));
  // On this result type id is nullable (an optional accessor, as asserted further down), so a null
  // id reads as an empty optional instead of failing.
  EXPECT_FALSE(lease.id().has_value());

  // Both coordinates are nullable, so passing nullopt for both still builds a valid object whose
  // map holds two nulls.
  const GuestLocation location(std::nullopt, std::nullopt);
  EXPECT_EQ(location.resultMap(), (json{{"__typename", "Vertex"}, {"latitude", nullptr}, {"longitude", nullptr}}));
  EXPECT_FALSE(location.latitude().has_value());

  // A single-field type: one argument gives a two-key map, its "__typename" plus the null image
  // buffer.
  EXPECT_EQ(Download(std::nullopt).resultMap(), (json{{"__typename", "FileOutput"}, {"imageBuffer", nullptr}}));

  // Non-null fields are passed as plain values, namely the activity type, the user and createdAt,
  // while the nullable comment takes nullopt; the nested user is built with its own initialiser in
  // its own selection order: id, first name, last name.
  const TicketActivity activity(std::nullopt, ActivityType::statusChange,
                                TicketActivity::User("u-9", std::optional<std::string>("Ravi"), std::nullopt),
                                "2024-06-02T08:00:00.000Z");
  // The enum is written as its wire string, so statusChange becomes "STATUS_CHANGE", and the
  // nested user appears as a full map with its own "__typename", with its omitted last name
  // written as null.
  EXPECT_EQ(activity.resultMap(),
            (json{{"__typename", "TicketActivity"},
                  {"comment", nullptr},
                  {"type", "STATUS_CHANGE"},
                  {"user", {{"__typename", "User"}, {"id", "u-9"}, {"firstName", "Ravi"}, {"lastName", nullptr}}},
                  {"createdAt", "2024-06-02T08:00:00.000Z"}}));

  // The property folds "KYC" to "Kyc" and "register" takes an underscore; the map keys stay.
  const ShareKycDocsMutationMutation::Data::Account account(std::nullopt);
  // The map keeps the backend's key "shareKYC" even though the accessor below is spelled shareKyc.
  EXPECT_EQ(account.resultMap(), (json{{"__typename", "AccountM"}, {"shareKYC", nullptr}}));
  // A null association reads as an empty optional through the renamed accessor.
  EXPECT_FALSE(account.shareKyc().has_value());
  // Built from a raw JSON map instead of the memberwise form; the nested "register" map is read
  // lazily through the accessor below.
  const RegisterGuestMutationMutation::Data::Guest guest(
      json{{"__typename", "GuestM"}, {"register", {{"__typename", "Guest"}, {"firstName", "Asha"}}}});
  // The trailing underscore keeps the accessor name from colliding with the C++ keyword; it
  // returns the nested object, which reads "firstName" out of the nested map.
  EXPECT_EQ(guest.register_()->firstName(), std::optional<std::string>("Asha"));
  // The raw key "getKYC" is read through the accessor spelled getKyc; a null value gives an empty
  // optional.
  EXPECT_FALSE(FetchKycAssociationForUserQueryQuery::Data::Account(json{{"__typename", "AccountQ"}, {"getKYC", nullptr}})
                   .getKyc()
                   .has_value());
}

// ---- result type names and the schema types they accept ----

// Names made singular from the field names, nested where their field is selected.
using LeaseListed = FetchLeaseForUserQueryQuery::Data::Lease::GetLeasesForUser;
using RentalVehicle = FetchRentalVehicleDetailsAndPricingInfoQuery::Data::Vehicle::GetRentalVehicle;
using RentalCompany = FetchAllRentalCompaniesQueryQuery::Data::Company::GetAllRentalCompany;
using Me = FetchUserDetailsQueryQuery::Data::Account::Me;
using VehicleInvoice = FetchInvoicesForVehicleQueryQuery::Data::Vehicle::Invoice;
using RentalInvoice = FetchRentalInvoicesQueryQuery::Data::Account::Invoice;
using PaymentInvoice = FetchPassbookAndPaymentInfoQueryQuery::Data::Account::PaymentInfo::Invoice;
using Association = FetchAllKycAssociationsQueryQuery::Data::Account::Me::Kyc::Association;
using TicketGet = FetchServiceRequestDetailsQueryQuery::Data::Support::Get;

// Each nested type carries only its own selection, so the same schema type chosen at different
// paths produces distinct C++ types; both of these accept "Company" yet remain different types.
static_assert(!std::is_same_v<LeaseListed::Leasor::Company, LeaseListed::Asset::Vehicle::Company>);
// The company and the oem of a rental vehicle are both "Company" objects selecting id and name,
// and they still get separate types, each named after its own field.
static_assert(!std::is_same_v<RentalVehicle::Company, RentalVehicle::Oem>);
// A vehicle's company and its model's company stay distinct because they sit under different
// parents.
static_assert(!std::is_same_v<RentalVehicle::Company, RentalVehicle::Model::Company>);
// Owner and assignee both accept "Company" in the schema-type table below, yet they remain
// separate types.
static_assert(!std::is_same_v<TicketGet::Owner, TicketGet::Assignee>);

// Non-null fields read as plain values, the others as optionals; [T] lists as lists of optionals.
template <class T>
using Optional = std::optional<T>;
// A nullable list of nullable elements ([Lease]) reads as an optional vector of optionals; null
// elements are allowed, which the minimal answers reflect for this list.
static_assert(std::is_same_v<decltype(std::declval<FetchLeaseForUserQueryQuery::Data::Lease>().getLeasesForUser()),
                             Optional<std::vector<Optional<LeaseListed>>>>);
// Non-null id on the listed lease, so the accessor returns a plain string with no optional around
// it.
static_assert(std::is_same_v<decltype(std::declval<LeaseListed>().id()), std::string>);
// A nullable number reads as an optional double.
static_assert(std::is_same_v<decltype(std::declval<LeaseListed>().startOdo()), Optional<double>>);
// Here the list itself may be null but its elements may not ([PassbookTx!]), so the elements are
// plain types and only the vector is optional.
static_assert(std::is_same_v<decltype(std::declval<LeaseListed::Contract::TxInfo::Invoice>().passbook()),
                             Optional<std::vector<LeaseListed::Contract::TxInfo::Invoice::Passbook>>>);
// The same field name changes type with the schema type: id is optional on "OutputLease" but a
// plain string on the listed "Lease" above.
static_assert(std::is_same_v<decltype(std::declval<NewLease>().id()), Optional<std::string>>);
// A latitude typed as a string by the backend stays a string here; it is not converted to a
// number.
static_assert(std::is_same_v<decltype(std::declval<RentalVehicle>().lastMarkedLatitude()), Optional<std::string>>);
// A nullable Boolean reads as an optional bool.
static_assert(std::is_same_v<decltype(std::declval<RentalVehicle>().isDeliverable()), Optional<bool>>);
// Pricing is a nullable list of non-null entries, so the vector is optional and its elements are
// plain.
static_assert(std::is_same_v<decltype(std::declval<RentalVehicle::TxInfo>().pricing()),
                             Optional<std::vector<RentalVehicle::TxInfo::Pricing>>>);
// The singular type name is derived from "paymentMeta" as PaymentMetum, and that name must be used
// as it stands.
static_assert(std::is_same_v<decltype(std::declval<RentalVehicle::TxInfo::Pricing>().paymentMeta()),
                             Optional<RentalVehicle::TxInfo::Pricing::PaymentMetum>>);
// The rental company list allows null elements, matching its entry in the minimal answers' list of
// null-tolerant paths.
static_assert(std::is_same_v<decltype(std::declval<FetchAllRentalCompaniesQueryQuery::Data::Company>().getAllRentalCompanies()),
                             Optional<std::vector<Optional<RentalCompany>>>>);
// Nullable enums read as optionals of the generated enum type.
static_assert(std::is_same_v<decltype(std::declval<RentalCompany>().type()), Optional<companyType>>);
// role is non-null on the current user, so it is a plain Role; answers for this type must
// therefore carry "role", as the login and details answers do.
static_assert(std::is_same_v<decltype(std::declval<Me>().role()), Role>);
// gender, unlike role, is nullable and therefore optional.
static_assert(std::is_same_v<decltype(std::declval<Me>().gender()), Optional<genderType>>);
// createdAt on a KYC document is non-null, so the details answer must include it.
static_assert(std::is_same_v<decltype(std::declval<Me::Kyc::Document>().createdAt()), std::string>);
// The updated user is selected without an id.
using UpdatedUser = UpdateUserMutationMutation::Data::Account::Update;
// The updated user's role is non-null as well, which is why the update answer carries "role" and
// nothing else.
static_assert(std::is_same_v<decltype(std::declval<UpdatedUser>().role()), Role>);
// status is optional, so the update answer may leave it out.
static_assert(std::is_same_v<decltype(std::declval<UpdatedUser>().status()), Optional<statusType>>);
// The concept only checks whether an id accessor exists, so it tells the two user selections apart
// at compile time.
template <class T>
concept HasId = requires(const T& user) { user.id(); };
// Me selects id and the updated user does not; dropping or adding that selection would break this
// assertion.
static_assert(HasId<Me> && !HasId<UpdatedUser>);
// Vehicle invoices are [Invoice], a nullable list of nullable elements, which is why the minimal
// answer marks "vehicles.invoices".
static_assert(std::is_same_v<decltype(std::declval<FetchInvoicesForVehicleQueryQuery::Data::Vehicle>().invoices()),
                             Optional<std::vector<Optional<VehicleInvoice>>>>);
// The company's apps form a nullable list of non-null entries.
static_assert(std::is_same_v<decltype(std::declval<VehicleInvoice::Payee::Company>().apps()),
                             Optional<std::vector<VehicleInvoice::Payee::Company::App>>>);
// The type name is made singular from "paymentDetails" as PaymentDetail.
static_assert(std::is_same_v<decltype(std::declval<VehicleInvoice::Payee::Company::App>().paymentDetails()),
                             Optional<VehicleInvoice::Payee::Company::App::PaymentDetail>>);
// A KYC document file's name is non-null, so the KYC docs answer must include it.
static_assert(std::is_same_v<decltype(std::declval<FetchUserKycDocsQuery::Data::Profile::Kyc::Document::File>().name()),
                             std::string>);
// [String!]! reads as a plain vector of plain strings, with no optional at either level, so
// "logoBuffer" must always be present in ticket answers.
static_assert(std::is_same_v<decltype(std::declval<TicketGet>().logoBuffer()), std::vector<std::string>>);
// A non-null enum reads as the enum itself.
static_assert(std::is_same_v<decltype(std::declval<TicketGet>().status()), ServiceStatus>);
// The activity's user is non-null, so it is a plain nested type and the details answer must
// contain it.
static_assert(std::is_same_v<decltype(std::declval<TicketGet::Activity>().user()), TicketGet::Activity::User>);
// The activity type is a non-null enum, so the answers must include "type".
static_assert(std::is_same_v<decltype(std::declval<TicketGet::Activity>().type()), ActivityType>);
// The ticket list is nullable but its entries are not, unlike the [Lease]-style lists above.
static_assert(std::is_same_v<decltype(std::declval<ListServiceRequestQueryQuery::Data::Support>().getAll()),
                             Optional<std::vector<ListServiceRequestQueryQuery::Data::Support::GetAll>>>);

// Each nested result type publishes the schema types it may hold; every row here expects exactly
// one such type, and rows with equal expectations at different paths show that different types
// accept the same schema type.
TEST(AccountOperationResults, NestedTypesAcceptTheSchemaTypeOfTheirSelection) {
  struct Row {
    const char* name;
    // A pointer to each type's static possibleTypes function, which lets one table cover many
    // unrelated types; it returns a span of string views.
    std::span<const std::string_view> (*possibleTypes)();
    std::string_view expected;
  };
  using Cashfree = CreateNewLeaseMutationWithCashfreeMutation;
  using Ended = EndRentalBookingMutationMutation::Data::Lease::EndC2ULease;
  using Login = LoginWithFirebaseMutationMutation::Data::Account;
  using Payment = FetchPassbookAndPaymentInfoQueryQuery::Data::Account;
  using KycFor = FetchKycAssociationForUserQueryQuery::Data::Account::GetKyc;
  using Shared = ShareKycDocsMutationMutation::Data::Account::ShareKyc;
  using Docs = FetchUserKycDocsQuery::Data::Profile;
  // Rows are grouped like the header's domains; "TxNode" and "Company", for example, appear many
  // times because many selections reach the same schema type through different fields.
  const Row rows[] = {
      // leases
      {"create Lease", &CreateNewLeaseMutationMutation::Data::Lease::possibleTypes, "LeaseM"},
      {"RegisterC2ULease", &CreateNewLeaseMutationMutation::Data::Lease::RegisterC2ULease::possibleTypes, "Lease"},
      {"NewRegisterC2ULease", &Cashfree::Data::Lease::NewRegisterC2ULease::possibleTypes, "OutputLease"},
      {"UpdateLease", &UpdateLeaseMutationMutation::Data::Lease::UpdateLease::possibleTypes, "OutputLease"},
      {"EndC2ULease", &Ended::possibleTypes, "Lease"},
      {"ended Asset", &Ended::Asset::possibleTypes, "TxNode"},
      {"ended Vehicle", &Ended::Asset::Vehicle::possibleTypes, "Vehicle"},
      {"query Lease", &FetchLeaseForUserQueryQuery::Data::Lease::possibleTypes, "LeaseQ"},
      {"GetLeasesForUser", &LeaseListed::possibleTypes, "Lease"},
      {"Contract", &LeaseListed::Contract::possibleTypes, "StakeHolder"},
      {"TxInfo", &LeaseListed::Contract::TxInfo::possibleTypes, "TxInfo"},
      {"lease Invoice", &LeaseListed::Contract::TxInfo::Invoice::possibleTypes, "Invoice"},
      {"lease Passbook", &LeaseListed::Contract::TxInfo::Invoice::Passbook::possibleTypes, "PassbookTx"},
      {"Leasor", &LeaseListed::Leasor::possibleTypes, "TxNode"},
      {"Leasor Company", &LeaseListed::Leasor::Company::possibleTypes, "Company"},
      {"lease Asset Model", &LeaseListed::Asset::Vehicle::Model::possibleTypes, "Model"},
      // rental vehicles and companies
      {"rental Vehicle", &FetchRentalVehicleDetailsAndPricingInfoQuery::Data::Vehicle::possibleTypes, "VehiclesQ"},
      {"GetRentalVehicle", &RentalVehicle::possibleTypes, "Vehicle"},
      {"model Config", &RentalVehicle::Model::Config::possibleTypes, "ModelConfig"},
      {"Distributor", &RentalVehicle::Distributor::possibleTypes, "Company"},
      {"rental TxInfo", &RentalVehicle::TxInfo::possibleTypes, "TxNode"},
      {"Pricing", &RentalVehicle::TxInfo::Pricing::possibleTypes, "PriceInfo"},
      {"PaymentMetum", &RentalVehicle::TxInfo::Pricing::PaymentMetum::possibleTypes, "PaymentMeta"},
      {"Company namespace", &FetchAllRentalCompaniesQueryQuery::Data::Company::possibleTypes, "CompanyQ"},
      {"GetAllRentalCompany", &RentalCompany::possibleTypes, "Company"},
      // accounts and login
      {"login Account", &Login::possibleTypes, "AccountM"},
      {"LoginWithFirebase", &Login::LoginWithFirebase::possibleTypes, "AuthPayload"},
      {"login User", &Login::LoginWithFirebase::User::possibleTypes, "User"},
      {"Guest", &RegisterGuestMutationMutation::Data::Guest::possibleTypes, "GuestM"},
      {"Register", &RegisterGuestMutationMutation::Data::Guest::Register::possibleTypes, "Guest"},
      {"Location", &GuestLocation::possibleTypes, "Vertex"},
      {"details Account", &FetchUserDetailsQueryQuery::Data::Account::possibleTypes, "AccountQ"},
      {"Me", &Me::possibleTypes, "User"},
      {"Kyc", &Me::Kyc::possibleTypes, "KYC"},
      {"Document", &Me::Kyc::Document::possibleTypes, "KYCDoc"},
      {"basic Me", &ZentuBasicQueryQuery::Data::Account::Me::possibleTypes, "User"},
      {"update Account", &UpdateUserMutationMutation::Data::Account::possibleTypes, "AccountM"},
      {"user Update", &UpdatedUser::possibleTypes, "User"},
      // files
      {"upload File", &UploadFileMutationMutation::Data::File::possibleTypes, "FilesM"},
      {"Upload", &UploadFileMutationMutation::Data::File::Upload::possibleTypes, "File"},
      {"download File", &DownloadFileQueryQuery::Data::File::possibleTypes, "FilesQ"},
      {"Download", &Download::possibleTypes, "FileOutput"},
      {"List", &UserUploadsQueryQuery::Data::File::List::possibleTypes, "File"},
      // invoices, passbook and payments
      {"invoices Vehicle", &FetchInvoicesForVehicleQueryQuery::Data::Vehicle::possibleTypes, "VehiclesQ"},
      {"Invoice", &VehicleInvoice::possibleTypes, "Invoice"},
      {"Asset", &VehicleInvoice::Asset::possibleTypes, "TxNode"},
      {"Payee", &VehicleInvoice::Payee::possibleTypes, "TxNode"},
      {"App", &VehicleInvoice::Payee::Company::App::possibleTypes, "Application"},
      {"PaymentDetail", &VehicleInvoice::Payee::Company::App::PaymentDetail::possibleTypes, "PaymentMeta"},
      {"Payer", &VehicleInvoice::Payer::possibleTypes, "TxNode"},
      {"Payer User", &VehicleInvoice::Payer::User::possibleTypes, "User"},
      {"Passbook", &VehicleInvoice::Passbook::possibleTypes, "PassbookTx"},
      {"Passbook Invoice", &VehicleInvoice::Passbook::Invoice::possibleTypes, "Invoice"},
      {"rental invoices Account", &FetchRentalInvoicesQueryQuery::Data::Account::possibleTypes, "AccountQ"},
      {"full payee App", &RentalInvoice::Passbook::Invoice::Payee::Company::App::possibleTypes, "Application"},
      {"PaymentInfo", &Payment::PaymentInfo::possibleTypes, "OutputPaymentInfo"},
      {"payment Asset Company", &PaymentInvoice::Asset::Company::possibleTypes, "Company"},
      {"Finance", &MarkPassbookTransactionStatusMutationMutation::Data::Finance::possibleTypes, "FinanceM"},
      {"MarkPassbookTx", &MarkPassbookTransactionStatusMutationMutation::Data::Finance::MarkPassbookTx::possibleTypes,
       "PassbookTx"},
      // KYC
      {"Association", &Association::possibleTypes, "KYCAssociation"},
      {"DocumentStatus", &Association::DocumentStatus::possibleTypes, "KYCAssociationDocStatus"},
      {"DocumentStatus Document", &Association::DocumentStatus::Document::possibleTypes, "KYCDoc"},
      {"GetKyc", &KycFor::possibleTypes, "KYCAssociation"},
      {"Profile", &Docs::possibleTypes, "User"},
      {"profile Kyc", &Docs::Kyc::possibleTypes, "KYC"},
      {"profile File", &Docs::Kyc::Document::File::possibleTypes, "File"},
      {"ShareKyc", &Shared::possibleTypes, "KYCAssociation"},
      {"shared File", &Shared::DocumentStatus::Document::File::possibleTypes, "File"},
      // service requests
      {"create Support", &CreateServiceTicketMutationMutation::Data::Support::possibleTypes, "ServiceTicketM"},
      {"Create", &CreateServiceTicketMutationMutation::Data::Support::Create::possibleTypes, "ServiceTicket"},
      {"get Support", &FetchServiceRequestDetailsQueryQuery::Data::Support::possibleTypes, "ServiceTicketQ"},
      {"Owner", &TicketGet::Owner::possibleTypes, "Company"},
      {"Assignee", &TicketGet::Assignee::possibleTypes, "Company"},
      {"Activity", &TicketGet::Activity::possibleTypes, "TicketActivity"},
      {"Activity User", &TicketGet::Activity::User::possibleTypes, "User"},
      {"GetAll", &ListServiceRequestQueryQuery::Data::Support::GetAll::possibleTypes, "ServiceTicket"},
      {"Update", &UpdateServiceRequestMutationMutation::Data::Support::Update::possibleTypes, "ServiceTicket"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The span is taken fresh for each row through the stored function pointer.
    const auto types = row.possibleTypes();
    // ASSERT first, so types[0] is only read when exactly one entry exists; a type accepting
    // several schema types would stop the row here.
    ASSERT_EQ(types.size(), 1u);
    // string_view compares by content, so the literal needs no particular storage to match.
    EXPECT_EQ(types[0], row.expected);
  }
}

// ---- answers: what must be there, what may be missing ----

// Minimal answers as in the vehicle-side check; here some lists allow null elements ("[Invoice]"),
// and a ticket's "logoBuffer" ([String!]!) and an activity's "user" (User!) must be there.
std::vector<MinimalAnswer> minimalAnswers() {
  // Parsing raw-string literals keeps the nested answers readable; a malformed literal would throw
  // from json::parse while the table is being built.
  const auto parse = [](const char* text) { return json::parse(text); };
  // The app list carries a payment details object, which is non-null inside it, because every
  // payee variant below embeds it.
  const json apps = parse(R"([{"__typename": "Application", "paymentDetails": {"__typename": "PaymentMeta"}}])");
  // The full payee names its company and the company's apps.
  const json fullPayee = {{"__typename", "TxNode"}, {"company", {{"__typename", "Company"}, {"name", "Zip"}, {"apps", apps}}}};
  // The reduced payee carries only the apps; which payee form a query needs depends on what its
  // selection marks as required.
  const json appsPayee = {{"__typename", "TxNode"}, {"company", {{"__typename", "Company"}, {"apps", apps}}}};
  // The invoice tree; a passbook entry's invoice names its payee in full or only its company's apps.
  const auto invoice = [&](const json& passbookPayee) {
    // The base invoice carries the fields its selection marks as required: id, createdAt, the
    // asset's vehicle vin, the payer's user and a passbook entry with its own id and createdAt.
    json out = parse(R"({"__typename": "Invoice", "id": "i1", "createdAt": "2024-05-01T00:00:00.000Z",
        "asset": {"__typename": "TxNode", "vehicle": {"__typename": "Vehicle", "vin": "V1"}},
        "payer": {"__typename": "TxNode", "user": {"__typename": "User"}},
        "passbook": [{"__typename": "PassbookTx", "id": "p1", "createdAt": "2024-05-02T00:00:00.000Z",
                      "invoice": {"__typename": "Invoice"}}]})");
    // The invoice's own payee is always the full form; only the passbook entry's nested payee
    // varies by caller.
    out["payee"] = fullPayee;
    // Writes into the first passbook entry's existing invoice object, so the nested invoice gains
    // a payee next to its "__typename".
    out["passbook"][0]["invoice"]["payee"] = passbookPayee;
    return out;
  };
  // The payment information's invoice has no date, and its asset names its company too.
  json paymentInvoice = invoice(appsPayee);
  // Removing createdAt tests that the payment information's selection does not require the invoice
  // date.
  paymentInvoice.erase("createdAt");
  // Adds the asset's company with name, which the payment selection requires and the vehicle
  // invoice selection does not.
  paymentInvoice["asset"]["company"] = {{"__typename", "Company"}, {"name", "Zip"}};

  // Each entry gives the operation name, its Data's missingNonNullField function and the smallest
  // answer it must accept; extra path lists follow where needed, and the paths in the last slot
  // are exactly the lists whose accessors return vectors of optionals, for example
  // "vehicles.invoices" and "lease.getLeasesForUser".
  return {
      {"createNewLeaseMutation", &CreateNewLeaseMutationMutation::Data::missingNonNullField,
       parse(R"({"lease": {"__typename": "LeaseM", "registerC2ULease": {"__typename": "Lease"}}})")},
      {"createNewLeaseMutationWithCashfree", &CreateNewLeaseMutationWithCashfreeMutation::Data::missingNonNullField,
       parse(R"({"lease": {"__typename": "LeaseM", "newRegisterC2ULease": {"__typename": "OutputLease"}}})")},
      {"updateLeaseMutation", &UpdateLeaseMutationMutation::Data::missingNonNullField,
       parse(R"({"lease": {"__typename": "LeaseM", "updateLease": {"__typename": "OutputLease"}}})")},
      {"endRentalBookingMutation", &EndRentalBookingMutationMutation::Data::missingNonNullField,
       parse(R"({"lease": {"__typename": "LeaseM", "endC2ULease": {"__typename": "Lease",
           "asset": {"__typename": "TxNode", "vehicle": {"__typename": "Vehicle"}}}}})")},
      {"fetchLeaseForUserQuery", &FetchLeaseForUserQueryQuery::Data::missingNonNullField,
       parse(R"({"lease": {"__typename": "LeaseQ", "getLeasesForUser": [{"__typename": "Lease", "id": "l1",
           "contract": {"__typename": "StakeHolder", "txInfo": {"__typename": "TxInfo",
               "invoice": {"__typename": "Invoice", "passbook": [{"__typename": "PassbookTx"}]}}},
           "leasor": {"__typename": "TxNode", "company": {"__typename": "Company", "name": "Zip"}},
           "asset": {"__typename": "TxNode", "vehicle": {"__typename": "Vehicle", "vin": "V1",
               "company": {"__typename": "Company", "name": "Zip"}, "model": {"__typename": "Model", "id": "m1"}}}}]}})"),
       {},
       {"lease.getLeasesForUser"}},
      {"fetchRentalVehicleDetailsAndPricingInfo", &FetchRentalVehicleDetailsAndPricingInfoQuery::Data::missingNonNullField,
       parse(R"({"vehicles": {"__typename": "VehiclesQ", "getRentalVehicles": [{"__typename": "Vehicle", "vin": "V1",
           "model": {"__typename": "Model", "company": {"__typename": "Company", "id": "c1", "name": "Zip"},
                     "config": {"__typename": "ModelConfig"}},
           "company": {"__typename": "Company", "id": "c1", "name": "Zip"},
           "oem": {"__typename": "Company", "id": "c2", "name": "Maker"},
           "distributor": {"__typename": "Company", "id": "c3", "name": "Dist"},
           "txInfo": {"__typename": "TxNode", "pricing": [{"__typename": "PriceInfo", "id": "pr1",
               "paymentMeta": {"__typename": "PaymentMeta"}}]}}]}})")},
      {"fetchAllRentalCompaniesQuery", &FetchAllRentalCompaniesQueryQuery::Data::missingNonNullField,
       parse(R"({"company": {"__typename": "CompanyQ",
           "getAllRentalCompanies": [{"__typename": "Company", "id": "c1", "name": "Zip"}]}})"),
       {},
       {"company.getAllRentalCompanies"}},
      {"loginWithFirebaseMutation", &LoginWithFirebaseMutationMutation::Data::missingNonNullField,
       parse(R"({"account": {"__typename": "AccountM", "loginWithFirebase": {"__typename": "AuthPayload",
           "user": {"__typename": "User", "id": "u1", "role": "RIDER"}}}})")},
      {"registerGuestMutation", &RegisterGuestMutationMutation::Data::missingNonNullField,
       parse(R"({"guest": {"__typename": "GuestM", "register": {"__typename": "Guest",
           "location": {"__typename": "Vertex"}}}})")},
      {"fetchUserDetailsQuery", &FetchUserDetailsQueryQuery::Data::missingNonNullField,
       parse(R"({"account": {"__typename": "AccountQ", "me": {"__typename": "User", "id": "u1", "role": "RIDER",
           "kyc": {"__typename": "KYC", "documents": [{"__typename": "KYCDoc",
               "createdAt": "2024-05-01T00:00:00.000Z"}]}}}})")},
      {"updateUserMutation", &UpdateUserMutationMutation::Data::missingNonNullField,
       parse(R"({"account": {"__typename": "AccountM", "update": {"__typename": "User", "role": "RIDER"}}})")},
      {"zentuBasicQuery", &ZentuBasicQueryQuery::Data::missingNonNullField,
       parse(R"({"account": {"__typename": "AccountQ", "me": {"__typename": "User", "id": "u1"}}})")},
      {"uploadFileMutation", &UploadFileMutationMutation::Data::missingNonNullField,
       parse(R"({"files": {"__typename": "FilesM", "upload": {"__typename": "File", "name": "f.png", "id": "f1"}}})")},
      {"downloadFileQuery", &DownloadFileQueryQuery::Data::missingNonNullField,
       parse(R"({"files": {"__typename": "FilesQ", "download": {"__typename": "FileOutput"}}})")},
      {"userUploadsQuery", &UserUploadsQueryQuery::Data::missingNonNullField,
       parse(R"({"files": {"__typename": "FilesQ", "list": [{"__typename": "File", "id": "f1", "name": "f.png"}]}})")},
      {"fetchInvoicesForVehicleQuery", &FetchInvoicesForVehicleQueryQuery::Data::missingNonNullField,
       {{"vehicles", {{"__typename", "VehiclesQ"}, {"invoices", json::array({invoice(appsPayee)})}}}},
       {},
       {"vehicles.invoices"}},
      {"fetchRentalInvoicesQuery", &FetchRentalInvoicesQueryQuery::Data::missingNonNullField,
       {{"account", {{"__typename", "AccountQ"}, {"invoices", json::array({invoice(fullPayee)})}}}},
       {},
       {"account.invoices"}},
      {"fetchPassbookAndPaymentInfoQuery", &FetchPassbookAndPaymentInfoQueryQuery::Data::missingNonNullField,
       {{"account",
         {{"__typename", "AccountQ"},
          {"paymentInfo", {{"__typename", "OutputPaymentInfo"}, {"invoice", paymentInvoice}}}}}}},
      {"markPassbookTransactionStatusMutation", &MarkPassbookTransactionStatusMutationMutation::Data::missingNonNullField,
       parse(R"({"finance": {"__typename": "FinanceM", "markPassbookTx": {"__typename": "PassbookTx", "id": "p1",
           "createdAt": "2024-05-02T00:00:00.000Z"}}})")},
      {"fetchAllKYCAssociationsQuery", &FetchAllKycAssociationsQueryQuery::Data::missingNonNullField,
       parse(R"({"account": {"__typename": "AccountQ", "me": {"__typename": "User", "kyc": {"__typename": "KYC",
           "associations": [{"__typename": "KYCAssociation", "id": "a1",
               "company": {"__typename": "Company", "id": "c1", "name": "Zip"},
               "documentStatus": [{"__typename": "KYCAssociationDocStatus",
                   "document": {"__typename": "KYCDoc"}}]}]}}}})")},
      {"fetchKYCAssociationForUserQuery", &FetchKycAssociationForUserQueryQuery::Data::missingNonNullField,
       parse(R"({"account": {"__typename": "AccountQ", "getKYC": {"__typename": "KYCAssociation", "id": "a1",
           "company": {"__typename": "Company", "id": "c1", "name": "Zip"},
           "documentStatus": [{"__typename": "KYCAssociationDocStatus",
               "document": {"__typename": "KYCDoc", "id": "d1"}}]}}})")},
      {"fetchUserKYCDocs", &FetchUserKycDocsQuery::Data::missingNonNullField,
       parse(R"({"profile": {"__typename": "User", "kyc": {"__typename": "KYC", "documents": [{"__typename": "KYCDoc",
           "file": {"__typename": "File", "name": "dl.png"}}]}}})")},
      {"shareKycDocsMutation", &ShareKycDocsMutationMutation::Data::missingNonNullField,
       parse(R"({"account": {"__typename": "AccountM", "shareKYC": {"__typename": "KYCAssociation",
           "documentStatus": [{"__typename": "KYCAssociationDocStatus", "document": {"__typename": "KYCDoc",
               "file": {"__typename": "File", "name": "dl.png"}}}],
           "company": {"__typename": "Company", "name": "Zip"}}}})")},
      {"createServiceTicketMutation", &CreateServiceTicketMutationMutation::Data::missingNonNullField,
       parse(R"({"support": {"__typename": "ServiceTicketM", "create": {"__typename": "ServiceTicket", "id": "t1"}}})")},
      {"fetchServiceRequestDetailsQuery", &FetchServiceRequestDetailsQueryQuery::Data::missingNonNullField,
       parse(R"({"support": {"__typename": "ServiceTicketQ", "get": {"__typename": "ServiceTicket",
           "title": "Brakes", "status": "RAISED", "createdAt": "2024-06-01T00:00:00.000Z",
           "owner": {"__typename": "Company", "name": "Zip"}, "assignee": {"__typename": "Company", "name": "Fixit"},
           "logoBuffer": ["iVBORw0KGgo="],
           "activities": [{"__typename": "TicketActivity", "type": "COMMENT",
               "user": {"__typename": "User", "id": "u1"}, "createdAt": "2024-06-01T00:00:00.000Z"}]}}})"),
       {"support.get.logoBuffer", "support.get.activities[0].user"}},
      {"listServiceRequestQuery", &ListServiceRequestQueryQuery::Data::missingNonNullField,
       parse(R"({"support": {"__typename": "ServiceTicketQ", "getAll": [{"__typename": "ServiceTicket", "id": "t1",
           "title": "Brakes", "status": "RAISED", "createdAt": "2024-06-01T00:00:00.000Z"}]}})")},
      {"updateServiceRequestMutation", &UpdateServiceRequestMutationMutation::Data::missingNonNullField,
       parse(R"({"support": {"__typename": "ServiceTicketM", "update": {"__typename": "ServiceTicket",
           "logoBuffer": ["iVBORw0KGgo="], "activities": [{"__typename": "TicketActivity"}]}}})"),
       {"support.update.logoBuffer"}},
  };
}

TEST(AccountOperationResults, NonNullFieldsAreExactlyThoseTheBackendMarks) {
  // Every minimal answer is run through the shared shape check; the operation name travels inside
  // each answer, so no SCOPED_TRACE is added here.
  for (const MinimalAnswer& answer : minimalAnswers()) testsupport::checkAnswerShape(answer);
}

}  // namespace
}  // namespace mobrix::graphql
