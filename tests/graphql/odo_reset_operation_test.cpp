// The odometer-reset mutation: its document as the backend expects it, byte for byte, the two
// variables and the request body it sends, and how its answer reads.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "mobrix/graphql/inputs/arguments/DeviceUpdateInput.hpp"
#include "mobrix/graphql/inputs/arguments/UpdateVehicleInput.hpp"
#include "mobrix/graphql/inputs/filters/VehicleWhereUniqueInput.hpp"
#include "mobrix/graphql/inputs/nested_updates/DeviceUpdateodoResetLogInput.hpp"
#include "mobrix/graphql/operation.hpp"
#include "mobrix/graphql/operations/SetOdoResetFlagMutationMutation.hpp"
#include "tests/support/graphql_input_support.hpp"

namespace mobrix::graphql {
namespace {

using json = nlohmann::json;
using Op = SetOdoResetFlagMutationMutation;
using Updated = Op::Data::Vehicle::Update;

// Compile-time check that the mutation type meets the GraphQLOperation concept, the same
// requirement row<Op> in operation_documents_test.cpp places on every operation; a mismatch stops
// the build rather than failing a test.
static_assert(GraphQLOperation<Op>);

// The update is declared first and passed as the field's "data", the selector as its "where".
constexpr std::string_view kHead =
    "mutation setOdoResetFlagMutation($inputResetOdoFlagVar: UpdateVehicleInput!, $vehicleWhereUniqueInputVar: "
    "VehicleWhereUniqueInput!) {";

// The updated vehicle and the device's own vehicle select different fields in different orders.
const std::string kDocument = std::string(kHead) + R"(
  vehicles {
    __typename
    update(data: $inputResetOdoFlagVar, where: $vehicleWhereUniqueInputVar) {
      __typename
      id
      vin
      status
      metrics {
        __typename
        odometer
      }
      owner {
        __typename
        id
        firstName
        lastName
        email
        phone
      }
      fence {
        __typename
        type
      }
      buyer {
        __typename
        phone
        firstName
        lastName
      }
      model {
        __typename
        id
        name
        protocol
      }
      distributor {
        __typename
        name
        phone
        phone1
        address
      }
      invoice {
        __typename
        id
        number
        createdAt
        payee {
          __typename
          company {
            __typename
            name
          }
        }
        passbook {
          __typename
          amount
          status
          type
          createdAt
        }
      }
      config {
        __typename
        followMeHomeHeadLamp
        childSpeedLock
      }
      warranty {
        __typename
        expiry
        status
      }
      device {
        __typename
        id
        deviceId
        type
        macId
        status
        key
        pin
        firmware
        expectedFirmware
        updateStatus
        pinResetRequired
        odoResetRequired
        vehicle {
          __typename
          id
          vin
          status
          metrics {
            __typename
            odometer
          }
          buyer {
            __typename
            firstName
            lastName
            phone
          }
          owner {
            __typename
            id
            firstName
            lastName
            email
            phone
          }
          invoice {
            __typename
            id
            number
            payee {
              __typename
              company {
                __typename
                name
              }
            }
            passbook {
              __typename
              amount
              status
              type
              createdAt
            }
          }
          config {
            __typename
            childSpeedLock
            followMeHomeHeadLamp
          }
          warranty {
            __typename
            expiry
            status
          }
          model {
            __typename
            id
            name
            protocol
            config {
              __typename
              accessType
              speedDivisor
              odoDivisor
              maxSpeed
              speedLimit
              pickupControlLimit
              brakeRegenLimit
              zeroThrottleRegenLimit
              currentLimit
              overVoltageLimit
              underVoltageLimit
              wheelDiameter
              batteryMaxVoltage
              batteryMinVoltage
              hillAssistStatus
              parkingStatus
              regenBrakingStatus
              eabsStatus
            }
          }
          distributor {
            __typename
            name
            phone
            phone1
            address
          }
        }
      }
    }
  }
})";

// The checks run from narrow to wide: name and kind, then the head line alone, then the length,
// then the whole text. A wrong head therefore shows up as a short diff before the full comparison
// of the whole document.
TEST(OdoResetOperation, DocumentByteForByte) {
  EXPECT_EQ(Op::operationName, "setOdoResetFlagMutation");
  EXPECT_EQ(Op::operationType, OperationType::mutation);
  const std::string_view doc = Op::operationDocument;
  // The head is everything before the first line feed. If a document had no line feed, find would
  // return npos, and substr(0, npos) would take the whole text.
  EXPECT_EQ(doc.substr(0, doc.find('\n')), kHead);
  // 3392 is the byte length of kDocument, the same figure the row for this operation carries in
  // the documents table.
  EXPECT_EQ(doc.size(), 3392u);
  EXPECT_EQ(doc, kDocument);
}

