// One answer of each account-side area read end to end: the operation goes out through the client
// over HTTPS to the loopback backend, a realistic answer comes back (nested lists, a null object, a
// value the enum does not know) and is read through the typed accessors; the same answer without
// one of its non-null fields becomes a failure that names the field's path.
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "mobrix/graphql/inputs/arguments/InputGetRentalVehicles.hpp"
#include "mobrix/graphql/inputs/arguments/InputUserPaymentInfo.hpp"
#include "mobrix/graphql/inputs/filters/FileWhereInput.hpp"
#include "mobrix/graphql/inputs/filters/LeaseWhereInput.hpp"
#include "mobrix/graphql/inputs/filters/PassbookTxWhereInput.hpp"
#include "mobrix/graphql/inputs/filters/TxNodeWhereInput.hpp"
#include "mobrix/graphql/inputs/filters/UserWhereInput.hpp"
#include "mobrix/graphql/inputs/filters/VehicleWhereInput.hpp"
#include "mobrix/graphql/inputs/filters/VehicleWhereUniqueInput.hpp"
#include "mobrix/graphql/operations/FetchAllKycAssociationsQueryQuery.hpp"
#include "mobrix/graphql/operations/FetchInvoicesForVehicleQueryQuery.hpp"
#include "mobrix/graphql/operations/FetchLeaseForUserQueryQuery.hpp"
#include "mobrix/graphql/operations/FetchPassbookAndPaymentInfoQueryQuery.hpp"
#include "mobrix/graphql/operations/FetchRentalVehicleDetailsAndPricingInfoQuery.hpp"
#include "mobrix/graphql/operations/FetchServiceRequestDetailsQueryQuery.hpp"
#include "mobrix/graphql/operations/FetchUserDetailsQueryQuery.hpp"
#include "mobrix/graphql/operations/UserUploadsQueryQuery.hpp"
#include "tests/graphql/generated_operation_fixture.hpp"

namespace mobrix::graphql {
namespace {

using json = nlohmann::json;

// Each test here follows the same order: build the operation, read it against a canned answer,
// check the variables sent, walk the typed accessors, then drop one non-null field at a time. Both
// helpers call answerWith before run, so each call replaces the previous canned answer. Accessors
// of non-null fields are compared with plain values, while those of nullable fields are compared
// with std::optional.
class AccountOperationOverTheClient : public testsupport::GeneratedOperationTest {
 protected:
  // Runs op against the answer {"data": data} and hands back the typed data, which must be there.
  template <class Op>
  std::optional<typename Op::Data> read(const Op& op, const json& data) {
    // The answer carries no "errors" key, so the client is expected to report an empty error list
    // for it.
    answerWith({{"data", data}});
    // The result is either an object holding the typed data or an error. The checks below test
    // which one it is before reading either side.
    auto result = run(op);
    // A failing expectation in gtest evaluates its streamed message only on failure, so error() is
    // dereferenced only when the result is not an object.
    EXPECT_TRUE(result.isObject()) << result.error()->localizedDescription();
    // EXPECT rather than ASSERT lets this helper still return. The callers then ASSERT that the
    // optional holds a value, which stops the test at that point.
    if (!result.isObject()) return std::nullopt;
    EXPECT_TRUE(result.value()->errors.empty());
    // The loopback backend answers with status 200, and the client passes that status through as
    // an optional long.
    EXPECT_EQ(result.value()->httpStatus, std::optional<long>(200));
    // The typed data can still be empty even when the call succeeded, which is why every test
    // asserts has_value before using it.
    return result.value()->data;
  }

  // The variables the last request carried; "<none>" when it carried none.
  json sentVariables() {
    // The backend keeps the last request it received. jsonBody is empty when that body did not
    // parse as JSON, and the expectation below flags that case.
    const std::optional<json> body = backend.lastRequest()->jsonBody();
    EXPECT_TRUE(body.has_value());
    return body && body->contains("variables") ? body->at("variables") : json("<none>");
  }

