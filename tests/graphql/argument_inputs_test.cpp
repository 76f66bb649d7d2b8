// The operation argument inputs and the vehicle, device and model selectors as the backend defines
// them: their keys, what is required, and the JSON object each one sends.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "mobrix/graphql/inputs/arguments/ControllerInput.hpp"
#include "mobrix/graphql/inputs/arguments/DownloadInput.hpp"
#include "mobrix/graphql/inputs/arguments/InputFenceData.hpp"
#include "mobrix/graphql/inputs/arguments/InputMarkPtx.hpp"
#include "mobrix/graphql/inputs/arguments/InputOtaStatus.hpp"
#include "mobrix/graphql/inputs/arguments/InputRegisterC2ULease.hpp"
#include "mobrix/graphql/inputs/arguments/InputRegisterGuest.hpp"
#include "mobrix/graphql/inputs/arguments/InputSMS.hpp"
#include "mobrix/graphql/inputs/arguments/InputSetPin.hpp"
#include "mobrix/graphql/inputs/arguments/InputUserPaymentInfo.hpp"
#include "mobrix/graphql/inputs/arguments/InputVerifyPin.hpp"
#include "mobrix/graphql/inputs/arguments/InputVertex.hpp"
#include "mobrix/graphql/inputs/arguments/OtaInput.hpp"
#include "mobrix/graphql/inputs/arguments/ServiceTicketCommentsInput.hpp"
#include "mobrix/graphql/inputs/arguments/ServiceTicketInput.hpp"
#include "mobrix/graphql/inputs/arguments/ServiceTicketWhereUniqueInput.hpp"
#include "mobrix/graphql/inputs/arguments/UploadInput.hpp"
#include "mobrix/graphql/inputs/arguments/VehicleLiveLogInput.hpp"
#include "mobrix/graphql/inputs/creates/DeviceWhereUniqueInput.hpp"
#include "mobrix/graphql/inputs/creates/ModelWhereUniqueInput.hpp"
#include "mobrix/graphql/inputs/creates/PriceInfoCreateInput.hpp"
#include "mobrix/graphql/inputs/creates/PriceInfoCreateOneInput.hpp"
#include "mobrix/graphql/inputs/filters/UserWhereInput.hpp"
#include "mobrix/graphql/inputs/filters/VehicleWhereUniqueInput.hpp"
#include "tests/support/graphql_input_support.hpp"

