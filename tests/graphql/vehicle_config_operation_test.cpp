// The vehicle configuration mutation: its document as the backend expects it, byte for byte, the
// variables and request body it sends, and how its answer reads.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "mobrix/graphql/client/operation_request.hpp"
#include "mobrix/graphql/inputs/arguments/VehicleConfigCreateInput.hpp"
#include "mobrix/graphql/inputs/arguments/VehicleCreateOneWithoutConfigInput.hpp"
#include "mobrix/graphql/inputs/filters/VehicleWhereUniqueInput.hpp"
#include "mobrix/graphql/operation.hpp"
#include "mobrix/graphql/operations/SetVehicleConfigMutationMutation.hpp"

namespace mobrix::graphql {
namespace {

using json = nlohmann::json;
using Op = SetVehicleConfigMutationMutation;

// Compilation fails if the operation type does not satisfy the GraphQLOperation concept.
static_assert(GraphQLOperation<Op>);

// This is the document's first line, up to its opening brace. It is checked on its own below so
// that a header mismatch shows apart from the body.
constexpr std::string_view kHead =
    "mutation setVehicleConfigMutation($where: VehicleWhereUniqueInput!, $data: VehicleConfigCreateInput!) {";

// The returned vehicle is selected as the odometer-reset mutation selects its updated vehicle, one
// level deeper; its two settings selections list their fields in opposite orders.
const std::string kDocument = std::string(kHead) + R"(
  vehicles {
    __typename
    setConfig(where: $where, data: $data) {
      __typename
      vehicle {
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
  }
})";

// Three checks cover the document: its first line, its size and its full text. Each narrows down
// where a mismatch lies.
TEST(VehicleConfigOperation, DocumentByteForByte) {
  EXPECT_EQ(Op::operationName, "setVehicleConfigMutation");
  EXPECT_EQ(Op::operationType, OperationType::mutation);
  const std::string_view doc = Op::operationDocument;
  // The text before the first newline must equal kHead exactly.
  EXPECT_EQ(doc.substr(0, doc.find('\n')), kHead);
  // 3711 is the byte count of the whole document, including indentation and newlines.
  EXPECT_EQ(doc.size(), 3711u);
  EXPECT_EQ(doc, kDocument);
}

// byVin serves both as the where variable and as the connect target inside the data, so the same
// VIN appears twice on the wire.
TEST(VehicleConfigOperation, VariablesOnTheWire) {
  // A configuration that also links the vehicle by its VIN; zero is a value and is sent.
  const VehicleWhereUniqueInput byVin({.vin = "MD9EVX2024"});
  const Op op(byVin, VehicleConfigCreateInput({.vehicle = VehicleCreateOneWithoutConfigInput({.connect = byVin}),
                                               .childSpeedLock = std::int64_t{0}}));
  // variables() returns an optional map. For this operation it holds two entries: where and data.
  const std::optional<InputMap> map = op.variables();
  ASSERT_TRUE(map.has_value());
  EXPECT_EQ(map->size(), 2u);

  // Building the request and building its body each return a Response. The isObject checks must
  // pass before value() is dereferenced.
  Response<std::shared_ptr<const OperationRequest>> request = makeOperationRequest(op);
  ASSERT_TRUE(request.isObject());
  Response<std::string> body = makeRequestBody(**request.value());
  ASSERT_TRUE(body.isObject());
  const std::string& text = *body.value();
  // In the body the query is a JSON string, so the document's newlines appear as the escaped \n.
  EXPECT_TRUE(text.starts_with(
      R"({"query":"mutation setVehicleConfigMutation($where: VehicleWhereUniqueInput!, $data: )"
      R"(VehicleConfigCreateInput!) {\n  vehicles {\n    __typename\n    setConfig(where: $where, data: $data) {\n)"))
      << text.substr(0, 200);
  // The expected tail has operationName after the query, and the variables keys in alphabetical
  // order: data before where, and childSpeedLock before vehicle. childSpeedLock given as zero is
  // sent as 0. The streamed context shows the last 200 characters, or the whole text when it is
  // shorter.
  EXPECT_TRUE(text.ends_with(R"(}","operationName":"setVehicleConfigMutation","variables":{"data":)"
                             R"({"childSpeedLock":0,"vehicle":{"connect":{"vin":"MD9EVX2024"}}},)"
                             R"("where":{"vin":"MD9EVX2024"}}})"))
      << text.substr(text.size() > 200 ? text.size() - 200 : 0);

  // Only the setting that is given travels.
  Response<std::optional<json>> only = Op(VehicleWhereUniqueInput({.id = "v-1"}),
                                          VehicleConfigCreateInput({.followMeHomeHeadLamp = std::int64_t{30}}))
                                           .variablesJSON();
  // variablesJSON wraps an optional JSON in a Response, so two dereferences reach the object.
  ASSERT_TRUE(only.isObject());
  // Only followMeHomeHeadLamp appears under data; every other setting was left not given.
  EXPECT_EQ(**only.value(), (json{{"where", {{"id", "v-1"}}}, {"data", {{"followMeHomeHeadLamp", 30}}}}));
}

TEST(VehicleConfigOperation, AnswerReadsDownToTheModelConfiguration) {
  // The answer omits many selected fields, such as metrics, owner and the device's key and pin.
  // missingNonNullField still finds nothing, so none of those fields is required by the check.
  const json answer = json::parse(R"({
    "vehicles": {"__typename": "VehiclesM", "setConfig": {"__typename": "VehicleConfig", "vehicle": {
      "__typename": "Vehicle", "id": "v-1", "vin": "MD9EVX2024", "status": "ASSIGNED_1",
      "config": {"__typename": "VehicleConfig", "followMeHomeHeadLamp": 30, "childSpeedLock": 0},
      "fence": null,
      "device": {"__typename": "Device", "id": "d-1", "deviceId": "861234", "macId": "AA", "status": "ACTIVATED",
        "vehicle": {"__typename": "Vehicle", "id": "v-1", "vin": "MD9EVX2024", "status": "SOLD",
          "model": {"__typename": "Model", "id": "m-1",
            "config": {"__typename": "ModelConfig", "accessType": "KEYLESS", "maxSpeed": 25}}}}}}}
  })");
  // nullopt here means the answer carries every non-null field the check looks for.
  EXPECT_EQ(Op::Data::missingNonNullField(answer), std::nullopt);
  const Op::Data data(answer);
  const auto vehicle = data.vehicles()->setConfig()->vehicle();
  ASSERT_TRUE(vehicle.has_value());
  // The wire value "ASSIGNED_1" reads as VehicleStatus::assigned_1.
  EXPECT_EQ(vehicle->status(), VehicleStatus::assigned_1);
  EXPECT_EQ(vehicle->config()->followMeHomeHeadLamp(), std::optional<std::int64_t>(30));
  // Zero is read back as a present value, not as absent.
  EXPECT_EQ(vehicle->config()->childSpeedLock(), std::optional<std::int64_t>(0));
  // A null fence reads as an optional with no value.
  EXPECT_FALSE(vehicle->fence().has_value());
  // This reaches the model configuration through the device's own vehicle selection, the deeper of
  // the two vehicle levels.
  const auto modelConfig = vehicle->device()->vehicle()->model()->config();
  ASSERT_TRUE(modelConfig.has_value());
  EXPECT_EQ(modelConfig->accessType(), ModelAccessType::keyless);
  // The JSON integer 25 reads as a double, 25.0.
  EXPECT_EQ(modelConfig->maxSpeed(), std::optional<double>(25.0));

  // A configuration without its vehicle, and no configuration at all.
  EXPECT_FALSE(Op::Data(json::parse(R"({"vehicles": {"__typename": "VehiclesM", "setConfig": {)"
                                    R"("__typename": "VehicleConfig", "vehicle": null}}})"))
                   .vehicles()
                   ->setConfig()
                   ->vehicle()
                   .has_value());
  // A null setConfig makes setConfig() itself empty.
  EXPECT_FALSE(Op::Data(json::parse(R"({"vehicles": {"__typename": "VehiclesM", "setConfig": null}})"))
                   .vehicles()
                   ->setConfig()
                   .has_value());
  // A returned vehicle must carry its VIN.
  json noVin = answer;
  // Removing vin from the copy leaves every other field as it was.
  noVin["vehicles"]["setConfig"]["vehicle"].erase("vin");
  // The missing field is reported as a dot-joined path from the root of the answer.
  EXPECT_EQ(Op::Data::missingNonNullField(noVin), std::optional<std::string>("vehicles.setConfig.vehicle.vin"));
}

}  // namespace
}  // namespace mobrix::graphql
