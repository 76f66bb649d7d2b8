// What the create inputs send: nested creates and connects, the fields that are always sent, the keys
// that differ from their C++ names, and the JSON kind of every scalar.
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "mobrix/graphql/field.hpp"
#include "mobrix/graphql/inputs/arguments/VehicleCreateWithoutConfigInput.hpp"
#include "mobrix/graphql/inputs/creates/ApplicationCreateWithoutUsersInput.hpp"
#include "mobrix/graphql/inputs/creates/CompanyCreateWithoutDealersInput.hpp"
#include "mobrix/graphql/inputs/creates/CompanyCreateOneInput.hpp"
#include "mobrix/graphql/inputs/creates/CompanyWhereUniqueInput.hpp"
#include "mobrix/graphql/inputs/creates/ComponentCreateManyWithoutVehicleInput.hpp"
#include "mobrix/graphql/inputs/creates/ComponentCreateWithoutVehicleInput.hpp"
#include "mobrix/graphql/inputs/creates/ComponentWhereUniqueInput.hpp"
#include "mobrix/graphql/inputs/creates/DeviceCreateWithoutVehicleInput.hpp"
#include "mobrix/graphql/inputs/creates/DeviceCreateodoResetLogInput.hpp"
#include "mobrix/graphql/inputs/creates/EmiInfoCreateInput.hpp"
#include "mobrix/graphql/inputs/creates/FenceCreateWithoutVehiclesInput.hpp"
#include "mobrix/graphql/inputs/creates/FileCreateInput.hpp"
#include "mobrix/graphql/inputs/creates/ModelCreateOneWithoutVehiclesInput.hpp"
#include "mobrix/graphql/inputs/creates/ModelCreateWithoutVehiclesInput.hpp"
#include "mobrix/graphql/inputs/creates/PassbookTxCreateManyInput.hpp"
#include "mobrix/graphql/inputs/creates/PaymentMetaCreateInput.hpp"
#include "mobrix/graphql/inputs/creates/ProductCreateOneWithoutInventoryInput.hpp"
#include "mobrix/graphql/inputs/creates/ProductSpecCreateInput.hpp"
#include "mobrix/graphql/inputs/creates/ProductSpecCreateManyInput.hpp"
#include "mobrix/graphql/inputs/creates/ProductWhereUniqueInput.hpp"
#include "mobrix/graphql/inputs/creates/RideCreateWithoutRiderInput.hpp"
#include "mobrix/graphql/inputs/creates/UserCreateOneInput.hpp"
#include "mobrix/graphql/inputs/creates/UserCreateWithoutAppsInput.hpp"
#include "mobrix/graphql/inputs/creates/UserWhereUniqueInput.hpp"
#include "mobrix/graphql/inputs/creates/VehicleCreateInput.hpp"
#include "mobrix/graphql/inputs/creates/VehicleGroupCreateInput.hpp"
#include "mobrix/graphql/inputs/creates/VertexCreateInput.hpp"
#include "mobrix/graphql/inputs/creates/VertexCreateManyInput.hpp"
#include "mobrix/graphql/inputs/creates/VertexWhereUniqueInput.hpp"
#include "mobrix/graphql/inputs/creates/WarrantyCreateInput.hpp"
#include "tests/support/graphql_input_support.hpp"

namespace mobrix::graphql {
namespace {

using json = nlohmann::json;

using testsupport::sent;

// A vehicle created with its model (a create-one that creates) and its components (a create-many
// that creates one component, which connects its product, and connects two more by id).
TEST(CreateInputs, VehicleWithModelAndComponentsNestsThreeLevels) {
  // Each nested input is built from its own designated-initializer struct: the model is a
  // create-one holding a create, and the components are a create-many holding a create list and a
  // connect list. Enums are given by their lower-case C++ values.
  const VehicleCreateInput vehicle({
      .vin = "MD9EVX2024",
      .status = VehicleStatus::unsold,
      .model = ModelCreateOneWithoutVehiclesInput({
          .create = ModelCreateWithoutVehiclesInput({
              .name = "Glide",
              .type = VehicleType::two,
              .specs = ProductSpecCreateManyInput({
                  .create = std::vector<ProductSpecCreateInput>{
                      ProductSpecCreateInput({.key = "range", .value = "120", .unit = "km", .required = false})},
              }),
              .protocol = ModelProtocol::pnp,
          }),
      }),
      .components = ComponentCreateManyWithoutVehicleInput({
          .create = std::vector<ComponentCreateWithoutVehicleInput>{ComponentCreateWithoutVehicleInput({
              .uid = "BAT-0042",
              .status = ComponentStatus::inuse,
              .prototype = ProductCreateOneWithoutInventoryInput(
                  {.connect = ProductWhereUniqueInput({.key = "battery-48v"})}),
          })},
          .connect = std::vector<ComponentWhereUniqueInput>{ComponentWhereUniqueInput({.id = "c7"}),
                                                            ComponentWhereUniqueInput({.id = "c8"})},
      }),
      .isHealthy = false,
      .lastMarkedLongitude = "77.5946",
      .lastMarkedLatitude = "12.9716",
  });

  // In the expected JSON the enums are upper-cased (unsold becomes "UNSOLD", pnp becomes "PNP"),
  // the component's uid goes out under the key "UID", and only the fields that were given appear
  // at each level.
  const json expected = json::parse(R"({
    "vin": "MD9EVX2024",
    "status": "UNSOLD",
    "model": {
      "create": {
        "name": "Glide",
        "type": "TWO",
        "specs": {"create": [{"key": "range", "value": "120", "unit": "km", "required": false}]},
        "protocol": "PNP"
      }
    },
    "components": {
      "create": [{"UID": "BAT-0042", "status": "INUSE", "prototype": {"connect": {"key": "battery-48v"}}}],
      "connect": [{"id": "c7"}, {"id": "c8"}]
    },
    "isHealthy": false,
    "lastMarkedLongitude": "77.5946",
    "lastMarkedLatitude": "12.9716"
  })");
  // Object equality in nlohmann::json compares content, so the key order written in the literal
  // above does not matter.
  EXPECT_EQ(sent(vehicle), expected);