namespace mobrix::graphql {
namespace {

using json = nlohmann::json;

using testsupport::sent;

// Collects the names of every entry in the input's graphQLMap, whether or not the entry holds a
// value, and returns them sorted.
template <class T>
std::vector<std::string> keysOf(const T& input) {
  std::vector<std::string> keys;
  // Only the key is read, so entries without a value are counted here, unlike in the JSON that
  // sent() returns.
  for (const auto& [key, entry] : input.graphQLMap) keys.push_back(key);
  // Sorting means the comparison does not depend on the order in which the map yields its entries.
  std::sort(keys.begin(), keys.end());
  return keys;
}

// Takes the list by value and returns a sorted copy, so expected key lists can be written in any
// order and still compare equal to keysOf.
std::vector<std::string> sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

// Each input built with nothing but its required fields: every key of the type is in the map
// (optional ones without value), and the JSON object carries the required fields alone.
struct MinimalInput {
  // Type name shown by SCOPED_TRACE when a row fails.
  const char* name;
  std::vector<std::string> keys;  // every schema key of the type
  // Plain function pointer, filled from a captureless lambda, so rows for different input types
  // fit in one non-template array.
  std::vector<std::string> (*keysOfMinimal)();
  // Builds the input from default Args, which sets only its required fields, and returns what
  // sent() produces for it.
  json (*sentMinimal)();
  // JSON the minimal input must send; an empty object when the type has no required field.
  json expected;
};

// Fixes T inside two captureless lambdas, which convert to the function pointers of MinimalInput,
// so the table below can mix types.
template <class T>
MinimalInput minimal(const char* name, std::vector<std::string> keys, json expected) {
  // Each call constructs a fresh T from `typename T::Args{}`, so the two checks never share an
  // instance.
  return {name, std::move(keys), [] { return keysOf(T(typename T::Args{})); }, [] { return sent(T(typename T::Args{})); },
          std::move(expected)};
}

// Every type listed here has only optional fields, so default Args leave all of them without value
// and nothing is sent.
TEST(ArgumentInputs, InputsWithOnlyOptionalFieldsHoldEveryKeyAndSendAnEmptyObject) {
  const MinimalInput inputs[] = {
      minimal<InputUserPaymentInfo>("InputUserPaymentInfo", {"invoice", "package"}, json::object()),
      minimal<InputMarkPtx>("InputMarkPtx", {"remark", "status"}, json::object()),
      minimal<InputRegisterGuest>("InputRegisterGuest",
                                  {"application", "firstName", "lastName", "dob", "email", "phone", "gender",
                                   "latitude", "longitude"},
                                  json::object()),
      minimal<InputSMS>("InputSMS", {"message"}, json::object()),
      minimal<InputVertex>("InputVertex", {"latitude", "longitude"}, json::object()),
      minimal<InputVerifyPin>("InputVerifyPin", {"vin", "pin"}, json::object()),
      minimal<ServiceTicketCommentsInput>("ServiceTicketCommentsInput",
                                          {"title", "description", "tags", "vehicle", "comment", "logoBuffer"},
                                          json::object()),
      minimal<ServiceTicketWhereUniqueInput>("ServiceTicketWhereUniqueInput", {"id"}, json::object()),
      minimal<VehicleWhereUniqueInput>("VehicleWhereUniqueInput", {"vin", "id"}, json::object()),
      minimal<DeviceWhereUniqueInput>("DeviceWhereUniqueInput", {"id", "deviceId"}, json::object()),
      minimal<ModelWhereUniqueInput>("ModelWhereUniqueInput", {"id", "key"}, json::object()),
  };
  // Runs both checks for each row; a failure in one row does not stop the others.
  for (const MinimalInput& in : inputs) {
    SCOPED_TRACE(in.name);
    // Both sides are sorted, so the table's key order need not match the map's order.
    EXPECT_EQ(in.keysOfMinimal(), sorted(in.keys));
    // Keys without value are left out of the JSON, so each of these objects is empty.
    EXPECT_EQ(in.sentMinimal(), in.expected);
  }
}

// Required fields appear in the JSON even when empty, while optional fields left unset are
// omitted.
TEST(ArgumentInputs, RequiredFieldsAreAlwaysSent) {
  // Empty strings are values like any other.
  const ControllerInput controller({.clientId = "", .version = "", .tag = ""});
  // The map holds exactly the three schema keys and no others.
  EXPECT_EQ(keysOf(controller), sorted({"clientId", "version", "tag"}));
  EXPECT_EQ(sent(controller), (json{{"clientId", ""}, {"version", ""}, {"tag", ""}}));

  const DownloadInput download(DownloadInput::Args{.name = "report.pdf"});
  EXPECT_EQ(sent(download), (json{{"name", "report.pdf"}}));

  const OtaInput ota(OtaInput::Args{.version = "1.0.7"});
  EXPECT_EQ(sent(ota), (json{{"version", "1.0.7"}}));

  const InputOtaStatus otaStatus({.version = "1.0.7"});
  EXPECT_EQ(keysOf(otaStatus), sorted({"version", "status"}));
  EXPECT_EQ(sent(otaStatus), (json{{"version", "1.0.7"}}));
  // Setting status to nullptr differs from leaving it unset: the key is sent with JSON null.
  const InputOtaStatus otaStatusNull({.version = "1.0.7", .status = nullptr});
  EXPECT_EQ(sent(otaStatusNull), (json{{"version", "1.0.7"}, {"status", nullptr}}));
  // Enum cases are sent as upper-case, underscore-separated strings, here updateRequired becoming
  // "UPDATE_REQUIRED".
  const InputOtaStatus otaStatusSet({.version = "1.0.7", .status = DeviceUpdateStatus::updateRequired});
  EXPECT_EQ(sent(otaStatusSet), (json{{"version", "1.0.7"}, {"status", "UPDATE_REQUIRED"}}));

  const ServiceTicketInput ticket({.title = "Brake noise"});
  EXPECT_EQ(keysOf(ticket), sorted({"title", "description", "tags", "vehicle", "logoBuffer"}));
  EXPECT_EQ(sent(ticket), (json{{"title", "Brake noise"}}));

  const UploadInput upload({.fileData = "aGVsbG8=", .uploadType = FileType::serviceTicketImg});
  EXPECT_EQ(keysOf(upload), sorted({"associatedId", "fileData", "tag", "uploadType"}));
  EXPECT_EQ(sent(upload), (json{{"fileData", "aGVsbG8="}, {"uploadType", "SERVICE_TICKET_IMG"}}));
  // unknown_ carries a raw case name that is sent verbatim, so values not in the enum still
  // round-trip.
  const UploadInput uploadUnknown({.fileData = "x", .uploadType = FileType::unknown_("INVOICE_SCAN")});
  EXPECT_EQ(sent(uploadUnknown), (json{{"fileData", "x"}, {"uploadType", "INVOICE_SCAN"}}));

  // Only type is required; the five optional keys stay in the map without value.
  const InputFenceData fence({.type = FenceType::radial});
  EXPECT_EQ(keysOf(fence), sorted({"name", "type", "vertices", "centre", "radius", "status"}));
  EXPECT_EQ(sent(fence), (json{{"type", "RADIAL"}}));
}

TEST(ArgumentInputs, PinInputs) {
  const InputSetPin change({.vin = "VIN1", .pin = "4321"});
  EXPECT_EQ(keysOf(change), sorted({"phone", "vin", "pin", "previousPin"}));
  EXPECT_EQ(sent(change), (json{{"vin", "VIN1"}, {"pin", "4321"}}));

  // The framework's change: the phone as explicit null when the caller has none.
  const InputSetPin full(nullptr, "VIN1", "", Field<std::string>("1234"));
  EXPECT_EQ(sent(full), (json{{"phone", nullptr}, {"vin", "VIN1"}, {"pin", ""}, {"previousPin", "1234"}}));
  // The accessors return the stored values, and phone() reports an explicit null through isNull().
  EXPECT_EQ(full.vin(), "VIN1");
  EXPECT_TRUE(full.phone().isNull());

  // Both fields set to nullptr are sent as JSON nulls instead of being dropped.
  const InputVerifyPin nulls({.vin = nullptr, .pin = nullptr});
  EXPECT_EQ(sent(nulls), (json{{"vin", nullptr}, {"pin", nullptr}}));
  const InputVerifyPin check({.vin = "VIN1", .pin = "0000"});
  EXPECT_EQ(sent(check), (json{{"vin", "VIN1"}, {"pin", "0000"}}));
}

// The map must hold all 52 schema keys even when only the required ones are set.
TEST(ArgumentInputs, VehicleLogRecordHasItsFiftyTwoKeys) {
  const std::vector<std::string> keys = {
      "vin", "riderId", "type", "tripId", "timestamp", "manufacturerId", "firmware", "timestampVerified",
      "bmsSpeed", "batteryCurrent", "batteryDte", "batterySoc", "batteryVoltage", "controllerTemperature",
      "elevation", "headlight", "heading", "gpsAccuracy", "gpsSpeed", "latitude", "longitude", "leftIndicator",
      "mode", "odometer", "rightIndicator", "speed", "throttle", "wheelRpm", "xAcc", "yAcc", "zAcc",
      "antiTheftStatus", "brakeStatus", "chargingStatus", "controllerStatus", "hillAssistStatus", "motorStatus",
      "overCurrentStatus", "overloadStatus", "parkingStatus", "regenBrakingStatus", "reverseStatus",
      "softLockStatus", "throttleStatus", "speedLimit", "pickupControlLimit", "brakeRegenLimit",
      "zeroThrottleRegenLimit", "currentLimit", "eabsStatus", "overVoltageLimit", "underVoltageLimit"};
  // Stops the test if the literal list itself is miscounted, so the later comparisons are not
  // checked against a wrong list.
  ASSERT_EQ(keys.size(), 52u);

  const VehicleLiveLogInput record({.vin = "VIN1", .type = VehicleLogType::live, .tripId = "T9"});
  // All 52 keys are present although only three have values; the JSON below carries just those
  // three.
  EXPECT_EQ(record.graphQLMap.size(), 52u);
  EXPECT_EQ(keysOf(record), sorted(keys));
  EXPECT_EQ(sent(record), (json{{"vin", "VIN1"}, {"type", "LIVE"}, {"tripId", "T9"}}));

  // Zero and false are values; "mode" is the one integer; "timestamp" is text.
  const VehicleLiveLogInput values({.vin = "VIN1",
                                    .type = VehicleLogType::offline,
                                    .tripId = "T9",
                                    .timestamp = "2024-05-01T10:00:00.000Z",
                                    .headlight = false,
                                    .mode = std::int64_t{2},
                                    .odometer = nullptr,
                                    .speed = 0.0,
                                    .eabsStatus = true,
                                    .underVoltageLimit = 41.5});
  // false and 0.0 appear as values here: only unset fields are omitted, and odometer's nullptr is
  // sent as null.
  const json expected = {{"vin", "VIN1"},       {"type", "OFFLINE"}, {"tripId", "T9"},
                         {"timestamp", "2024-05-01T10:00:00.000Z"}, {"headlight", false},
                         {"mode", 2},           {"odometer", nullptr}, {"speed", 0.0},
                         {"eabsStatus", true},  {"underVoltageLimit", 41.5}};
  const json got = sent(values);
  EXPECT_EQ(got, expected);
  // nlohmann::json compares integer and floating numbers by value, so the equality above would
  // also pass with 2.0; these lines check the number kind itself.
  EXPECT_TRUE(got.at("mode").is_number_integer());
  EXPECT_TRUE(got.at("speed").is_number_float());
}

TEST(ArgumentInputs, FenceWithVerticesNullElementsAndExplicitNulls) {
  // A nullopt element in vertices stays in place as null, and a vertex with only latitude sends
  // only that key.
  const InputFenceData polygon({.name = "depot",
                                .type = FenceType::polygon,
                                .vertices = std::vector<std::optional<InputVertex>>{
                                    InputVertex({.latitude = 12.5, .longitude = 77.25}), std::nullopt,
                                    InputVertex({.latitude = 12.75})},
                                .radius = nullptr,
                                .status = FenceStatus::active});
  const json expected = {{"name", "depot"},
                         {"type", "POLYGON"},
                         {"vertices", json::array({json{{"latitude", 12.5}, {"longitude", 77.25}}, nullptr,
                                                   json{{"latitude", 12.75}}})},
                         {"radius", nullptr},
                         {"status", "ACTIVE"}};
  // Nested inputs are sent as nested objects, and radius set to nullptr is sent as null.
  EXPECT_EQ(sent(polygon), expected);

  // Not const, because the setters below change it after construction.
  InputFenceData radial({.type = FenceType::radial, .centre = InputVertex({.latitude = 1.0, .longitude = 2.0}),
                         .radius = 150.0});
  EXPECT_EQ(sent(radial),
            (json{{"type", "RADIAL"}, {"centre", {{"latitude", 1.0}, {"longitude", 2.0}}}, {"radius", 150.0}}));
  // A setter accepts unknown_ cases too; "CIRCLE" is sent as given.
  radial.setType(FenceType::unknown_("CIRCLE"));
  // Assigning an empty Field clears radius, so the key drops out of the JSON instead of being sent
  // as null.
  radial.setRadius(Field<double>());
  EXPECT_EQ(sent(radial), (json{{"type", "CIRCLE"}, {"centre", {{"latitude", 1.0}, {"longitude", 2.0}}}}));
}

// List fields keep null elements at their positions, and an empty list is sent as an empty array
// instead of being omitted.
TEST(ArgumentInputs, ServiceTicketListsKeepNullElements) {
  const ServiceTicketInput ticket(
      {.title = "Flat tyre",
       .tags = std::vector<std::optional<std::string>>{std::string("urgent"), std::nullopt, std::string("tyre")},
       .logoBuffer = std::vector<std::optional<std::string>>{}});
  EXPECT_EQ(sent(ticket), (json{{"title", "Flat tyre"},
                                {"tags", json::array({"urgent", nullptr, "tyre"})},
                                {"logoBuffer", json::array()}}));

  // Only vehicle and comment are given, so the other four keys stay out of the JSON.
  const ServiceTicketCommentsInput comment({.vehicle = nullptr, .comment = "Fixed"});
  EXPECT_EQ(sent(comment), (json{{"vehicle", nullptr}, {"comment", "Fixed"}}));
}

TEST(ArgumentInputs, GuestPaymentAndPassbookInputs) {
  // latitude 0.0 is a value and is sent; gender uses the same upper-case naming as other enums.
  const InputRegisterGuest guest({.firstName = "Asha", .gender = genderType::female, .latitude = 0.0});
  EXPECT_EQ(sent(guest), (json{{"firstName", "Asha"}, {"gender", "FEMALE"}, {"latitude", 0.0}}));

  const InputUserPaymentInfo info({.invoice = "INV-1", .package = nullptr});
  EXPECT_EQ(sent(info), (json{{"invoice", "INV-1"}, {"package", nullptr}}));

  const InputMarkPtx mark({.remark = "cash", .status = PassbookTxStatus::paid});
  EXPECT_EQ(sent(mark), (json{{"remark", "cash"}, {"status", "PAID"}}));
  // Only status is given; the unknown case name "REFUNDED" is sent as written.
  const InputMarkPtx markUnknown({.status = PassbookTxStatus::unknown_("REFUNDED")});
  EXPECT_EQ(sent(markUnknown), (json{{"status", "REFUNDED"}}));

  const InputSMS sms({.message = "Help"});
  EXPECT_EQ(sent(sms), (json{{"message", "Help"}}));
}

TEST(ArgumentInputs, SelectorsSendOnlyWhatIsGiven) {
  // The framework's vehicle fetch: vin only; the reconnect without a stored VIN sends vin as null.
  EXPECT_EQ(sent(VehicleWhereUniqueInput({.vin = "MD9ABC"})), (json{{"vin", "MD9ABC"}}));
  EXPECT_EQ(sent(VehicleWhereUniqueInput({.vin = nullptr})), (json{{"vin", nullptr}}));
  // Both selector keys may be set at once; each given one is sent.
  EXPECT_EQ(sent(VehicleWhereUniqueInput({.vin = "V", .id = "42"})), (json{{"vin", "V"}, {"id", "42"}}));
  // Positional order of the initialiser: vin, then id.
  EXPECT_EQ(sent(VehicleWhereUniqueInput(Field<std::string>("V"), Field<std::string>("42"))),
            (json{{"vin", "V"}, {"id", "42"}}));

  // Setting only deviceId leaves id out of the JSON.
  EXPECT_EQ(sent(DeviceWhereUniqueInput({.deviceId = "8612345"})), (json{{"deviceId", "8612345"}}));
  EXPECT_EQ(sent(DeviceWhereUniqueInput({.id = nullptr})), (json{{"id", nullptr}}));
  // Positional order: id, then deviceId.
  EXPECT_EQ(sent(DeviceWhereUniqueInput(Field<std::string>("1"), Field<std::string>("2"))),
            (json{{"id", "1"}, {"deviceId", "2"}}));

  // Each selector sends the single key it was given and nothing else.
  EXPECT_EQ(sent(ModelWhereUniqueInput({.key = "zx-100"})), (json{{"key", "zx-100"}}));
  EXPECT_EQ(sent(ServiceTicketWhereUniqueInput({.id = "T-1"})), (json{{"id", "T-1"}}));

  VehicleWhereUniqueInput selector({.vin = "V", .id = "42"});
  // An empty Field clears id but keeps its entry in the map.
  selector.setId(Field<std::string>());
  EXPECT_EQ(selector.graphQLMap.size(), 2u);  // the key stays, without value
  EXPECT_EQ(sent(selector), (json{{"vin", "V"}}));
  // nullptr turns the cleared id into an explicit null, so the key reappears in the JSON.
  selector.setId(nullptr);
  EXPECT_EQ(sent(selector), (json{{"vin", "V"}, {"id", nullptr}}));
}

}  // namespace
// The lease registration argument: every key optional, the user chosen by a where-filter and the price
// info created or connected in the same request.
TEST(ArgumentInputs, LeaseRegistrationSendsOnlyWhatIsGiven) {
  // Compared without sorting, so the order of this list matters, unlike the keysOf checks above.
  EXPECT_EQ(testsupport::inputKeys<InputRegisterC2ULease>(),
            (std::vector<std::string_view>{"amount", "user", "vehicle", "startTime", "endTime", "status", "type",
                                           "amountPaid", "remarks", "priceInfo", "stage"}));
  // Constructed without Args, every one of the eleven keys is unset and the object is empty.
  EXPECT_EQ(sent(InputRegisterC2ULease()), json::object());
  // json::parse builds the expected object; key order in the text does not affect the comparison
  // because it is made between JSON objects.
  EXPECT_EQ(sent(InputRegisterC2ULease({.remarks = nullptr, .stage = Stage::prod})),
            json::parse(R"({"remarks": null, "stage": "PROD"})"));

  // The user, vehicle and priceInfo fields take other input types, which are sent as nested
  // objects holding only their given keys.
  const InputRegisterC2ULease lease({.amount = 499.5,
                                     .user = UserWhereInput({.id = "u-3"}),
                                     .vehicle = VehicleWhereUniqueInput({.vin = "VIN-8"}),
                                     .status = LeaseStatus::pendingPayment,
                                     .type = LeaseType::unknown_("WEEKLY"),
                                     .priceInfo = PriceInfoCreateOneInput(
                                         {.create = PriceInfoCreateInput({.name = "day", .baseAmount = 99.0})})});
  // Keys left unset (startTime, endTime, amountPaid, remarks, stage) do not appear, while the
  // unknown lease type "WEEKLY" is sent verbatim.
  EXPECT_EQ(sent(lease), json::parse(R"({"amount": 499.5, "user": {"id": "u-3"}, "vehicle": {"vin": "VIN-8"},
                                         "status": "PENDING_PAYMENT", "type": "WEEKLY",
                                         "priceInfo": {"create": {"name": "day", "baseAmount": 99.0}}})"));
}

}  // namespace mobrix::graphql