  // The same answer with the value at pointer taken out fails by the field's path.
  template <class Op>
  void expectMissing(const Op& op, json data, const char* pointer, const std::string& path) {
    // Several expectMissing calls run in one test, so the path labels any failure with the field
    // being dropped.
    SCOPED_TRACE(path);
    // For "/lease/getLeasesForUser/2/id", the parent pointer is "/lease/getLeasesForUser/2" and
    // back() is "id". Every pointer in this file ends in an object key, so erasing by that key
    // works.
    const json::json_pointer at(pointer);
    // data is taken by value, so this erase changes only the local copy. The caller's answer stays
    // whole for the next expectMissing call.
    data[at.parent_pointer()].erase(at.back());
    answerWith({{"data", data}});
    auto result = run(op);
    // ASSERT returns from the helper at once, so the lines below never read the error of a result
    // that succeeded.
    ASSERT_TRUE(result.isError());
    EXPECT_EQ(result.error()->domain, kGraphQLClientErrorDomain);
    // The code is the enum's value widened to long long, because that is the error's code type.
    EXPECT_EQ(result.error()->code, static_cast<long long>(GraphQLClientErrorCode::missingNonNullField));
    // Object keys are joined with dots and list positions appear in brackets. For example, the
    // pointer "/account/me/kyc/documents/1/createdAt" becomes
    // "account.me.kyc.documents[1].createdAt".
    EXPECT_EQ(result.error()->localizedDescription(), "The answer lacks the non-null field " + path + ".");
  }
};

// ---- leases ----

TEST_F(AccountOperationOverTheClient, LeasesOfAUser) {
  // The list holds three leases with a null in the middle. The first lease's "HOURLY" is a type
  // the enum does not know, and the last lease has most of its fields null, including its nested
  // objects.
  const json data = json::parse(R"({"lease": {"__typename": "LeaseQ", "getLeasesForUser": [
    {"__typename": "Lease", "id": "lease-1",
     "contract": {"__typename": "StakeHolder", "txInfo": {"__typename": "TxInfo", "invoice": {"__typename": "Invoice",
        "passbook": [{"__typename": "PassbookTx", "amount": 250}, {"__typename": "PassbookTx", "amount": 249.5}]}}},
     "status": "ACTIVE", "bookingTime": "2024-06-01T09:55:00.000Z", "startTime": "2024-06-01T10:00:00.000Z",
     "endTime": null, "returnTime": null, "startOdo": 1520.4, "endOdo": null, "type": "HOURLY",
     "leasor": {"__typename": "TxNode", "company": {"__typename": "Company", "name": "Zip Rentals", "phone": "+918000000001"}},
     "asset": {"__typename": "TxNode", "type": "VEHICLE", "vehicle": {"__typename": "Vehicle", "vin": "MD9RENT01",
        "company": {"__typename": "Company", "name": "Zip Rentals"},
        "model": {"__typename": "Model", "id": "m-7", "name": "Glide"}}}},
    null,
    {"__typename": "Lease", "id": "lease-0", "contract": null, "status": "ENDED", "bookingTime": null,
     "startTime": null, "endTime": null, "returnTime": null, "startOdo": null, "endOdo": 1498, "type": "SHORT_TERM",
     "leasor": null, "asset": null}
  ]}})");
  // Designated initializers leave every other filter field unset, and unset fields stay out of the
  // sent variables, as the check below shows.
  const FetchLeaseForUserQueryQuery op(LeaseWhereInput({.leasee = TxNodeWhereInput({.user = UserWhereInput({.id = "u-17"})})}));
  const auto got = read(op, data);
  ASSERT_TRUE(got.has_value());
  // Only the path down to the user id is sent, under the operation's variable name.
  EXPECT_EQ(sentVariables(), (json{{"leaseWhereInput", {{"leasee", {{"user", {{"id", "u-17"}}}}}}}}));

  // lease() is dereferenced without a check because the answer above always carries it.
  const auto leases = got->lease()->getLeasesForUser();
  ASSERT_TRUE(leases.has_value());
  // The null entry still counts, so the list keeps three elements, and the items are optionals.
  ASSERT_EQ(leases->size(), 3u);
  ASSERT_TRUE((*leases)[0].has_value());
  EXPECT_FALSE((*leases)[1].has_value());
  const auto& active = *(*leases)[0];
  EXPECT_EQ(active.id(), "lease-1");
  EXPECT_EQ(active.status(), std::optional<LeaseStatus>(LeaseStatus::active));
  // A value the enum does not know still reads as a present value: isUnknown is true and rawValue
  // keeps the text as sent.
  EXPECT_TRUE(active.type()->isUnknown());
  EXPECT_EQ(active.type()->rawValue(), "HOURLY");
  EXPECT_EQ(active.startOdo(), std::optional<double>(1520.4));
  // A field that is null in the answer reads as an empty optional, not as a failure.
  EXPECT_FALSE(active.endTime().has_value());
  const auto passbook = active.contract()->txInfo()->invoice()->passbook();
  ASSERT_TRUE(passbook.has_value());
  ASSERT_EQ(passbook->size(), 2u);
  EXPECT_EQ((*passbook)[0].amount(), std::optional<double>(250.0));  // an integer reads as Float
  EXPECT_EQ((*passbook)[1].amount(), std::optional<double>(249.5));
  EXPECT_EQ(active.leasor()->company()->phone(), std::optional<std::string>("+918000000001"));
  EXPECT_EQ(active.asset()->type(), std::optional<TxNodeType>(TxNodeType::vehicle));
  EXPECT_EQ(active.asset()->vehicle()->model()->name(), std::optional<std::string>("Glide"));
  // Index 2 is the lease after the null entry, and its nested objects read as absent.
  const auto& ended = *(*leases)[2];
  EXPECT_FALSE(ended.contract().has_value());
  EXPECT_FALSE(ended.asset().has_value());
  // The integer 1498 in the answer reads as the double 1498.0, just as 250 does above.
  EXPECT_EQ(ended.endOdo(), std::optional<double>(1498.0));
  EXPECT_EQ(ended.type(), std::optional<LeaseType>(LeaseType::shortTerm));

  // The path index 2 counts the null entry too, so positions match the raw JSON list.
  expectMissing(op, data, "/lease/getLeasesForUser/2/id", "lease.getLeasesForUser[2].id");
  // A non-null field missing deep inside nullable objects still fails the whole answer rather than
  // only its branch.
  expectMissing(op, data, "/lease/getLeasesForUser/0/asset/vehicle/model/id", "lease.getLeasesForUser[0].asset.vehicle.model.id");
}

