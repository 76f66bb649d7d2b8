// The vehicle-side operations as the backend defines them: the variables each one sends, the
// fields its answers must carry (non-null) and may leave out, and the names and possible types of
// its result types.
#include <cstddef>
#include <cstdint>
#include <functional>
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

#include "mobrix/graphql/operations/DownloadControllerMetadataQueryQuery.hpp"
#include "mobrix/graphql/operations/DownloadOtaQueryQuery.hpp"
#include "mobrix/graphql/operations/FetchBatteryRegressionDataByVinQueryQuery.hpp"
#include "mobrix/graphql/operations/FetchDeviceQueryQuery.hpp"
#include "mobrix/graphql/operations/FetchGeoFenceQueryQuery.hpp"
#include "mobrix/graphql/operations/FetchModelImageQueryQuery.hpp"
#include "mobrix/graphql/operations/FetchVehicleQueryQuery.hpp"
#include "mobrix/graphql/operations/MarkOtaStatusMutationMutation.hpp"
#include "mobrix/graphql/operations/RemoveGeoFenceMutationMutation.hpp"
#include "mobrix/graphql/operations/SendEmergencySmsMutationMutation.hpp"
#include "mobrix/graphql/operations/SetGeoFenceMutationMutation.hpp"
#include "mobrix/graphql/operations/SetPinMutationMutation.hpp"
#include "mobrix/graphql/operations/UploadVehicleLogMutationMutation.hpp"
#include "mobrix/graphql/operations/VerifyPinQueryQuery.hpp"
#include "tests/graphql/operation_test_support.hpp"