  // Every level keeps all its keys; the ones not given are simply not sent.
  EXPECT_EQ(vehicle.graphQLMap.size(), 28u);
  // ASSERT stops the test at the first absent field, so the -> dereferences on the following lines
  // never run on an empty wrapper.
  ASSERT_TRUE(vehicle.model().hasValue());
  ASSERT_TRUE(vehicle.model()->create().hasValue());
  // Fourteen keys are in the model's map though only four were given; the other ten stay in the
  // map but are not sent.
  EXPECT_EQ(vehicle.model()->create()->graphQLMap.size(), 14u);
  // The model wrapper was given only create, so its connect is reported as not given rather than
  // null.
  EXPECT_TRUE(vehicle.model()->connect().isNotGiven());
  ASSERT_TRUE(vehicle.components().hasValue());
  ASSERT_TRUE(vehicle.components()->create().hasValue());
  // The component holds nine keys, of which uid, status and prototype were set.
  EXPECT_EQ(vehicle.components()->create()->at(0).graphQLMap.size(), 9u);
  // The getter reads the value under its C++ name even though the map stores it under "UID".
  EXPECT_EQ(vehicle.components()->create()->at(0).uid(), Field<std::string>("BAT-0042"));
}

// Built with its required fields alone: every key is in the map and only the required ones are sent.
struct MinimalRow {
  // Passed to SCOPED_TRACE so a failing row names its type.
  const char* name;
  // The number of keys the type's map is expected to hold.
  std::size_t expectedEntries;
  // The real graphQLMap size, measured when the row is built.
  std::size_t entries;
  // The JSON the value sends.
  json got;
  // The JSON the value should send.
  json expected;
};

// The size and the sent JSON are taken here, so inputs of different types fit in one array of
// plain rows; T only needs a graphQLMap and to be accepted by sent.
template <class T>
MinimalRow minimal(const char* name, std::size_t expectedEntries, const T& value, json expected) {
  // Moving expected avoids copying the JSON into the row.
  return {name, expectedEntries, value.graphQLMap.size(), sent(value), std::move(expected)};
}

// Each row pairs a bare construction with the key count its map must hold and the exact JSON it
// must send.
TEST(CreateInputs, RequiredFieldsAreAlwaysSent) {
  // The counts differ per type, for example 28 for VehicleCreateInput against 27 for the variant
  // without config; WarrantyCreateInput built with defaults sends an empty object, so none of its
  // six keys goes out on its own.
  const MinimalRow rows[] = {
      minimal("VehicleCreateInput", 28, VehicleCreateInput({.vin = ""}), json{{"vin", ""}}),
      minimal("VehicleCreateWithoutConfigInput", 27, VehicleCreateWithoutConfigInput({.vin = "V1"}),
              json{{"vin", "V1"}}),
      minimal("CompanyCreateWithoutDealersInput", 26, CompanyCreateWithoutDealersInput({.name = "Acme"}),
              json{{"name", "Acme"}}),
      // The required user wrapper is sent even when it carries nothing.
      minimal("FileCreateInput", 7, FileCreateInput({.name = "dl-front.png", .user = UserCreateOneInput()}),
              json{{"name", "dl-front.png"}, {"user", json::object()}}),
      minimal("PaymentMetaCreateInput", 12, PaymentMetaCreateInput({.type = PaymentMetaType::corporate}),
              json{{"type", "CORPORATE"}}),
      minimal("DeviceCreateWithoutVehicleInput", 15,
              DeviceCreateWithoutVehicleInput({.deviceId = "861234", .macId = "AA:BB:CC:DD:EE:FF"}),
              json{{"deviceId", "861234"}, {"macId", "AA:BB:CC:DD:EE:FF"}}),
      minimal("FenceCreateWithoutVehiclesInput", 10, FenceCreateWithoutVehiclesInput({.type = FenceType::radial}),
              json{{"type", "RADIAL"}}),
      minimal("ApplicationCreateWithoutUsersInput", 8,
              ApplicationCreateWithoutUsersInput({.package = "com.example.ride"}),
              json{{"package", "com.example.ride"}}),
      minimal("VehicleGroupCreateInput", 5, VehicleGroupCreateInput({.name = "North"}), json{{"name", "North"}}),
      minimal("WarrantyCreateInput", 6, WarrantyCreateInput(), json::object()),
  };
  // SCOPED_TRACE adds the row name to every failure reported during the rest of this iteration.
  for (const MinimalRow& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(r.entries, r.expectedEntries);
    EXPECT_EQ(r.got, r.expected);
  }
}

// Some wire keys are not the C++ names, and the map is keyed by the wire name.
TEST(CreateInputs, KeysThatDifferFromTheirNamesInCode) {
  // The idToken field is sent as "id_token".
  const UserWhereUniqueInput selector({.idToken = "tok-1"});
  EXPECT_EQ(sent(selector), (json{{"id_token", "tok-1"}}));

  // Built by default and filled through the setter, which writes under the same remapped key as
  // the constructor.
  UserCreateWithoutAppsInput user;
  user.setIdToken(std::string("tok-2"));
  EXPECT_EQ(sent(user), (json{{"id_token", "tok-2"}}));
  // The map holds only the wire key; no entry exists under the C++ spelling.
  EXPECT_TRUE(user.graphQLMap.contains("id_token"));
  EXPECT_FALSE(user.graphQLMap.contains("idToken"));
  EXPECT_EQ(user.idToken(), Field<std::string>("tok-2"));

  // Not const because modifyUid changes the stored value in place.
  ComponentCreateWithoutVehicleInput component({.uid = "UID-9"});
  EXPECT_EQ(sent(component), (json{{"UID", "UID-9"}}));
  EXPECT_FALSE(component.graphQLMap.contains("uid"));
  // modifyUid hands the lambda a reference to the stored Field; *uid is the string, so "UID-9"
  // becomes "UID-9-B" and is still sent under "UID".
  component.modifyUid([](Field<std::string>& uid) { *uid += "-B"; });
  EXPECT_EQ(sent(component), (json{{"UID", "UID-9-B"}}));
}

// Int, Float and text scalars are checked both by value and by JSON kind.
TEST(CreateInputs, ScalarsKeepTheirJsonKinds) {
  // Int fields are JSON integers, Float fields numbers; positions and times stay text.
  const json emi = sent(EmiInfoCreateInput({.frequencyInDays = std::int64_t{30},
                                            .unitPayableAmount = 1250.5,
                                            .numberOfInstallments = std::int64_t{0}}));
  // A zero count is still sent because it was given.
  EXPECT_EQ(emi, (json{{"frequencyInDays", 30}, {"unitPayableAmount", 1250.5}, {"numberOfInstallments", 0}}));
  // The kind checks are needed because nlohmann::json compares numbers by value, so 30 and 30.0
  // would pass the equality above either way.
  EXPECT_TRUE(emi.at("frequencyInDays").is_number_integer());
  EXPECT_TRUE(emi.at("unitPayableAmount").is_number_float());

  // startOdo of 0.0 is sent, and startTime is passed through as text, not parsed.
  const json ride = sent(RideCreateWithoutRiderInput(
      {.startTime = "2024-05-01T10:00:00Z", .startOdo = 0.0, .startLatitude = "12.9716", .type = RideType::demo}));
  EXPECT_EQ(ride, (json{{"startTime", "2024-05-01T10:00:00Z"}, {"startOdo", 0.0}, {"startLatitude", "12.9716"},
                        {"type", "DEMO"}}));
  // Ride latitudes are text, unlike the numeric Vertex latitude below.
  EXPECT_TRUE(ride.at("startLatitude").is_string());

  // Here latitude and longitude are Floats and go out as numbers.
  const json vertex = sent(VertexCreateInput({.latitude = 12.5, .longitude = 77.25, .address = "Depot 4"}));
  EXPECT_EQ(vertex, (json{{"latitude", 12.5}, {"longitude", 77.25}, {"address", "Depot 4"}}));

  // A value the enum does not know is sent as the text it carries.
  EXPECT_EQ(sent(ModelCreateWithoutVehiclesInput({.type = VehicleType::unknown_("FOUR")})),
            (json{{"type", "FOUR"}}));
}

// A list field has four outcomes: values, an empty array, an explicit null, or no key at all.
TEST(CreateInputs, ListsAndTheirThreeStates) {
  // The odometer-reset log: a list of numbers, empty, null or not given.
  EXPECT_EQ(sent(DeviceCreateodoResetLogInput(std::vector<double>{1520.5, 0.0})),
            (json{{"set", json::array({1520.5, 0.0})}}));
  // An empty vector is sent as [] rather than dropped.
  EXPECT_EQ(sent(DeviceCreateodoResetLogInput(std::vector<double>{})), (json{{"set", json::array()}}));
  // nullptr sends "set": null, which is distinct from leaving the field out.
  EXPECT_EQ(sent(DeviceCreateodoResetLogInput(nullptr)), (json{{"set", nullptr}}));
  // A default-constructed wrapper sends no "set" key, so the object is empty.
  EXPECT_EQ(sent(DeviceCreateodoResetLogInput()), json::object());
  // The empty log is nested inside the device, and odoResetRequired false is sent like any given
  // value.
  const DeviceCreateWithoutVehicleInput device(
      {.deviceId = "d1", .macId = "m1", .odoResetRequired = false,
       .odoResetLog = DeviceCreateodoResetLogInput(std::vector<double>{})});
  EXPECT_EQ(sent(device), (json{{"deviceId", "d1"}, {"macId", "m1"}, {"odoResetRequired", false},
                                {"odoResetLog", {{"set", json::array()}}}}));

  // Create-many lists keep their order; an empty list is sent, not given is left out, null is null.
  VertexCreateManyInput addresses({.create = std::vector<VertexCreateInput>{VertexCreateInput({.address = "Home"}),
                                                                            VertexCreateInput({.address = "Work"})},
                                   .connect = std::vector<VertexWhereUniqueInput>{}});
  // The create list keeps its given order, Home then Work, and the empty connect list is sent as
  // [].
  EXPECT_EQ(sent(addresses), (json{{"create", json::array({json{{"address", "Home"}}, json{{"address", "Work"}}})},
                                   {"connect", json::array()}}));
  // Setting a default-constructed Field turns connect back to not given.
  addresses.setConnect(Field<std::vector<VertexWhereUniqueInput>>());
  EXPECT_EQ(sent(addresses), (json{{"create", json::array({json{{"address", "Home"}}, json{{"address", "Work"}}})}}));
  // The map still holds two keys after the reset; connect stays in the map but is no longer sent.
  EXPECT_EQ(addresses.graphQLMap.size(), 2u);
  // A null create list is sent as null.
  EXPECT_EQ(sent(PassbookTxCreateManyInput({.create = nullptr})), (json{{"create", nullptr}}));

  // A create-one given only its selector sends only "connect"; null is sent as null.
  EXPECT_EQ(sent(CompanyCreateOneInput({.connect = CompanyWhereUniqueInput({.name = "Acme"})})),
            (json{{"connect", {{"name", "Acme"}}}}));
  // A null create is sent as null, not omitted.
  EXPECT_EQ(sent(CompanyCreateOneInput({.create = nullptr})), (json{{"create", nullptr}}));
}

// Only a map replaced by hand can lose a required value; reading it then fails loudly, while the
// JSON form still shows what the map holds.
TEST(CreateInputs, RequiredValueRemovedByHand) {
  // modelTag is given so that something stays in the map after vin is removed.
  VehicleCreateInput vehicle({.vin = "V1", .modelTag = "X"});
  // Erasing the entry directly skips the setters and leaves the required key missing.
  vehicle.graphQLMap.erase("vin");
  // Reading a required value whose key is gone throws ValueMapMisuse; the (void) cast discards the
  // result of the call.
  EXPECT_THROW((void)vehicle.vin(), ValueMapMisuse);
  // Sending does not throw; it sends whatever the map still holds.
  EXPECT_EQ(sent(vehicle), (json{{"modelTag", "X"}}));
  // The setter puts the key back, after which the required getter compares directly with plain
  // text.
  vehicle.setVin("V2");
  EXPECT_EQ(vehicle.vin(), "V2");

  PaymentMetaCreateInput meta({.type = PaymentMetaType::personal});
  // The entry is replaced by a plain string where the getter expects the enum.
  meta.graphQLMap["type"] = InputEntry::value(std::string("PERSONAL"));  // text, not the enum
  // The getter throws because the stored entry has the wrong kind.
  EXPECT_THROW((void)meta.type(), ValueMapMisuse);
}

}  // namespace
}  // namespace mobrix::graphql