// ---- rental vehicles ----

TEST_F(AccountOperationOverTheClient, RentalVehiclesWithTheirPricing) {
  // The second vehicle gives a latitude as a number where the schema wants text. It also has an
  // empty pricing list and nulls for its nested companies.
  const json data = json::parse(R"({"vehicles": {"__typename": "VehiclesQ", "getRentalVehicles": [
    {"__typename": "Vehicle", "vin": "MD9RENT01", "isDeliverable": true,
     "model": {"__typename": "Model", "name": "Glide",
               "company": {"__typename": "Company", "id": "c-oem", "name": "Maker", "phone": null},
               "config": {"__typename": "ModelConfig", "batteryMinVoltage": 42, "batteryMaxVoltage": 54.6}},
     "company": {"__typename": "Company", "id": "c-rent", "name": "Zip Rentals", "phone": "+918000000001"},
     "oem": {"__typename": "Company", "id": "c-oem", "name": "Maker", "phone": null},
     "distributor": null, "rentalStatus": "UNDER_SERVICE",
     "lastMarkedLatitude": "12.9716", "lastMarkedLongitude": "77.5946",
     "txInfo": {"__typename": "TxNode", "pricing": [
        {"__typename": "PriceInfo", "id": "pr-1", "name": "Hourly", "type": "ONETIME", "unit": "HOURS",
         "baseAmount": 50, "minimumPayableAmount": 50, "costPerUnit": 45.5,
         "paymentMeta": {"__typename": "PaymentMeta", "service": "CASHFREE", "address": null}},
        {"__typename": "PriceInfo", "id": "pr-2", "name": "Weekly", "type": "EMI", "unit": "FORTNIGHTS",
         "baseAmount": null, "minimumPayableAmount": null, "costPerUnit": 1800, "paymentMeta": null}]}},
    {"__typename": "Vehicle", "vin": "MD9RENT02", "isDeliverable": false, "model": null, "company": null,
     "oem": null, "distributor": null, "rentalStatus": "AVAILABLE", "lastMarkedLatitude": 12.9,
     "lastMarkedLongitude": null, "txInfo": {"__typename": "TxNode", "pricing": []}}
  ]}})");
  // The rental status enum goes out as its schema text "AVAILABLE". Both latitude bounds go out as
  // numbers, and unset fields are left out.
  const FetchRentalVehicleDetailsAndPricingInfoQuery op(
      InputGetRentalVehicles({.vehicle = VehicleWhereInput({.rentalStatus = RentalStatus::available}),
                              .latitudeTop = 13.0,
                              .latitudeBottom = 12.9}));
  const auto got = read(op, data);
  ASSERT_TRUE(got.has_value());
  // The longitude bounds were never set, so only the vehicle filter and the two latitude bounds
  // appear.
  EXPECT_EQ(sentVariables(), (json{{"inputGetRentalVehicles",
                                    {{"vehicle", {{"rentalStatus", "AVAILABLE"}}}, {"latitudeTop", 13.0}, {"latitudeBottom", 12.9}}}}));

  const auto vehicles = got->vehicles()->getRentalVehicles();
  ASSERT_TRUE(vehicles.has_value());
  ASSERT_EQ(vehicles->size(), 2u);
  // The items of this list are not optional, unlike the leases above, so they are used directly.
  const auto& first = (*vehicles)[0];
  EXPECT_EQ(first.vin(), "MD9RENT01");
  EXPECT_EQ(first.isDeliverable(), std::optional<bool>(true));
  // "UNDER_SERVICE" is outside the rental status enum, so the raw text is kept.
  EXPECT_TRUE(first.rentalStatus()->isUnknown());
  EXPECT_EQ(first.rentalStatus()->rawValue(), "UNDER_SERVICE");
  EXPECT_EQ(first.lastMarkedLatitude(), std::optional<std::string>("12.9716"));  // text, never a number
  EXPECT_EQ(first.model()->config()->batteryMinVoltage(), std::optional<double>(42.0));
  // The company's name is a non-null field, so its accessor returns a plain string.
  EXPECT_EQ(first.model()->company()->name(), "Maker");
  EXPECT_EQ(first.oem()->id(), "c-oem");
  EXPECT_FALSE(first.distributor().has_value());
  const auto pricing = first.txInfo()->pricing();
  ASSERT_TRUE(pricing.has_value());
  ASSERT_EQ(pricing->size(), 2u);
  EXPECT_EQ((*pricing)[0].unit(), std::optional<UnitType>(UnitType::hours));
  EXPECT_EQ((*pricing)[0].paymentMeta()->service(), std::optional<PaymentService>(PaymentService::cashfree));
  EXPECT_EQ((*pricing)[0].costPerUnit(), std::optional<double>(45.5));
  EXPECT_EQ((*pricing)[1].type(), std::optional<PaymentType>(PaymentType::emi));
  // "FORTNIGHTS" is outside the unit enum, yet it reads back unchanged through rawValue.
  EXPECT_EQ((*pricing)[1].unit()->rawValue(), "FORTNIGHTS");
  EXPECT_FALSE((*pricing)[1].paymentMeta().has_value());
  const auto& second = (*vehicles)[1];
  EXPECT_FALSE(second.model().has_value());
  EXPECT_FALSE(second.lastMarkedLatitude().has_value());  // a number where text belongs reads as none
  // An empty list in the answer reads as a present list of size 0, not as an absent one.
  EXPECT_EQ(second.txInfo()->pricing()->size(), 0u);

  // The index path passes through the nested pricing list of the first vehicle.
  expectMissing(op, data, "/vehicles/getRentalVehicles/0/txInfo/pricing/1/id",
                "vehicles.getRentalVehicles[0].txInfo.pricing[1].id");
  expectMissing(op, data, "/vehicles/getRentalVehicles/1/vin", "vehicles.getRentalVehicles[1].vin");
}