// Covers the two variables as a map, as the request body text, and as JSON for two different
// inputs.
TEST(OdoResetOperation, VariablesOnTheWire) {
  // The flag the mutation is named for, for the vehicle picked by its VIN: nothing else travels.
  const Op op(UpdateVehicleInput({.device = DeviceUpdateInput({.odoResetRequired = true})}),
              VehicleWhereUniqueInput({.vin = "MD9EVX2024"}));
  // variables() returns an optional map. The ASSERT stops the test when it is empty, because the
  // lines below dereference it.
  const std::optional<InputMap> map = op.variables();
  ASSERT_TRUE(map.has_value());
  // Exactly two entries, one for each variable declared in the head, keyed by the names without
  // the dollar sign.
  EXPECT_EQ(map->size(), 2u);
  EXPECT_TRUE(map->contains("inputResetOdoFlagVar"));
  EXPECT_TRUE(map->contains("vehicleWhereUniqueInputVar"));

  // requestBodyOf from the test support builds the body text. The checks below look at its two
  // ends and then parse it whole.
  const std::string text = testsupport::requestBodyOf(op);
  // Inside the JSON string, each line feed of the document is escaped as \n, so the head, the root
  // field and the update line run together. On failure, the first 240 characters are printed.
  EXPECT_TRUE(text.starts_with(
      R"({"query":"mutation setOdoResetFlagMutation($inputResetOdoFlagVar: UpdateVehicleInput!, )"
      R"($vehicleWhereUniqueInputVar: VehicleWhereUniqueInput!) {\n  vehicles {\n    __typename\n    )"
      R"(update(data: $inputResetOdoFlagVar, where: $vehicleWhereUniqueInputVar) {\n)"))
      << text.substr(0, 240);
  // The body ends with the query's closing brace, then operationName, then the variables in
  // declaration order. Only fields that were set appear, so the device carries odoResetRequired
  // alone. On failure the last 200 characters are printed, or the whole text when it is shorter.
  EXPECT_TRUE(text.ends_with(R"(}","operationName":"setOdoResetFlagMutation","variables":)"
                             R"({"inputResetOdoFlagVar":{"device":{"odoResetRequired":true}},)"
                             R"("vehicleWhereUniqueInputVar":{"vin":"MD9EVX2024"}}})"))
      << text.substr(text.size() > 200 ? text.size() - 200 : 0);
  // Parsing the body and reading "query" back undoes the escaping, so this round trip must give
  // back the document unchanged.
  EXPECT_EQ(json::parse(text).at("query").get<std::string>(), Op::operationDocument);

  // Clearing the flag and the log: the reset is done, the readings start again empty.
  Op done(UpdateVehicleInput({.device = DeviceUpdateInput(
                                  {.odoResetRequired = false,
                                   .odoResetLog = DeviceUpdateodoResetLogInput(std::vector<double>{})})}),
          VehicleWhereUniqueInput({.id = "v-1"}));
  // A false flag is written, not dropped. An empty vector given as the log is written as {"set":
  // []}. So an explicit false or an empty list differs on the wire from a field that was never
  // set.
  EXPECT_EQ(**done.variablesJSON().value(),
            json::parse(R"({"inputResetOdoFlagVar": {"device": {"odoResetRequired": false, "odoResetLog": {"set": []}}},
                            "vehicleWhereUniqueInputVar": {"id": "v-1"}})"));
  // An update that gives nothing is still sent, as an empty object.
  done.inputResetOdoFlagVar = UpdateVehicleInput();
  // A default-constructed update has no fields set. It serializes as {}, but its key still stays
  // in the variables.
  EXPECT_EQ(**done.variablesJSON().value(),
            json::parse(R"({"inputResetOdoFlagVar": {}, "vehicleWhereUniqueInputVar": {"id": "v-1"}})"));
}