namespace mobrix::graphql {
namespace {

using json = nlohmann::json;
using testsupport::dataWithoutRoot;
using testsupport::variablesOf;

// ---- variables ----

TEST(VehicleOperationVariables, NullableVariableLeftEmptyIsNotSent) {
  // A default-constructed verify query leaves its one variable, which the backend lets be null,
  // without a value.
  const VerifyPinQueryQuery verify;
  // The map is present and keyed by the document's variable name even when nothing was set, so the
  // entry exists but holds no value.
  const std::optional<InputMap> map = verify.variables();
  ASSERT_TRUE(map.has_value());
  ASSERT_EQ(map->size(), 1u);
  ASSERT_TRUE(map->contains("inputVerifyPinVar"));
  // The entry exists yet reports no value; this is what lets the JSON below drop it instead of
  // sending null.
  EXPECT_FALSE(map->at("inputVerifyPinVar").hasValue());
  // The JSON that variablesOf builds from the map leaves out entries without a value, so one empty
  // entry gives an empty object rather than {"inputVerifyPinVar": null}.
  EXPECT_EQ(variablesOf(verify), json::object());

  // These operations, built without arguments, likewise send an empty object: whatever variables
  // they declare are nullable and left unset.
  EXPECT_EQ(variablesOf(FetchBatteryRegressionDataByVinQueryQuery()), json::object());
  EXPECT_EQ(variablesOf(SendEmergencySmsMutationMutation()), json::object());
  EXPECT_EQ(variablesOf(DownloadControllerMetadataQueryQuery()), json::object());
  EXPECT_EQ(variablesOf(DownloadOtaQueryQuery()), json::object());
}

TEST(VehicleOperationVariables, EachOperationSendsItsVariablesUnderTheirNames) {
  // One row per case: a label for the failure trace, the JSON the operation actually produced, and
  // the JSON the backend expects.
  struct Row {
    const char* name;
    json got;
    json expected;
  };
  // Shared by several rows below; the same input type goes out under different variable names
  // ("vehicleWhereInputVar", "vehicleWhereUniqueInput", "where"), so each row checks the key as
  // well as the value.
  const VehicleWhereUniqueInput byVin({.vin = "MD9ABC"});
  // The enum case live is written as "LIVE" and the Double speed stays 12.5, as the upload row
  // expects.
  const VehicleLiveLogInput record({.vin = "MD9ABC", .type = VehicleLogType::live, .tripId = "T1", .speed = 12.5});
  // An explicit nullptr, as for the setPin phone or the null vin, is sent as a JSON null, while a
  // field never given is left out; for example {.vin = nullptr} gives {"vin": null} but Args{}
  // gives {}.
  const Row rows[] = {
      {"verifyPinQuery", variablesOf(VerifyPinQueryQuery(InputVerifyPin({.vin = "MD9ABC", .pin = "1234"}))),
       json{{"inputVerifyPinVar", {{"vin", "MD9ABC"}, {"pin", "1234"}}}}},
      {"setPinMutation",
       variablesOf(SetPinMutationMutation(InputSetPin(nullptr, "MD9ABC", "5678", Field<std::string>("1234")))),
       json{{"inputSetPin", {{"phone", nullptr}, {"vin", "MD9ABC"}, {"pin", "5678"}, {"previousPin", "1234"}}}}},
      {"fetchDeviceQuery", variablesOf(FetchDeviceQueryQuery(DeviceWhereUniqueInput({.deviceId = "861234"}))),
       json{{"deviceWhereUniqueInputVar", {{"deviceId", "861234"}}}}},
      {"fetchVehicleQuery", variablesOf(FetchVehicleQueryQuery(byVin)),
       json{{"vehicleWhereInputVar", {{"vin", "MD9ABC"}}}}},
      // A required variable is sent even when its input holds nothing.
      {"fetchVehicleQuery, empty selector", variablesOf(FetchVehicleQueryQuery(VehicleWhereUniqueInput(VehicleWhereUniqueInput::Args{}))),
       json{{"vehicleWhereInputVar", json::object()}}},
      {"fetchVehicleQuery, vin null", variablesOf(FetchVehicleQueryQuery(VehicleWhereUniqueInput({.vin = nullptr}))),
       json{{"vehicleWhereInputVar", {{"vin", nullptr}}}}},
      {"fetchBatteryRegressionDataByVinQuery", variablesOf(FetchBatteryRegressionDataByVinQueryQuery(byVin)),
       json{{"vehicleWhereUniqueInput", {{"vin", "MD9ABC"}}}}},
      {"fetchModelImageQuery", variablesOf(FetchModelImageQueryQuery(ModelWhereUniqueInput({.key = "zx-100"}))),
       json{{"modelWhereUniqueInput", {{"key", "zx-100"}}}}},
      {"sendEmergencySMSMutation", variablesOf(SendEmergencySmsMutationMutation(InputSMS({.message = "Help"}))),
       json{{"inputSMSVar", {{"message", "Help"}}}}},
      // A missing element of the log list is sent as null in its place; no tag, no "tag".
      {"uploadVehicleLogMutation", variablesOf(UploadVehicleLogMutationMutation({record, std::nullopt})),
       json{{"data", json::array({json{{"vin", "MD9ABC"}, {"type", "LIVE"}, {"tripId", "T1"}, {"speed", 12.5}},
                                  nullptr})}}},
      {"uploadVehicleLogMutation, empty list with tag", variablesOf(UploadVehicleLogMutationMutation({}, "batch-7")),
       json{{"data", json::array()}, {"tag", "batch-7"}}},
      {"downloadControllerMetadataQuery",
       variablesOf(DownloadControllerMetadataQueryQuery(ControllerInput({.clientId = "c", .version = "v", .tag = "t"}))),
       json{{"controllerInputVar", {{"clientId", "c"}, {"version", "v"}, {"tag", "t"}}}}},
      {"downloadOTAQuery", variablesOf(DownloadOtaQueryQuery(OtaInput(OtaInput::Args{.version = "2.1"}))),
       json{{"otaInputVar", {{"version", "2.1"}}}}},
      {"markOTAStatusMutation",
       variablesOf(MarkOtaStatusMutationMutation(InputOtaStatus({.version = "2.1"}), DeviceWhereUniqueInput({.id = "d1"}))),
       json{{"inputOtaStatusVar", {{"version", "2.1"}}}, {"deviceWhereUniqueInputVar", {{"id", "d1"}}}}},
      {"fetchGeoFenceQuery", variablesOf(FetchGeoFenceQueryQuery(byVin)), json{{"where", {{"vin", "MD9ABC"}}}}},
      {"setGeoFenceMutation",
       variablesOf(SetGeoFenceMutationMutation(byVin, InputFenceData({.type = FenceType::polygon}))),
       json{{"where", {{"vin", "MD9ABC"}}}, {"data", {{"type", "POLYGON"}}}}},
      {"removeGeoFenceMutation", variablesOf(RemoveGeoFenceMutationMutation(byVin)),
       json{{"vehicleWhereUniqueInput", {{"vin", "MD9ABC"}}}}},
  };
  // EXPECT rather than ASSERT, so every row is compared even after one fails.
  for (const Row& row : rows) {
    // Puts the row's label into any failure message, since the rows share one loop.
    SCOPED_TRACE(row.name);
    EXPECT_EQ(row.got, row.expected);
  }
}

// variables() reads the operation's public properties at the moment it is called, so changes made
// after construction are what gets sent.
TEST(VehicleOperationVariables, VariablesFollowThePropertiesUntilSent) {
  // Starts with deviceId "86"; the assignment below replaces the whole selector, so deviceId is
  // not sent.
  MarkOtaStatusMutationMutation mark(InputOtaStatus({.version = "1"}), DeviceWhereUniqueInput({.deviceId = "86"}));
  // A setter on the stored input adds status after construction; it is sent as "UPDATED" next to
  // the original version "1".
  mark.inputOtaStatusVar.setStatus(DeviceUpdateStatus::updated);
  // Assigning a new input replaces the old one entirely: only {"id": "d9"} remains, nothing of
  // deviceId "86".
  mark.deviceWhereUniqueInputVar = DeviceWhereUniqueInput({.id = "d9"});
  const std::optional<InputMap> map = mark.variables();
  ASSERT_TRUE(map.has_value());
  // Both declared variables are present, one per property.
  EXPECT_EQ(map->size(), 2u);
  EXPECT_EQ(variablesOf(mark), (json{{"inputOtaStatusVar", {{"version", "1"}, {"status", "UPDATED"}}},
                                     {"deviceWhereUniqueInputVar", {{"id", "d9"}}}}));

  // Worked trace: where starts as {"id": "v1"} and data as {"type": "RADIAL"}.
  SetGeoFenceMutationMutation set(VehicleWhereUniqueInput({.id = "v1"}), InputFenceData({.type = FenceType::radial}));
  // Adds radius, so data becomes {"type": "RADIAL", "radius": 50.0}.
  set.data.setRadius(50.0);
  // Setting an empty Field removes id from the output altogether, not as null: where becomes {}
  // and then {"vin": "V"} after the next line.
  set.where.setId(Field<std::string>());
  set.where.setVin("V");
  EXPECT_EQ(variablesOf(set), (json{{"where", {{"vin", "V"}}}, {"data", {{"type", "RADIAL"}, {"radius", 50.0}}}}));

  // Not const, because the variable is assigned after construction.
  VerifyPinQueryQuery verify;
  // Once assigned, the variable that was left out in the first test is now sent with both fields.
  verify.inputVerifyPinVar = InputVerifyPin({.vin = "V", .pin = "0000"});
  EXPECT_EQ(variablesOf(verify), (json{{"inputVerifyPinVar", {{"vin", "V"}, {"pin", "0000"}}}}));
}

// ---- Data and its memberwise initialiser ----

TEST(VehicleOperationResults, DataMemberwiseWritesQueryOrMutationAndTheRootField) {
  // Same shape as the variables table: label, produced JSON, expected JSON.
  struct Row {
    const char* name;
    json got;
    json expected;
  };
  // Each expected map carries the operation kind ("Query" or "Mutation") as __typename and the
  // operation's one root field as null, since no root value is given.
  const Row rows[] = {
      {"verifyPinQuery", dataWithoutRoot<VerifyPinQueryQuery>(), json{{"__typename", "Query"}, {"vehicles", nullptr}}},
      {"setPinMutation", dataWithoutRoot<SetPinMutationMutation>(), json{{"__typename", "Mutation"}, {"device", nullptr}}},
      {"fetchDeviceQuery", dataWithoutRoot<FetchDeviceQueryQuery>(), json{{"__typename", "Query"}, {"device", nullptr}}},
      {"fetchBatteryRegressionDataByVinQuery", dataWithoutRoot<FetchBatteryRegressionDataByVinQueryQuery>(),
       json{{"__typename", "Query"}, {"vehicles", nullptr}}},
      {"fetchModelImageQuery", dataWithoutRoot<FetchModelImageQueryQuery>(),
       json{{"__typename", "Query"}, {"models", nullptr}}},
      {"uploadVehicleLogMutation", dataWithoutRoot<UploadVehicleLogMutationMutation>(),
       json{{"__typename", "Mutation"}, {"track", nullptr}}},
      {"sendEmergencySMSMutation", dataWithoutRoot<SendEmergencySmsMutationMutation>(),
       json{{"__typename", "Mutation"}, {"vehicles", nullptr}}},
      {"fetchVehicleQuery", dataWithoutRoot<FetchVehicleQueryQuery>(), json{{"__typename", "Query"}, {"vehicles", nullptr}}},
      {"downloadControllerMetadataQuery", dataWithoutRoot<DownloadControllerMetadataQueryQuery>(),
       json{{"__typename", "Query"}, {"metadata", nullptr}}},
      {"downloadOTAQuery", dataWithoutRoot<DownloadOtaQueryQuery>(), json{{"__typename", "Query"}, {"metadata", nullptr}}},
      {"markOTAStatusMutation", dataWithoutRoot<MarkOtaStatusMutationMutation>(),
       json{{"__typename", "Mutation"}, {"device", nullptr}}},
      {"fetchGeoFenceQuery", dataWithoutRoot<FetchGeoFenceQueryQuery>(), json{{"__typename", "Query"}, {"vehicles", nullptr}}},
      {"setGeoFenceMutation", dataWithoutRoot<SetGeoFenceMutationMutation>(),
       json{{"__typename", "Mutation"}, {"vehicles", nullptr}}},
      {"removeGeoFenceMutation", dataWithoutRoot<RemoveGeoFenceMutationMutation>(),
       json{{"__typename", "Mutation"}, {"vehicles", nullptr}}},
  };
  // EXPECT inside the trace scope, so every operation is checked and each failure names its row.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(row.got, row.expected);
  }
}

// ---- result type names and possible types ----

// Names made singular from the field names, nested where their field is selected.
using OtaMetadatum = DownloadOtaQueryQuery::Data::Metadatum;
using ControllerMetadatum = DownloadControllerMetadataQueryQuery::Data::Metadatum;
using FenceVertex = FetchGeoFenceQueryQuery::Data::Vehicle::GetFence::Vertex;
using FenceCentre = FetchGeoFenceQueryQuery::Data::Vehicle::GetFence::Centre;
using SetFenceVehicle = SetGeoFenceMutationMutation::Data::Vehicle::SetFence::Vehicle;
using DeviceVehicle = FetchDeviceQueryQuery::Data::Device::Get::Vehicle;
using DeviceInvoice = DeviceVehicle::Invoice;
using VehicleGet = FetchVehicleQueryQuery::Data::Vehicle::Get;
using InnerVehicle = VehicleGet::Device::Vehicle;
using PinVehicle = SetPinMutationMutation::Data::Device::SetPin::Device::Vehicle;

// Both metadata results have the schema type MetadataQ, yet each operation nests its own type, so
// they are distinct C++ types.
static_assert(!std::is_same_v<OtaMetadatum, ControllerMetadatum>);
// Vertex and centre share the schema type "Vertex" but are separate nested types named after their
// fields.
static_assert(!std::is_same_v<FenceVertex, FenceCentre>);
// The vehicle's own config (VehicleConfig) and the inner model's config (ModelConfig) are
// different types, even though both are named Config.
static_assert(!std::is_same_v<VehicleGet::Config, InnerVehicle::Model::Config>);

// Non-null fields read as plain values, the others as optionals.
static_assert(std::is_same_v<decltype(std::declval<FetchDeviceQueryQuery::Data::Device::Get>().id()), std::string>);
// A non-null enum field reads as the plain enum type.
static_assert(std::is_same_v<decltype(std::declval<FetchDeviceQueryQuery::Data::Device::Get>().status()), DeviceStatus>);
// The same object's nullable enum reads as an optional of that enum.
static_assert(std::is_same_v<decltype(std::declval<FetchDeviceQueryQuery::Data::Device::Get>().type()),
                             std::optional<DeviceType>>);
static_assert(std::is_same_v<decltype(std::declval<FetchDeviceQueryQuery::Data::Device::Get>().key()),
                             std::optional<std::string>>);
// The same rule holds one level down, on the device's vehicle.
static_assert(std::is_same_v<decltype(std::declval<DeviceVehicle>().status()), VehicleStatus>);
static_assert(std::is_same_v<decltype(std::declval<DeviceVehicle>().rentalStatus()), std::optional<RentalStatus>>);
// A non-null date field reads as a plain string.
static_assert(std::is_same_v<decltype(std::declval<DeviceInvoice>().createdAt()), std::string>);
static_assert(std::is_same_v<decltype(std::declval<DeviceInvoice>().number()), std::optional<std::string>>);
// A nullable list of objects reads as an optional vector of the nested type.
static_assert(std::is_same_v<decltype(std::declval<DeviceInvoice>().passbook()),
                             std::optional<std::vector<DeviceInvoice::Passbook>>>);
// The payee's company name is non-null, two levels below the invoice.
static_assert(std::is_same_v<decltype(std::declval<DeviceInvoice::Payee::Company>().name()), std::string>);
static_assert(std::is_same_v<decltype(std::declval<DeviceVehicle::Distributor>().phone1()), std::optional<std::string>>);
// Reached through the fetch's inner vehicle; a nullable enum gives an optional.
static_assert(std::is_same_v<decltype(std::declval<InnerVehicle::Model::Config>().accessType()),
                             std::optional<ModelAccessType>>);
static_assert(std::is_same_v<decltype(std::declval<InnerVehicle::Model::Config>().eabsStatus()), std::optional<bool>>);
// A nullable Int reads as an optional 64-bit integer.
static_assert(std::is_same_v<decltype(std::declval<VehicleGet::Config>().childSpeedLock()), std::optional<std::int64_t>>);
static_assert(std::is_same_v<decltype(std::declval<FetchGeoFenceQueryQuery::Data::Vehicle::GetFence>().type()), FenceType>);
static_assert(std::is_same_v<decltype(std::declval<SetFenceVehicle>().vin()), std::string>);
// A nullable Float reads as an optional double.
static_assert(std::is_same_v<decltype(std::declval<PinVehicle::Metric>().odometer()), std::optional<double>>);
// The setPin result is a Vehicle, so its vin is non-null.
static_assert(std::is_same_v<decltype(std::declval<SetPinMutationMutation::Data::Device::SetPin>().vin()), std::string>);
static_assert(std::is_same_v<decltype(std::declval<MarkOtaStatusMutationMutation::Data::Device::MarkOtaStatus>().id()),
                             std::string>);
// The upload's error field is nullable, so it reads as an optional string.
static_assert(std::is_same_v<decltype(std::declval<UploadVehicleLogMutationMutation::Data::Track::Vehicle>().error()),
                             std::optional<std::string>>);

TEST(VehicleOperationResults, NestedTypesCarryTheSchemaTypeOfTheirSelection) {
  // Each row holds a pointer to a nested type's static possibleTypes and the one schema type name
  // that type should report.
  struct Row {
    const char* name;
    // A static function with no arguments, so a plain function pointer holds it.
    std::span<const std::string_view> (*possibleTypes)();
    std::string_view expected;
  };
  // Root Data reports the operation kind; each nested type reports the schema type of its field:
  // "Payee" is TxNode and "Centre" is Vertex, not names made from the field.
  const Row rows[] = {
      {"Data (query)", &FetchDeviceQueryQuery::Data::possibleTypes, "Query"},
      {"Data (mutation)", &SetPinMutationMutation::Data::possibleTypes, "Mutation"},
      {"verify Vehicle", &VerifyPinQueryQuery::Data::Vehicle::possibleTypes, "VehiclesQ"},
      {"SMS Vehicle", &SendEmergencySmsMutationMutation::Data::Vehicle::possibleTypes, "VehiclesM"},
      {"Track", &UploadVehicleLogMutationMutation::Data::Track::possibleTypes, "TrackM"},
      {"Track Vehicle", &UploadVehicleLogMutationMutation::Data::Track::Vehicle::possibleTypes, "TrackOutput"},
      {"OTA Metadatum", &OtaMetadatum::possibleTypes, "MetadataQ"},
      {"controller Metadatum", &ControllerMetadatum::possibleTypes, "MetadataQ"},
      {"Model", &FetchModelImageQueryQuery::Data::Model::possibleTypes, "ModelsQ"},
      {"Model Get", &FetchModelImageQueryQuery::Data::Model::Get::possibleTypes, "Model"},
      {"device Device", &FetchDeviceQueryQuery::Data::Device::possibleTypes, "DeviceQ"},
      {"setPin Device", &SetPinMutationMutation::Data::Device::possibleTypes, "DeviceM"},
      {"SetPin", &SetPinMutationMutation::Data::Device::SetPin::possibleTypes, "Vehicle"},
      {"MarkOtaStatus", &MarkOtaStatusMutationMutation::Data::Device::MarkOtaStatus::possibleTypes, "Device"},
      {"Get", &FetchDeviceQueryQuery::Data::Device::Get::possibleTypes, "Device"},
      {"Metric", &DeviceVehicle::Metric::possibleTypes, "VehicleMetrics"},
      {"Owner", &DeviceVehicle::Owner::possibleTypes, "User"},
      {"Oem", &DeviceVehicle::Oem::possibleTypes, "Company"},
      {"Distributor", &DeviceVehicle::Distributor::possibleTypes, "Company"},
      {"Invoice", &DeviceInvoice::possibleTypes, "Invoice"},
      {"Payee", &DeviceInvoice::Payee::possibleTypes, "TxNode"},
      {"Payee Company", &DeviceInvoice::Payee::Company::possibleTypes, "Company"},
      {"Passbook", &DeviceInvoice::Passbook::possibleTypes, "PassbookTx"},
      {"vehicle Config", &VehicleGet::Config::possibleTypes, "VehicleConfig"},
      {"model Config", &InnerVehicle::Model::Config::possibleTypes, "ModelConfig"},
      {"Warranty", &InnerVehicle::Warranty::possibleTypes, "Warranty"},
      {"fetch Vehicle", &FetchVehicleQueryQuery::Data::Vehicle::possibleTypes, "VehiclesQ"},
      {"device's Vehicle", &InnerVehicle::possibleTypes, "Vehicle"},
      {"GetFence", &FetchGeoFenceQueryQuery::Data::Vehicle::GetFence::possibleTypes, "Fence"},
      {"Vertex", &FenceVertex::possibleTypes, "Vertex"},
      {"Centre", &FenceCentre::possibleTypes, "Vertex"},
      {"set Vehicle (namespace)", &SetGeoFenceMutationMutation::Data::Vehicle::possibleTypes, "VehiclesM"},
      {"SetFence Vehicle", &SetFenceVehicle::possibleTypes, "Vehicle"},
      {"DeleteFence", &RemoveGeoFenceMutationMutation::Data::Vehicle::DeleteFence::possibleTypes, "Fence"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Called through the pointer; the span views names owned by the type.
    const auto types = row.possibleTypes();
    // Exactly one possible type per selection here. ASSERT stops the row before types[0] could
    // read past an empty span.
    ASSERT_EQ(types.size(), 1u);
    EXPECT_EQ(types[0], row.expected);
  }
}

TEST(VehicleOperationResults, NestedMemberwiseInitialisersWriteTheirPossibleType) {
  // The memberwise initialiser takes the values in selection order; nullopt becomes a JSON null,
  // not a missing key.
  const FenceVertex vertex(12.5, std::nullopt);
  // __typename is filled from the type's possible type without being passed in.
  EXPECT_EQ(vertex.resultMap(), (json{{"__typename", "Vertex"}, {"latitude", 12.5}, {"longitude", nullptr}}));
  // typename_() reads back the __typename the initialiser wrote.
  EXPECT_EQ(vertex.typename_(), "Vertex");
  // Centre writes the same "Vertex", so the schema type comes from the selection, not from the
  // field name.
  EXPECT_EQ(FenceCentre(std::nullopt, 2.0).typename_(), "Vertex");

  // A nullable String argument is passed as an optional.
  const OtaMetadatum metadatum(std::optional<std::string>("https://ota/2.1.bin"));
  EXPECT_EQ(metadatum.resultMap(), (json{{"__typename", "MetadataQ"}, {"ota", "https://ota/2.1.bin"}}));

  // The property is folded ("sendSms"); the map key stays as the document writes it.
  SendEmergencySmsMutationMutation::Data::Vehicle sms(std::optional<std::string>("queued"));
  // The map key keeps the document's spelling "sendSMS".
  EXPECT_EQ(sms.resultMap(), (json{{"__typename", "VehiclesM"}, {"sendSMS", "queued"}}));
  // The folded accessor reads the "sendSMS" key.
  EXPECT_EQ(sms.sendSms(), "queued");
  // Built from a JSON answer instead of the memberwise initialiser; the folded accessor still
  // finds the value under "sendSMS".
  const SendEmergencySmsMutationMutation::Data::Vehicle read(json{{"__typename", "VehiclesM"}, {"sendSMS", "sent"}});
  EXPECT_EQ(read.sendSms(), "sent");

  // A non-null vin is passed as a plain string.
  const SetFenceVehicle fenceVehicle("MD9ABC");
  EXPECT_EQ(fenceVehicle.resultMap(), (json{{"__typename", "Vehicle"}, {"vin", "MD9ABC"}}));

  // A nullopt setFence is written as null in the nested map.
  const SetGeoFenceMutationMutation::Data::Vehicle noFence(std::nullopt);
  // The root Data takes the nested object and embeds its whole map under the "vehicles" key.
  const SetGeoFenceMutationMutation::Data data(noFence);
  // Two __typename levels: "Mutation" for the root, "VehiclesM" for the nested value.
  EXPECT_EQ(data.resultMap(), (json{{"__typename", "Mutation"}, {"vehicles", {{"__typename", "VehiclesM"}, {"setFence", nullptr}}}}));
}

// ---- answers: what must be there, what may be missing ----

using testsupport::MinimalAnswer;

// Declared here because the test below uses them before the table and their definitions appear
// further down.
const MinimalAnswer& minimalAnswer(std::size_t i);
std::size_t minimalAnswerCount();

// Every object and list of the vehicle-side selections is nullable and holds non-null elements.
TEST(VehicleOperationResults, NonNullFieldsAreExactlyThoseTheBackendMarks) {
  // Each table entry is passed in table order; the count comes from the table, so a new entry is
  // checked without changing this loop.
  for (std::size_t i = 0; i < minimalAnswerCount(); ++i) testsupport::checkAnswerShape(minimalAnswer(i));
}

// Used as both company and oem in the device and vehicle answers; read back at the end as company
// name "Acme".
const json kCompany = {{"__typename", "Company"}, {"id", "c1"}, {"name", "Acme"}};
// The payee is a TxNode wrapping a Company, whose name is non-null.
const json kPayee = {{"__typename", "TxNode"}, {"company", {{"__typename", "Company"}, {"name", "Acme Finance"}}}};
// A one-element passbook list whose element carries the non-null createdAt.
const json kPassbook = json::array({json{{"__typename", "PassbookTx"}, {"createdAt", "2024-01-02T00:00:00.000Z"}}});

// Each entry gives the operation name, a pointer to its Data::missingNonNullField, and the
// smallest answer: __typename plus the non-null fields at each level, with nullable objects
// included only where non-null fields lie below them.
const MinimalAnswer kMinimalAnswers[] = {
    {"verifyPinQuery", &VerifyPinQueryQuery::Data::missingNonNullField, {{"vehicles", {{"__typename", "VehiclesQ"}}}}},
    {"setPinMutation",
     &SetPinMutationMutation::Data::missingNonNullField,
     {{"device",
       {{"__typename", "DeviceM"},
        {"setPin",
         {{"__typename", "Vehicle"},
          {"vin", "VIN1"},
          {"device",
           {{"__typename", "Device"},
            {"id", "d1"},
            {"deviceId", "861234"},
            {"status", "ACTIVATED"},
            {"macId", "AA:BB"},
            {"vehicle",
             {{"__typename", "Vehicle"},
              {"id", "v1"},
              {"vin", "VIN1"},
              {"status", "SOLD"},
              {"metrics", {{"__typename", "VehicleMetrics"}}},
              {"buyer", {{"__typename", "Buyer"}}},
              {"owner", {{"__typename", "User"}, {"id", "u1"}}},
              {"invoice",
               {{"__typename", "Invoice"}, {"id", "i1"}, {"createdAt", "2024-01-01"}, {"payee", kPayee},
                {"passbook", kPassbook}}},
              {"config", {{"__typename", "VehicleConfig"}}},
              {"warranty", {{"__typename", "Warranty"}}},
              {"model", {{"__typename", "Model"}, {"id", "m1"}, {"config", {{"__typename", "ModelConfig"}}}}},
              {"distributor", {{"__typename", "Company"}, {"name", "Dist"}}}}}}}}}}}}},
    {"fetchDeviceQuery",
     &FetchDeviceQueryQuery::Data::missingNonNullField,
     {{"device",
       {{"__typename", "DeviceQ"},
        {"get",
         {{"__typename", "Device"},
          {"id", "d1"},
          {"deviceId", "861234"},
          {"macId", "AA:BB"},
          {"status", "INITIALIZED"},
          {"vehicle",
           {{"__typename", "Vehicle"},
            {"id", "v1"},
            {"vin", "VIN1"},
            {"status", "RENTAL"},
            {"metrics", {{"__typename", "VehicleMetrics"}}},
            {"buyer", {{"__typename", "Buyer"}}},
            {"owner", {{"__typename", "User"}, {"id", "u1"}}},
            {"company", kCompany},
            {"oem", kCompany},
            {"invoice",
             {{"__typename", "Invoice"}, {"id", "i1"}, {"createdAt", "2024-01-01"}, {"payee", kPayee},
              {"passbook", kPassbook}}},
            {"config", {{"__typename", "VehicleConfig"}}},
            {"warranty", {{"__typename", "Warranty"}}},
            {"model", {{"__typename", "Model"}, {"id", "m1"}, {"config", {{"__typename", "ModelConfig"}}}}},
            {"distributor", {{"__typename", "Company"}, {"name", "Dist"}}}}}}}}}}},
    {"fetchBatteryRegressionDataByVinQuery", &FetchBatteryRegressionDataByVinQueryQuery::Data::missingNonNullField,
     {{"vehicles", {{"__typename", "VehiclesQ"}}}}},
    {"fetchModelImageQuery", &FetchModelImageQueryQuery::Data::missingNonNullField,
     {{"models", {{"__typename", "ModelsQ"}, {"get", {{"__typename", "Model"}}}}}}},
    {"uploadVehicleLogMutation", &UploadVehicleLogMutationMutation::Data::missingNonNullField,
     {{"track", {{"__typename", "TrackM"}, {"vehicle", {{"__typename", "TrackOutput"}}}}}}},
    {"sendEmergencySMSMutation", &SendEmergencySmsMutationMutation::Data::missingNonNullField,
     {{"vehicles", {{"__typename", "VehiclesM"}}}}},
    {"fetchVehicleQuery",
     &FetchVehicleQueryQuery::Data::missingNonNullField,
     {{"vehicles",
       {{"__typename", "VehiclesQ"},
        {"get",
         {{"__typename", "Vehicle"},
          {"id", "v1"},
          {"vin", "VIN1"},
          {"status", "SOLD"},
          {"metrics", {{"__typename", "VehicleMetrics"}}},
          {"buyer", {{"__typename", "Buyer"}}},
          {"company", kCompany},
          {"oem", kCompany},
          {"owner", {{"__typename", "User"}, {"id", "u1"}}},
          {"invoice",
           {{"__typename", "Invoice"}, {"id", "i1"}, {"createdAt", "2024-01-01"}, {"payee", kPayee},
            {"passbook", kPassbook}}},
          {"model", {{"__typename", "Model"}, {"id", "m1"}}},
          {"distributor", {{"__typename", "Company"}, {"name", "Dist"}}},
          {"config", {{"__typename", "VehicleConfig"}}},
          {"warranty", {{"__typename", "Warranty"}}},
          {"device",
           {{"__typename", "Device"},
            {"id", "d1"},
            {"deviceId", "861234"},
            {"macId", "AA:BB"},
            {"status", "ACTIVATED"},
            {"vehicle",
             {{"__typename", "Vehicle"},
              {"id", "v1"},
              {"vin", "VIN1"},
              {"status", "SOLD"},
              {"metrics", {{"__typename", "VehicleMetrics"}}},
              {"buyer", {{"__typename", "Buyer"}}},
              {"company", kCompany},
              {"oem", kCompany},
              {"owner", {{"__typename", "User"}, {"id", "u1"}}},
              // The device's vehicle selects no invoice date.
              {"invoice", {{"__typename", "Invoice"}, {"id", "i1"}, {"payee", kPayee}, {"passbook", kPassbook}}},
              {"config", {{"__typename", "VehicleConfig"}}},
              {"warranty", {{"__typename", "Warranty"}}},
              {"model", {{"__typename", "Model"}, {"id", "m1"}, {"config", {{"__typename", "ModelConfig"}}}}},
              {"distributor", {{"__typename", "Company"}, {"name", "Dist"}}}}}}}}}}}}},
    {"downloadControllerMetadataQuery", &DownloadControllerMetadataQueryQuery::Data::missingNonNullField,
     {{"metadata", {{"__typename", "MetadataQ"}}}}},
    {"downloadOTAQuery", &DownloadOtaQueryQuery::Data::missingNonNullField,
     {{"metadata", {{"__typename", "MetadataQ"}}}}},
    {"markOTAStatusMutation", &MarkOtaStatusMutationMutation::Data::missingNonNullField,
     {{"device", {{"__typename", "DeviceM"}, {"markOtaStatus", {{"__typename", "Device"}, {"id", "d1"}}}}}}},
    {"fetchGeoFenceQuery",
     &FetchGeoFenceQueryQuery::Data::missingNonNullField,
     {{"vehicles",
       {{"__typename", "VehiclesQ"},
        {"getFence",
         {{"__typename", "Fence"},
          {"id", "f1"},
          {"type", "RADIAL"},
          {"centre", {{"__typename", "Vertex"}}},
          {"vertices", json::array({json{{"__typename", "Vertex"}}})}}}}}}},
    {"setGeoFenceMutation",
     &SetGeoFenceMutationMutation::Data::missingNonNullField,
     {{"vehicles",
       {{"__typename", "VehiclesM"},
        {"setFence",
         {{"__typename", "Fence"},
          {"id", "f1"},
          {"type", "POLYGON"},
          {"vehicles", json::array({json{{"__typename", "Vehicle"}, {"vin", "VIN1"}}})},
          {"vertices", json::array({json{{"__typename", "Vertex"}}})},
          {"centre", {{"__typename", "Vertex"}}}}}}}}},
    {"removeGeoFenceMutation",
     &RemoveGeoFenceMutationMutation::Data::missingNonNullField,
     {{"vehicles",
       {{"__typename", "VehiclesM"},
        {"deleteFence",
         {{"__typename", "Fence"},
          {"type", "POLYGON"},
          {"centre", {{"__typename", "Vertex"}}},
          {"vertices", json::array({json{{"__typename", "Vertex"}}})}}}}}}},
};

// The index is not checked; callers must keep i below minimalAnswerCount().
const MinimalAnswer& minimalAnswer(std::size_t i) { return kMinimalAnswers[i]; }
// Computed from the array, so it follows the table as entries are added.
std::size_t minimalAnswerCount() { return std::size(kMinimalAnswers); }

TEST(VehicleOperationResults, ReadsTheVehicleFetchAnswer) {
  json answer;
  // Scans by name; if no entry matches, answer stays a null JSON value and the ASSERT below stops
  // the test.
  for (std::size_t i = 0; i < minimalAnswerCount(); ++i)
    if (std::string_view(minimalAnswer(i).name) == "fetchVehicleQuery") answer = minimalAnswer(i).answer;
  ASSERT_TRUE(answer.is_object());
  // Fills optional fields on top of the minimal answer, so reads of present and absent values can
  // both be checked.
  answer["vehicles"]["get"]["device"]["type"] = "TBIT";
  answer["vehicles"]["get"]["device"]["vehicle"]["model"]["protocol"] = "PNP";
  answer["vehicles"]["get"]["device"]["vehicle"]["model"]["config"]["speedDivisor"] = 2;  // an integer reads as Float
  answer["vehicles"]["get"]["device"]["vehicle"]["warranty"]["status"] = "EXTENDED";
  // An empty list is a present value: passbook() gives an optional holding an empty vector.
  answer["vehicles"]["get"]["invoice"]["passbook"] = json::array();
  // An explicit null reads as an empty optional, unlike the empty list above.
  answer["vehicles"]["get"]["device"]["vehicle"]["invoice"]["passbook"] = nullptr;

  // Read straight from the JSON answer; the accessors below read from it.
  const FetchVehicleQueryQuery::Data data(answer);
  ASSERT_TRUE(data.vehicles());
  const auto get = data.vehicles()->get();
  ASSERT_TRUE(get);
  EXPECT_EQ(get->id(), "v1");
  EXPECT_EQ(get->status(), VehicleStatus(VehicleStatus::sold));
  // rentalStatus is absent from the answer, so the optional is empty.
  EXPECT_FALSE(get->rentalStatus());
  ASSERT_TRUE(get->invoice());
  ASSERT_TRUE(get->invoice()->passbook());
  EXPECT_TRUE(get->invoice()->passbook()->empty());
  const auto device = get->device();
  ASSERT_TRUE(device);
  EXPECT_EQ(device->type(), DeviceType(DeviceType::tbit));
  EXPECT_EQ(device->macId(), "AA:BB");
  // pin is not in the answer, so it reads as empty.
  EXPECT_FALSE(device->pin());
  const auto vehicle = device->vehicle();
  ASSERT_TRUE(vehicle);
  EXPECT_EQ(vehicle->model()->protocol(), ModelProtocol(ModelProtocol::pnp));
  EXPECT_EQ(vehicle->model()->config()->speedDivisor(), 2.0);
  EXPECT_EQ(vehicle->warranty()->status()->rawValue(), "EXTENDED");
  // An unknown case keeps its raw text and reports itself as unknown instead of failing.
  EXPECT_TRUE(vehicle->warranty()->status()->isUnknown());
  EXPECT_FALSE(vehicle->invoice()->passbook());
  // value_or gives an empty vector for a missing list, so a size can be taken without a check.
  EXPECT_EQ(vehicle->invoice()->passbook().value_or(std::vector<InnerVehicle::Invoice::Passbook>{}).size(), 0u);
  // Resolved through kCompany, which the inner vehicle also carries.
  EXPECT_EQ(vehicle->company()->name(), "Acme");
}

}  // namespace
}  // namespace mobrix::graphql