// ---- accounts ----

TEST_F(AccountOperationOverTheClient, SignedInUserWithKycDocuments) {
  // The user's "ON_HOLD" status is outside its enum, and the user's gender and alternate phones
  // are null.
  const json data = json::parse(R"({"account": {"__typename": "AccountQ", "me": {"__typename": "User",
    "id": "u-17", "role": "RENTAL_RIDER", "firstName": "Asha", "lastName": "Rao", "email": "asha@example.com",
    "phone": "+919800000001", "altPhone1": null, "altPhone2": null, "gender": null, "dob": "1994-03-02",
    "status": "ON_HOLD",
    "kyc": {"__typename": "KYC", "status": "PENDING", "documents": [
      {"__typename": "KYCDoc", "type": "KYC_DL_SIDE_1", "status": "APPROVED", "createdAt": "2024-05-01T08:00:00.000Z"},
      {"__typename": "KYCDoc", "type": "KYC_PROFILE", "status": "REJECTED", "createdAt": "2024-05-01T08:01:00.000Z"}]}}}})");
  // This operation takes no arguments, so its request carries no variables key at all.
  const auto got = read(FetchUserDetailsQueryQuery(), data);
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(sentVariables(), json("<none>"));

  const auto me = got->account()->me();
  ASSERT_TRUE(me.has_value());
  EXPECT_EQ(me->id(), "u-17");
  // role is non-null, so it compares with a Role value and not with an optional.
  EXPECT_EQ(me->role(), Role(Role::rentalRider));
  EXPECT_EQ(me->firstName(), std::optional<std::string>("Asha"));
  EXPECT_FALSE(me->gender().has_value());
  EXPECT_TRUE(me->status()->isUnknown());
  EXPECT_EQ(me->status()->rawValue(), "ON_HOLD");
  EXPECT_EQ(me->kyc()->status(), std::optional<KYCStatus>(KYCStatus::pending));
  const auto documents = me->kyc()->documents();
  ASSERT_TRUE(documents.has_value());
  ASSERT_EQ(documents->size(), 2u);
  // The enum case kycDlSide_1 is the reading of the schema text "KYC_DL_SIDE_1".
  EXPECT_EQ((*documents)[0].type(), std::optional<FileType>(FileType::kycDlSide_1));
  EXPECT_EQ((*documents)[1].status(), std::optional<KYCStatus>(KYCStatus::rejected));
  // createdAt is non-null, so it compares with plain text.
  EXPECT_EQ((*documents)[1].createdAt(), "2024-05-01T08:01:00.000Z");

  // Dropping a top-level non-null field of the user fails the answer, with a two-level path.
  expectMissing(FetchUserDetailsQueryQuery(), data, "/account/me/role", "account.me.role");
  expectMissing(FetchUserDetailsQueryQuery(), data, "/account/me/kyc/documents/1/createdAt",
                "account.me.kyc.documents[1].createdAt");
}