// The updated vehicle carries only part of its selection: owner, fence, buyer, model, distributor
// and warranty are absent. The top-level payee is null, the top-level passbook is an empty list,
// and the device status is outside the known values.
const char* const kAnswer = R"({
  "vehicles": {"__typename": "VehiclesM", "update": {
    "__typename": "Vehicle", "id": "v-1", "vin": "MD9EVX2024", "status": "SOLD",
    "metrics": {"__typename": "VehicleMetrics", "odometer": 1520.5},
    "invoice": {"__typename": "Invoice", "id": "i-1", "number": "N-1", "createdAt": "2024-05-01",
                "payee": null, "passbook": []},
    "config": {"__typename": "VehicleConfig", "followMeHomeHeadLamp": 30, "childSpeedLock": 0},
    "device": {"__typename": "Device", "id": "d-1", "deviceId": "861234", "macId": "AA:BB", "status": "REBOOTING",
               "odoResetRequired": false,
               "vehicle": {"__typename": "Vehicle", "id": "v-1", "vin": "MD9EVX2024", "status": "SOLD",
                           "invoice": {"__typename": "Invoice", "id": "i-1", "passbook": null},
                           "model": {"__typename": "Model", "id": "m-1", "config": null}}}}}
})";

TEST(OdoResetOperation, AnswerReadsTheUpdatedVehicleAndItsDevice) {
  const json answer = json::parse(kAnswer);
  // Returns nullopt when every non-null field of the selection is present. Absent or null nullable
  // fields, such as fence or payee here, do not count.
  EXPECT_EQ(Op::Data::missingNonNullField(answer), std::nullopt);
  const Op::Data data(answer);
  const std::optional<Updated> vehicle = data.vehicles()->update();
  ASSERT_TRUE(vehicle.has_value());
  EXPECT_EQ(vehicle->vin(), "MD9EVX2024");
  // The JSON number 1520.5 reads back as optional<double>.
  EXPECT_EQ(vehicle->metrics()->odometer(), std::optional<double>(1520.5));
  // A zero is present, not missing: childSpeedLock 0 reads as an engaged optional holding 0.
  EXPECT_EQ(vehicle->config()->childSpeedLock(), std::optional<std::int64_t>(0));
  ASSERT_TRUE(vehicle->invoice().has_value());
  // A null payee reads as an empty optional.
  EXPECT_FALSE(vehicle->invoice()->payee().has_value());
  // An empty list is present: passbook [] reads as an engaged optional, unlike the null passbook
  // checked on the device's own vehicle below.
  ASSERT_TRUE(vehicle->invoice()->passbook().has_value());
  EXPECT_TRUE(vehicle->invoice()->passbook()->empty());
  // A key missing from the answer reads as an empty optional, the same as null.
  EXPECT_FALSE(vehicle->fence().has_value());

  // The flag as the device now holds it, and a device status this build does not know.
  const std::optional<Updated::Device> device = vehicle->device();
  ASSERT_TRUE(device.has_value());
  // false is a value, so the optional is engaged and holds false.
  EXPECT_EQ(device->odoResetRequired(), std::optional<bool>(false));
  // An unrecognized status does not fail the read. It reads as unknown and keeps the string it
  // arrived with.
  EXPECT_TRUE(device->status().isUnknown());
  EXPECT_EQ(device->status().rawValue(), "REBOOTING");
  // The device's vehicle has its own nested type, because its selection differs in fields and
  // order from the updated vehicle.
  const std::optional<Updated::Device::Vehicle> own = device->vehicle();
  ASSERT_TRUE(own.has_value());
  // Here the passbook is null, so the optional is empty. Compare the empty but present list on the
  // updated vehicle's invoice.
  EXPECT_FALSE(own->invoice()->passbook().has_value());
  // A null model config reads as an empty optional.
  EXPECT_FALSE(own->model()->config().has_value());

  // No vehicle matched: the namespace reads without an update.
  EXPECT_FALSE(Op::Data(json::parse(R"({"vehicles": {"__typename": "VehiclesM", "update": null}})"))
                   .vehicles()
                   ->update()
                   .has_value());
  // A returned device must carry its device id.
  json broken = answer;
  // A copy of the answer with only the device's deviceId removed.
  broken["vehicles"]["update"]["device"].erase("deviceId");
  // The missing field is reported as a dotted path from the root field down to the key that is
  // absent.
  EXPECT_EQ(Op::Data::missingNonNullField(broken), std::optional<std::string>("vehicles.update.device.deviceId"));
}

}  // namespace
}  // namespace mobrix::graphql
