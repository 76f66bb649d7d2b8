// The owner's-vehicles query: its document as the backend expects it byte for byte, the one variable
// it sends (a vehicle filter on the owner's id), and how its answer reads.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "mobrix/graphql/inputs/filters/UserWhereInput.hpp"
#include "mobrix/graphql/inputs/filters/VehicleWhereInput.hpp"
#include "mobrix/graphql/operation.hpp"
#include "mobrix/graphql/operations/FetchOwnersVehiclesQueryQuery.hpp"
#include "tests/support/graphql_input_support.hpp"

namespace mobrix::graphql {
namespace {

using json = nlohmann::json;
using testsupport::requestBodyOf;
using OwnersVehicles = FetchOwnersVehiclesQueryQuery;
using Listed = OwnersVehicles::Data::Vehicle::GetAll;

// The query must satisfy the GraphQLOperation concept at compile time, so a change to the
// generated type that breaks the concept fails the build instead of a test.
static_assert(GraphQLOperation<OwnersVehicles>);

// Builds the nested filter with only the owner's id given. Every other filter field is left unset,
// so the variable encodes as {"owner":{"id":...}} and nothing more, as the request-body test
// checks.
VehicleWhereInput ownedBy(std::string id) {
  return VehicleWhereInput({.owner = UserWhereInput({.id = std::move(id)})});
}

// The document is pinned in pieces: its header line, its total length, a fixed prefix, a fixed
// suffix, and a set of order checks inside the two halves split at the listed vehicle's device.
TEST(OwnersVehicles, DocumentIsTheBackendsTextByteForByte) {
  EXPECT_EQ(OwnersVehicles::operationName, "fetchOwnersVehiclesQuery");
  EXPECT_EQ(OwnersVehicles::operationType, OperationType::query);
  const std::string_view doc = OwnersVehicles::operationDocument;
  // Everything up to the first newline is the operation header. It declares the single variable as
  // a non-null VehicleWhereInput.
  EXPECT_EQ(doc.substr(0, doc.find('\n')),
            "query fetchOwnersVehiclesQuery($vehicleWhereInput: VehicleWhereInput!) {");
  // The total size catches any insertion or deletion in the middle of the text, which the prefix
  // and suffix checks do not reach.
  EXPECT_EQ(doc.size(), 3214u);
  EXPECT_TRUE(doc.starts_with("query fetchOwnersVehiclesQuery($vehicleWhereInput: VehicleWhereInput!) {\n"
                              "  vehicles {\n"
                              "    __typename\n"
                              "    getAll(where: $vehicleWhereInput) {\n"
                              "      __typename\n"
                              "      id\n"
                              "      vin\n"
                              "      status\n"
                              "      metrics {\n"));
  // The text ends inside a distributor selection nested several object levels deep. It closes with
  // "}" and has no trailing newline.
  EXPECT_TRUE(doc.ends_with("          distributor {\n"
                            "            __typename\n"
                            "            name\n"
                            "            phone\n"
                            "            phone1\n"
                            "            address\n"
                            "          }\n"
                            "        }\n"
                            "      }\n"
                            "    }\n"
                            "  }\n"
                            "}"));

  // The listed vehicle and the device's vehicle select the same types in their own orders.
  const std::size_t device = doc.find("\n      device {\n");
  // The search is for the device field at six spaces of indentation, which is the listed vehicle's
  // own device. ASSERT stops here because taking a substring from npos would throw.
  ASSERT_NE(device, std::string_view::npos);
  // Before the device comes the listed vehicle's own selection. From the device onward comes the
  // device's selection and its nested vehicle, indented four spaces deeper.
  const std::string_view listed = doc.substr(0, device);
  const std::string_view inner = doc.substr(device);
  // In the listed vehicle's buyer, phone comes before the names. The device's vehicle selects the
  // same buyer fields with phone last.
  EXPECT_NE(listed.find("buyer {\n        __typename\n        phone\n        firstName\n        lastName\n"),
            std::string_view::npos);
  EXPECT_NE(inner.find("buyer {\n            __typename\n            firstName\n            lastName\n            phone\n"),
            std::string_view::npos);
  // The two config selections list the same two flags in opposite orders. This shows that each
  // selection keeps its own field order.
  EXPECT_NE(listed.find("config {\n        __typename\n        followMeHomeHeadLamp\n        childSpeedLock\n"),
            std::string_view::npos);
  EXPECT_NE(inner.find("config {\n            __typename\n            childSpeedLock\n            followMeHomeHeadLamp\n"),
            std::string_view::npos);
  // Only the listed vehicle's invoice selects createdAt between number and payee. In the device's
  // vehicle, payee follows number directly.
  EXPECT_NE(listed.find("        number\n        createdAt\n        payee {\n"), std::string_view::npos);
  EXPECT_NE(inner.find("            number\n            payee {\n"), std::string_view::npos);
  // At eight spaces, inside the device, pinResetRequired is followed directly by the nested
  // vehicle selection.
  EXPECT_NE(inner.find("        pinResetRequired\n        vehicle {\n"), std::string_view::npos);
  // These two names must not appear anywhere in the document.
  EXPECT_EQ(doc.find("odoResetRequired"), std::string_view::npos);
  EXPECT_EQ(doc.find("rentalStatus"), std::string_view::npos);
  // In the listed vehicle, model is selected before config. Inside the device's vehicle, at ten
  // spaces, warranty comes before model.
  EXPECT_LT(listed.find("\n      model {"), listed.find("\n      config {"));
  EXPECT_LT(inner.find("\n          warranty {"), inner.find("\n          model {"));
  // Fourteen spaces puts accessType inside config, inside model, inside the device's vehicle. This
  // matches the path the answer test reads.
  EXPECT_NE(inner.find("              accessType\n"), std::string_view::npos);
}

// variables() must yield a map with exactly one entry, keyed by the variable name used in the
// document header.
TEST(OwnersVehicles, SendsTheOwnersIdAsItsOnlyVariable) {
  const OwnersVehicles query(ownedBy("u-17"));
  const std::optional<InputMap> map = query.variables();
  ASSERT_TRUE(map.has_value());
  EXPECT_EQ(map->size(), 1u);
  EXPECT_TRUE(map->contains("vehicleWhereInput"));

  // The request body is checked at both ends. It starts with "query" holding the escaped document
  // and ends with operationName followed by the variables object, in that member order.
  const std::string body = requestBodyOf(query);
  EXPECT_TRUE(body.starts_with(R"({"query":"query fetchOwnersVehiclesQuery($vehicleWhereInput: VehicleWhereInput!) {\n)"))
      << body.substr(0, 120);
  EXPECT_TRUE(body.ends_with(
      R"(}","operationName":"fetchOwnersVehiclesQuery","variables":{"vehicleWhereInput":{"owner":{"id":"u-17"}}}})"))
      << body.substr(body.size() > 160 ? body.size() - 160 : 0);
  // Parsing the body gives back the document exactly, so the escaping of newlines and quotes loses
  // nothing.
  EXPECT_EQ(json::parse(body).at("query").get<std::string>(), OwnersVehicles::operationDocument);

  // An empty stored id is sent as it is.
  EXPECT_TRUE(requestBodyOf(OwnersVehicles(ownedBy(""))).ends_with(R"("variables":{"vehicleWhereInput":{"owner":{"id":""}}}})"));

  // The variable follows the property until the request is built.
  OwnersVehicles changed(ownedBy("u-1"));
  // The filter is a public property that is changed after construction. variablesJSON encodes it
  // at call time, so the new owner id is sent.
  changed.vehicleWhereInput.setOwner(UserWhereInput({.id = "u-2"}));
  // variablesJSON returns a Response around an optional JSON, hence the two dereferences.
  EXPECT_EQ(**changed.variablesJSON().value(), json::parse(R"({"vehicleWhereInput": {"owner": {"id": "u-2"}}})"));
}

// Two listed vehicles: the first is filled down to its device's model config, and the second has a
// null device and a status text the enum does not know.
const char* const kAnswer = R"({
  "vehicles": {"__typename": "VehiclesQ", "getAll": [
    {"__typename": "Vehicle", "id": "v1", "vin": "VIN-1", "status": "SOLD",
     "buyer": {"__typename": "Buyer", "phone": "99", "firstName": "A", "lastName": "B"},
     "invoice": {"__typename": "Invoice", "id": "i1", "number": "N-1", "createdAt": "2024-05-01",
                 "payee": {"__typename": "TxNode", "company": {"__typename": "Company", "name": "Dealer"}},
                 "passbook": [{"__typename": "PassbookTx", "amount": 500, "status": "PENDING", "type": "EMI",
                               "createdAt": "2024-05-02"}]},
     "device": {"__typename": "Device", "id": "d1", "deviceId": "860123", "type": "TBIT", "macId": "AA:BB",
                "status": "ACTIVATED", "pinResetRequired": true,
                "vehicle": {"__typename": "Vehicle", "id": "v1", "vin": "VIN-1", "status": "SOLD",
                            "model": {"__typename": "Model", "id": "m1", "name": "Glide", "protocol": "PNP",
                                      "config": {"__typename": "ModelConfig", "accessType": "KEYLESS",
                                                 "wheelDiameter": 12}}}}},
    {"__typename": "Vehicle", "id": "v2", "vin": "VIN-2", "status": "RETIRED", "device": null}
  ]}
})";

TEST(OwnersVehicles, ReadsTheListedVehiclesAndTheirDevices) {
  const json answer = json::parse(kAnswer);
  // The whole answer passes the non-null check first. This includes the second vehicle's unknown
  // status, which does not count as missing.
  EXPECT_EQ(OwnersVehicles::Data::missingNonNullField(answer), std::nullopt);
  const OwnersVehicles::Data data(answer);
  ASSERT_TRUE(data.vehicles().has_value());
  // getAll returns an optional vector, so a null list and an empty list stay distinguishable, as
  // the end of this test shows.
  const std::optional<std::vector<Listed>> listed = data.vehicles()->getAll();
  ASSERT_TRUE(listed.has_value());
  ASSERT_EQ(listed->size(), 2u);

  const Listed& first = (*listed)[0];
  EXPECT_EQ(first.buyer()->phone(), std::optional<std::string>("99"));
  // Each nested object getter returns an optional, so the chain reads through several levels. It
  // would dereference an empty optional if one of them were null.
  EXPECT_EQ(first.invoice()->payee()->company()->name(), "Dealer");
  // The raw text "PENDING" reads as the known case pending.
  EXPECT_EQ(first.invoice()->passbook()->at(0).status(), std::optional<PassbookTxStatus>(PassbookTxStatus::pending));
  ASSERT_TRUE(first.device().has_value());
  EXPECT_EQ(first.device()->type(), std::optional<DeviceType>(DeviceType::tbit));
  EXPECT_EQ(first.device()->pinResetRequired(), std::optional<bool>(true));
  const auto model = first.device()->vehicle()->model();
  ASSERT_TRUE(model.has_value());
  EXPECT_EQ(model->protocol(), std::optional<ModelProtocol>(ModelProtocol::pnp));
  EXPECT_EQ(model->config()->accessType(), std::optional<ModelAccessType>(ModelAccessType::keyless));
  // The answer holds the integer 12. A Float field reads it as 12.0.
  EXPECT_EQ(model->config()->wheelDiameter(), std::optional<double>(12.0));
  // possibleTypes of the deepest Config lists only "ModelConfig". It is copied into a vector of
  // string_view so the comparison does not depend on the container type returned.
  const auto possible = Listed::Device::Vehicle::Model::Config::possibleTypes();
  EXPECT_EQ(std::vector<std::string_view>(possible.begin(), possible.end()), std::vector<std::string_view>{"ModelConfig"});

  const Listed& second = (*listed)[1];
  EXPECT_EQ(second.vin(), "VIN-2");
  EXPECT_FALSE(second.device().has_value());
  // "RETIRED" matches no case, so status reads as an unknown value that keeps its raw text rather
  // than as missing.
  EXPECT_TRUE(second.status().isUnknown());
  EXPECT_EQ(second.status().rawValue(), "RETIRED");

  // A device without its id is refused by name.
  json broken = answer;
  // Removing the required id of the first vehicle's device is reported by its full path, with the
  // list index in brackets.
  broken["vehicles"]["getAll"][0]["device"].erase("id");
  EXPECT_EQ(OwnersVehicles::Data::missingNonNullField(broken), std::optional<std::string>("vehicles.getAll[0].device.id"));

  // An empty list, a null list and no vehicles at all read apart.
  const OwnersVehicles::Data empty(json::parse(R"({"vehicles": {"__typename": "VehiclesQ", "getAll": []}})"));
  ASSERT_TRUE(empty.vehicles()->getAll().has_value());
  EXPECT_TRUE(empty.vehicles()->getAll()->empty());
  // A null getAll inside a present vehicles object reads as an empty optional, while vehicles
  // itself stays present.
  const OwnersVehicles::Data none(json::parse(R"({"vehicles": {"__typename": "VehiclesQ", "getAll": null}})"));
  ASSERT_TRUE(none.vehicles().has_value());
  EXPECT_FALSE(none.vehicles()->getAll().has_value());
  // A null vehicles object makes the top getter empty.
  EXPECT_FALSE(OwnersVehicles::Data(json::parse(R"({"vehicles": null})")).vehicles().has_value());
}

}  // namespace
}  // namespace mobrix::graphql