// ---- files ----

TEST_F(AccountOperationOverTheClient, UploadsOfTheUser) {
  // The third file's type is null, and "INSURANCE" on the second file is a value the enum does not
  // know.
  const json data = json::parse(R"({"files": {"__typename": "FilesQ", "list": [
    {"__typename": "File", "id": "f-1", "name": "dl-front.png", "type": "KYC_DL_SIDE_1"},
    {"__typename": "File", "id": "f-2", "name": "policy.pdf", "type": "INSURANCE"},
    {"__typename": "File", "id": "f-3", "name": "me.jpg", "type": null}]}})");
  // Without a filter: the nullable variable is not sent.
  const auto got = read(UserUploadsQueryQuery(), data);
  ASSERT_TRUE(got.has_value());
  // Here the body holds a variables object that is empty, unlike operations that declare no
  // variables.
  EXPECT_EQ(sentVariables(), json::object());

  const auto files = got->files()->list();
  ASSERT_TRUE(files.has_value());
  ASSERT_EQ(files->size(), 3u);
  EXPECT_EQ((*files)[0].name(), "dl-front.png");
  EXPECT_EQ((*files)[0].type(), std::optional<FileType>(FileType::kycDlSide_1));
  // The raw text survives even though the enum has no case for it.
  EXPECT_EQ((*files)[1].type()->rawValue(), "INSURANCE");
  EXPECT_TRUE((*files)[1].type()->isUnknown());
  EXPECT_FALSE((*files)[2].type().has_value());

  // The same operation built with a filter sends that filter under its own variable name.
  const UserUploadsQueryQuery filtered(FileWhereInput({.type = FileType::profile}));
  ASSERT_TRUE(read(filtered, data).has_value());
  // The enum case profile goes out as "PROFILE".
  EXPECT_EQ(sentVariables(), (json{{"fileInputVar", {{"type", "PROFILE"}}}}));
  // A missing field fails the filtered operation in the same way as the unfiltered one.
  expectMissing(filtered, data, "/files/list/1/name", "files.list[1].name");
}

// ---- invoices ----

const char* const kInvoices = R"({"vehicles": {"__typename": "VehiclesQ", "invoices": [
  {"__typename": "Invoice", "id": "inv-1", "createdAt": "2024-05-01T00:00:00.000Z", "number": "ZR/24/001",
   "status": "OVERDUE",
   "asset": {"__typename": "TxNode", "vehicle": {"__typename": "Vehicle", "vin": "MD9RENT01"}},
   "payee": {"__typename": "TxNode", "type": "COMPANY", "company": {"__typename": "Company", "name": "Zip Rentals",
      "phone": null, "apps": [{"__typename": "Application",
         "paymentDetails": {"__typename": "PaymentMeta", "address": "zip@upi"}}]}},
   "payer": null,
   "passbook": [
     {"__typename": "PassbookTx", "id": "ptx-1", "amount": 1200, "dueDate": "2024-05-10T00:00:00.000Z",
      "paymentDate": "2024-05-09T12:00:00.000Z", "clearanceDate": null, "remark": "first EMI", "status": "PAID",
      "type": "EMI", "invoice": {"__typename": "Invoice", "payee": {"__typename": "TxNode",
         "company": {"__typename": "Company", "apps": []}}},
      "createdAt": "2024-05-01T00:00:00.000Z"},
     {"__typename": "PassbookTx", "id": "ptx-2", "amount": 1200, "dueDate": "2024-06-10T00:00:00.000Z",
      "paymentDate": null, "clearanceDate": null, "remark": null, "status": "PENDING", "type": "EMI",
      "invoice": null, "createdAt": "2024-05-01T00:00:00.000Z"}]},
  null,
  {"__typename": "Invoice", "id": "inv-2", "createdAt": "2024-04-01T00:00:00.000Z", "number": null, "status": "PAID",
   "asset": null, "payee": null, "payer": {"__typename": "TxNode", "user": {"__typename": "User",
      "firstName": "Asha", "lastName": null, "phone": "+919800000001"}},
   "passbook": null}
]}})";

TEST_F(AccountOperationOverTheClient, InvoicesOfAVehicle) {
  // The answer comes from the shared constant kInvoices, whose second invoice is null.
  const json data = json::parse(kInvoices);
  // Only the vehicle is given. The operation's optional passbook filter stays unset.
  const FetchInvoicesForVehicleQueryQuery op(VehicleWhereUniqueInput({.vin = "MD9RENT01"}));
  const auto got = read(op, data);
  ASSERT_TRUE(got.has_value());
  // The passbook filter was left unset and is not sent.
  EXPECT_EQ(sentVariables(), (json{{"vehicleWhereUniqueInput", {{"vin", "MD9RENT01"}}}}));

  const auto invoices = got->vehicles()->invoices();
  ASSERT_TRUE(invoices.has_value());
  ASSERT_EQ(invoices->size(), 3u);
  // The null invoice keeps its place in the list, so the older invoice is at index 2.
  EXPECT_FALSE((*invoices)[1].has_value());
  const auto& first = *(*invoices)[0];
  EXPECT_EQ(first.number(), std::optional<std::string>("ZR/24/001"));
  // "OVERDUE" is outside the invoice status enum, so it reads as unknown.
  EXPECT_TRUE(first.status()->isUnknown());
  EXPECT_EQ(first.status()->rawValue(), "OVERDUE");
  EXPECT_EQ(first.asset()->vehicle()->vin(), "MD9RENT01");
  EXPECT_EQ(first.payee()->type(), std::optional<TxNodeType>(TxNodeType::company));
  // at(0) relies on the single app in the answer and would throw on an empty list.
  EXPECT_EQ(first.payee()->company()->apps()->at(0).paymentDetails()->address(), std::optional<std::string>("zip@upi"));
  EXPECT_FALSE(first.payer().has_value());
  const auto passbook = first.passbook();
  ASSERT_TRUE(passbook.has_value());
  ASSERT_EQ(passbook->size(), 2u);
  EXPECT_EQ((*passbook)[0].status(), std::optional<PassbookTxStatus>(PassbookTxStatus::paid));
  EXPECT_EQ((*passbook)[0].remark(), std::optional<std::string>("first EMI"));
  // The nested invoice's company carries an empty apps list, which reads as present and empty.
  EXPECT_TRUE((*passbook)[0].invoice()->payee()->company()->apps()->empty());
  EXPECT_FALSE((*passbook)[1].invoice().has_value());
  EXPECT_EQ((*passbook)[1].type(), std::optional<PassbookTxType>(PassbookTxType::emi));
  const auto& older = *(*invoices)[2];
  EXPECT_EQ(older.status(), std::optional<InvoiceStatus>(InvoiceStatus::paid));
  EXPECT_EQ(older.payer()->user()->phone(), std::optional<std::string>("+919800000001"));
  // A null list reads as an absent optional, not as an empty list.
  EXPECT_FALSE(older.passbook().has_value());

  // The path runs through two lists: the invoices and then the passbook of the first invoice.
  expectMissing(op, data, "/vehicles/invoices/0/passbook/1/createdAt", "vehicles.invoices[0].passbook[1].createdAt");
  expectMissing(op, data, "/vehicles/invoices/0/payee/company/name", "vehicles.invoices[0].payee.company.name");
}

// ---- passbook and payment information ----

TEST_F(AccountOperationOverTheClient, PaymentInformationOfAnInvoice) {
  // The payee's first app has null payment details, and the passbook entry's "REFUND_INITIATED" is
  // a status the enum does not know.
  const json data = json::parse(R"({"account": {"__typename": "AccountQ", "paymentInfo": {
    "__typename": "OutputPaymentInfo", "upi": "upi://pay?pa=zip@upi&am=1200",
    "invoice": {"__typename": "Invoice", "id": "inv-1", "number": "ZR/24/001", "status": "PENDING",
      "asset": {"__typename": "TxNode", "type": "VEHICLE", "company": null,
                "vehicle": {"__typename": "Vehicle", "vin": "MD9RENT01"}},
      "payee": {"__typename": "TxNode", "type": "COMPANY", "company": {"__typename": "Company", "name": "Zip Rentals",
         "phone": "+918000000001", "apps": [{"__typename": "Application", "paymentDetails": null},
                                            {"__typename": "Application",
                                             "paymentDetails": {"__typename": "PaymentMeta", "address": "zip@upi"}}]}},
      "payer": {"__typename": "TxNode", "user": {"__typename": "User", "firstName": "Asha", "lastName": "Rao",
         "phone": null}},
      "passbook": [{"__typename": "PassbookTx", "id": "ptx-2", "amount": 1200.0, "dueDate": "2024-06-10T00:00:00.000Z",
         "paymentDate": null, "clearanceDate": null, "remark": null, "status": "REFUND_INITIATED", "type": "ONETIME",
         "invoice": {"__typename": "Invoice", "payee": {"__typename": "TxNode", "company": {"__typename": "Company",
            "apps": [{"__typename": "Application", "paymentDetails": {"__typename": "PaymentMeta",
                                                                        "address": "zip@upi"}}]}}},
         "createdAt": "2024-05-01T00:00:00.000Z"}]}}}})");
  // Two inputs each map to their own variable. The second input is a passbook filter holding one
  // status.
  const FetchPassbookAndPaymentInfoQueryQuery op(InputUserPaymentInfo({.invoice = "inv-1", .package = "com.example.rides"}),
                                                 PassbookTxWhereInput({.status = PassbookTxStatus::pending}));
  const auto got = read(op, data);
  ASSERT_TRUE(got.has_value());
  // Each input appears under its own variable name, and the status goes out as "PENDING".
  EXPECT_EQ(sentVariables(), (json{{"inputUserPaymentInfo", {{"invoice", "inv-1"}, {"package", "com.example.rides"}}},
                                   {"passbookTxnWhereInput", {{"status", "PENDING"}}}}));

  const auto info = got->account()->paymentInfo();
  ASSERT_TRUE(info.has_value());
  EXPECT_EQ(info->upi(), std::optional<std::string>("upi://pay?pa=zip@upi&am=1200"));
  const auto invoice = info->invoice();
  ASSERT_TRUE(invoice.has_value());
  EXPECT_EQ(invoice->status(), std::optional<InvoiceStatus>(InvoiceStatus::pending));
  // The asset has a null company beside a present vehicle, and each reads independently.
  EXPECT_FALSE(invoice->asset()->company().has_value());
  EXPECT_EQ(invoice->asset()->vehicle()->vin(), "MD9RENT01");
  const auto apps = invoice->payee()->company()->apps();
  ASSERT_TRUE(apps.has_value());
  ASSERT_EQ(apps->size(), 2u);
  // The null payment details of the first app do not hide the second app's details.
  EXPECT_FALSE((*apps)[0].paymentDetails().has_value());
  EXPECT_EQ((*apps)[1].paymentDetails()->address(), std::optional<std::string>("zip@upi"));
  EXPECT_EQ(invoice->payer()->user()->lastName(), std::optional<std::string>("Rao"));
  const auto passbook = invoice->passbook();
  ASSERT_TRUE(passbook.has_value());
  ASSERT_EQ(passbook->size(), 1u);
  const auto& entry = (*passbook)[0];
  // The raw text is checked before isUnknown, and both describe the same value the enum lacks.
  EXPECT_EQ(entry.status()->rawValue(), "REFUND_INITIATED");
  EXPECT_TRUE(entry.status()->isUnknown());
  EXPECT_EQ(entry.type(), std::optional<PassbookTxType>(PassbookTxType::onetime));
  EXPECT_EQ(entry.invoice()->payee()->company()->apps()->at(0).paymentDetails()->address(),
            std::optional<std::string>("zip@upi"));

  // A vin missing under a nested asset fails the whole payment info with its full path.
  expectMissing(op, data, "/account/paymentInfo/invoice/asset/vehicle/vin", "account.paymentInfo.invoice.asset.vehicle.vin");
  expectMissing(op, data, "/account/paymentInfo/invoice/id", "account.paymentInfo.invoice.id");
}

// ---- KYC ----

TEST_F(AccountOperationOverTheClient, KycAssociationsOfTheUser) {
  // The second association has a null company and an empty documentStatus list. "RESUBMIT" on the
  // second document is a status the enum does not know.
  const json data = json::parse(R"({"account": {"__typename": "AccountQ", "me": {"__typename": "User", "kyc": {
    "__typename": "KYC", "associations": [
      {"__typename": "KYCAssociation", "id": "ka-1", "status": "APPROVED",
       "company": {"__typename": "Company", "id": "c-rent", "name": "Zip Rentals"},
       "documentStatus": [
         {"__typename": "KYCAssociationDocStatus", "status": "APPROVED",
          "document": {"__typename": "KYCDoc", "type": "KYC_DL_SIDE_1"}},
         {"__typename": "KYCAssociationDocStatus", "status": "RESUBMIT",
          "document": {"__typename": "KYCDoc", "type": "KYC_DL_SIDE_2"}}]},
      {"__typename": "KYCAssociation", "id": "ka-2", "status": "REQUIRED", "company": null, "documentStatus": []}]}}}})");
  // Like the user details operation, this one takes no arguments.
  const auto got = read(FetchAllKycAssociationsQueryQuery(), data);
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(sentVariables(), json("<none>"));

  // The chain goes through me() and kyc() without checks, since both are present in this answer.
  const auto associations = got->account()->me()->kyc()->associations();
  ASSERT_TRUE(associations.has_value());
  ASSERT_EQ(associations->size(), 2u);
  const auto& first = (*associations)[0];
  EXPECT_EQ(first.id(), "ka-1");
  EXPECT_EQ(first.company()->name(), "Zip Rentals");
  const auto documents = first.documentStatus();
  ASSERT_TRUE(documents.has_value());
  ASSERT_EQ(documents->size(), 2u);
  EXPECT_EQ((*documents)[0].document()->type(), std::optional<FileType>(FileType::kycDlSide_1));
  EXPECT_EQ((*documents)[1].status()->rawValue(), "RESUBMIT");
  EXPECT_TRUE((*documents)[1].status()->isUnknown());
  const auto& second = (*associations)[1];
  // "REQUIRED" is a known case, unlike "RESUBMIT" above.
  EXPECT_EQ(second.status(), std::optional<KYCStatus>(KYCStatus::required));
  EXPECT_FALSE(second.company().has_value());
  // An empty list reads as present, so it can be dereferenced and found empty.
  EXPECT_TRUE(second.documentStatus()->empty());

  // A field that is non-null inside the nullable company still fails the answer when missing.
  expectMissing(FetchAllKycAssociationsQueryQuery(), data, "/account/me/kyc/associations/0/company/name",
                "account.me.kyc.associations[0].company.name");
}

// ---- service requests ----

TEST_F(AccountOperationOverTheClient, ServiceRequestInFull) {
  // The ticket's status is a value the enum does not know. Its assignee is null, and its
  // logoBuffer is a list of text items.
  const json data = json::parse(R"({"support": {"__typename": "ServiceTicketQ", "get": {"__typename": "ServiceTicket",
    "number": "SR-1042", "title": "Brake squeal", "description": null, "status": "ON_HOLD",
    "createdAt": "2024-06-01T07:30:00.000Z",
    "owner": {"__typename": "Company", "name": "Zip Rentals"}, "assignee": null,
    "logoBuffer": ["iVBORw0KGgo=", "R0lGODlh"],
    "activities": [
      {"__typename": "TicketActivity", "comment": "Pads worn", "type": "COMMENT",
       "user": {"__typename": "User", "id": "u-9", "firstName": "Ravi", "lastName": null},
       "createdAt": "2024-06-01T08:00:00.000Z"},
      {"__typename": "TicketActivity", "comment": null, "type": "ESCALATION",
       "user": {"__typename": "User", "id": "u-1", "firstName": null, "lastName": null},
       "createdAt": "2024-06-02T08:00:00.000Z"}]}}})");
  // The operation takes the ticket id as a plain string.
  const FetchServiceRequestDetailsQueryQuery op("tkt-42");
  const auto got = read(op, data);
  ASSERT_TRUE(got.has_value());
  // The id goes out as a bare string under the variable name, not wrapped in an object.
  EXPECT_EQ(sentVariables(), (json{{"serviceTicketWhereUniqueInputVar", "tkt-42"}}));

  const auto ticket = got->support()->get();
  ASSERT_TRUE(ticket.has_value());
  EXPECT_EQ(ticket->number(), std::optional<std::string>("SR-1042"));
  EXPECT_EQ(ticket->title(), "Brake squeal");
  EXPECT_FALSE(ticket->description().has_value());
  // status() is non-null here, so it is read with a dot and not through an optional.
  EXPECT_TRUE(ticket->status().isUnknown());
  EXPECT_EQ(ticket->status().rawValue(), "ON_HOLD");
  EXPECT_EQ(ticket->owner()->name(), "Zip Rentals");
  EXPECT_FALSE(ticket->assignee().has_value());
  // The list is non-null and compares whole against a vector of strings.
  EXPECT_EQ(ticket->logoBuffer(), (std::vector<std::string>{"iVBORw0KGgo=", "R0lGODlh"}));
  const auto activities = ticket->activities();
  ASSERT_TRUE(activities.has_value());
  ASSERT_EQ(activities->size(), 2u);
  EXPECT_EQ((*activities)[0].type(), ActivityType(ActivityType::comment));
  // user() is non-null, so its fields are reached directly with a dot.
  EXPECT_EQ((*activities)[0].user().firstName(), std::optional<std::string>("Ravi"));
  EXPECT_EQ((*activities)[1].type().rawValue(), "ESCALATION");
  EXPECT_EQ((*activities)[1].user().id(), "u-1");

  // Removing a non-null object, and not only a scalar, fails with that object's path.
  expectMissing(op, data, "/support/get/activities/1/user", "support.get.activities[1].user");
  // A whole non-null list that is missing is reported by the list's own path.
  expectMissing(op, data, "/support/get/logoBuffer", "support.get.logoBuffer");
}

}  // namespace
}  // namespace mobrix::graphql
