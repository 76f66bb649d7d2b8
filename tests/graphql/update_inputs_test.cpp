// What the update inputs send: a user update that uses every branch of a nested relation write, an
// explicit null (which clears a field on the backend) apart from a field not given, the shapes whose
// members are always sent, and the vehicle and device update inputs of the odometer-reset mutation.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "mobrix/graphql/field.hpp"
#include "mobrix/graphql/input_map.hpp"
#include "mobrix/graphql/inputs/arguments/BuyerInput.hpp"
#include "mobrix/graphql/inputs/arguments/DeviceUpdateInput.hpp"
#include "mobrix/graphql/inputs/arguments/UpdatePeripheralInput.hpp"
#include "mobrix/graphql/inputs/arguments/UpdateVehicleInput.hpp"
#include "mobrix/graphql/inputs/arguments/VehicleAttributeInput.hpp"
#include "mobrix/graphql/inputs/arguments/VehicleAttributeListInput.hpp"
#include "mobrix/graphql/inputs/creates/ApplicationCreateWithoutUsersInput.hpp"
#include "mobrix/graphql/inputs/creates/ApplicationWhereUniqueInput.hpp"
#include "mobrix/graphql/inputs/creates/CompanyWhereUniqueInput.hpp"
#include "mobrix/graphql/inputs/creates/DeviceCreateInput.hpp"
#include "mobrix/graphql/inputs/creates/FirebaseProfileCreateInput.hpp"
#include "mobrix/graphql/inputs/creates/ProductWhereUniqueInput.hpp"
#include "mobrix/graphql/inputs/creates/UserWhereUniqueInput.hpp"
#include "mobrix/graphql/inputs/creates/VertexCreateInput.hpp"
#include "mobrix/graphql/inputs/creates/VertexWhereUniqueInput.hpp"
#include "mobrix/graphql/inputs/nested_updates/ApplicationUpdateManyDataInput.hpp"
#include "mobrix/graphql/inputs/nested_updates/ApplicationUpdateManyWithWhereNestedInput.hpp"
#include "mobrix/graphql/inputs/nested_updates/ApplicationUpsertWithWhereUniqueWithoutUsersInput.hpp"
#include "mobrix/graphql/inputs/nested_updates/DeviceUpdateDataInput.hpp"
#include "mobrix/graphql/inputs/nested_updates/DeviceUpdateodoResetLogInput.hpp"
#include "mobrix/graphql/inputs/nested_updates/VehicleUpdateDataInput.hpp"
#include "mobrix/graphql/inputs/nested_updates/WalletUpdateOneWithoutUserInput.hpp"
#include "mobrix/graphql/inputs/scalar_filters/ApplicationScalarWhereInput.hpp"
#include "mobrix/graphql/inputs/scalar_filters/ProductScalarWhereInput.hpp"
#include "mobrix/graphql/inputs/scalar_filters/VertexScalarWhereInput.hpp"
#include "mobrix/graphql/inputs/updates/ApplicationUpdateManyWithoutUsersInput.hpp"
#include "mobrix/graphql/inputs/updates/ApplicationUpdateWithWhereUniqueWithoutUsersInput.hpp"
#include "mobrix/graphql/inputs/updates/ApplicationUpdateWithoutUsersDataInput.hpp"
#include "mobrix/graphql/inputs/updates/CompanyUpdateOneWithoutUsersInput.hpp"
#include "mobrix/graphql/inputs/updates/ComponentUpdateWithoutVehicleDataInput.hpp"
#include "mobrix/graphql/inputs/updates/FileUpdateDataInput.hpp"
#include "mobrix/graphql/inputs/updates/FirebaseProfileUpdateDataInput.hpp"
#include "mobrix/graphql/inputs/updates/FirebaseProfileUpdateOneInput.hpp"
#include "mobrix/graphql/inputs/updates/FirebaseProfileUpsertNestedInput.hpp"
#include "mobrix/graphql/inputs/updates/ProductUpdateManyInput.hpp"
#include "mobrix/graphql/inputs/updates/ProductUpdateManyWithoutCompanyInput.hpp"
#include "mobrix/graphql/inputs/updates/RideUpdateWithoutRiderDataInput.hpp"
#include "mobrix/graphql/inputs/updates/UserUpdateDataInput.hpp"
#include "mobrix/graphql/inputs/updates/UserUpdateInput.hpp"
#include "mobrix/graphql/inputs/updates/UserUpdateOneRequiredInput.hpp"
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

using testsupport::sent;

// A user's applications changed by every operation a list relation offers, each once, beside a
// to-one disconnect and upsert, a field set, a field cleared and fields left alone.
UserUpdateInput everyBranchOnce() {
  using Apps = ApplicationUpdateManyWithoutUsersInput;
  // Named members are given and every member left out of an initializer stays not given, while
  // nullptr marks an explicit null. For example, lastName and the update's webhook are sent as
  // null, but phone is absent. Of the apps relation, eight operations are filled and only set is
  // left out, which the checks below rely on.
  return UserUpdateInput({
      .email = "asha@example.com",
      .gender = genderType::female,
      .lastName = nullptr,
      .firebase = FirebaseProfileUpdateOneInput({
          .upsert = FirebaseProfileUpsertNestedInput({
              .update = FirebaseProfileUpdateDataInput({.displayName = "Asha"}),
              .create = FirebaseProfileCreateInput({.uid = "fb-77", .displayName = "Asha"}),
          }),
      }),
      .company = CompanyUpdateOneWithoutUsersInput({.disconnect = true}),
      .apps = Apps({
          .create = std::vector<ApplicationCreateWithoutUsersInput>{ApplicationCreateWithoutUsersInput(
              {.package = "com.example.fleet", .name = "Fleet"})},
          .delete_ = std::vector<ApplicationWhereUniqueInput>{ApplicationWhereUniqueInput({.id = "app-9"})},
          .connect = std::vector<ApplicationWhereUniqueInput>{ApplicationWhereUniqueInput(
              {.package = "com.example.ride"})},
          .disconnect = std::vector<ApplicationWhereUniqueInput>{ApplicationWhereUniqueInput({.id = "app-3"})},
          .update = std::vector<ApplicationUpdateWithWhereUniqueWithoutUsersInput>{
              ApplicationUpdateWithWhereUniqueWithoutUsersInput({
                  .where = ApplicationWhereUniqueInput({.id = "app-4"}),
                  .data = ApplicationUpdateWithoutUsersDataInput({.name = "Rides", .webhook = nullptr}),
              })},
          .upsert = std::vector<ApplicationUpsertWithWhereUniqueWithoutUsersInput>{
              ApplicationUpsertWithWhereUniqueWithoutUsersInput({
                  .where = ApplicationWhereUniqueInput({.package = "com.example.pay"}),
                  .update = ApplicationUpdateWithoutUsersDataInput({.status = statusType::active}),
                  .create = ApplicationCreateWithoutUsersInput({.package = "com.example.pay", .name = "Pay"}),
              })},
          .deleteMany = std::vector<ApplicationScalarWhereInput>{ApplicationScalarWhereInput(
              {.status = statusType::deleted})},
          .updateMany = std::vector<ApplicationUpdateManyWithWhereNestedInput>{
              ApplicationUpdateManyWithWhereNestedInput({
                  .where = ApplicationScalarWhereInput({.packageStartsWith = "com.example."}),
                  .data = ApplicationUpdateManyDataInput({.webhook = "https://hooks.example/apps"}),
              })},
      }),
  });
}

// nlohmann::json objects compare without regard to key order, so the literal may list keys in any
// order. Only names, values and nesting must match.
TEST(UpdateInputs, UserUpdateWithEveryBranchOfANestedWrite) {
  const UserUpdateInput user = everyBranchOnce();
  // The literal pins the wire spellings. genderType::female becomes "FEMALE", the delete_ member
  // becomes "delete", and packageStartsWith becomes "package_starts_with". Null appears exactly
  // where nullptr was given.
  const json expected = json::parse(R"({
    "email": "asha@example.com",
    "gender": "FEMALE",
    "lastName": null,
    "firebase": {"upsert": {"update": {"displayName": "Asha"}, "create": {"uid": "fb-77", "displayName": "Asha"}}},
    "company": {"disconnect": true},
    "apps": {
      "create": [{"package": "com.example.fleet", "name": "Fleet"}],
      "delete": [{"id": "app-9"}],
      "connect": [{"package": "com.example.ride"}],
      "disconnect": [{"id": "app-3"}],
      "update": [{"where": {"id": "app-4"}, "data": {"name": "Rides", "webhook": null}}],
      "upsert": [{"where": {"package": "com.example.pay"},
                  "update": {"status": "ACTIVE"},
                  "create": {"package": "com.example.pay", "name": "Pay"}}],
      "deleteMany": [{"status": "DELETED"}],
      "updateMany": [{"where": {"package_starts_with": "com.example."},
                      "data": {"webhook": "https://hooks.example/apps"}}]
    }
  })");
  // The JSON that sent produces leaves out every not-given member. It must still keep both
  // explicit nulls.
  EXPECT_EQ(sent(user), expected);

  // Every key stays in the map; a key given nothing is neither sent nor read as null.
  EXPECT_EQ(user.graphQLMap.size(), 25u);
  // Given nullptr, the member reads as null rather than as not given.
  EXPECT_TRUE(user.lastName().isNull());
  // phone was never named in the initializer, so it reads as not given. Even so, the next check
  // finds its key in the map: the map keeps all 25 entries and sent only skips those holding
  // nothing.
  EXPECT_TRUE(user.phone().isNotGiven());
  EXPECT_TRUE(user.graphQLMap.contains("phone"));
  // This is an ASSERT so that the arrow calls below never run when apps holds no value.
  ASSERT_TRUE(user.apps().hasValue());
  // set is the one list operation the initializer left out.
  EXPECT_TRUE(user.apps()->set().isNotGiven());
  // The nine entries are the eight operations given plus set, kept in the map although not given.
  EXPECT_EQ(user.apps()->graphQLMap.size(), 9u);

  // Clearing a value the caller gave takes its member out again; null puts it back as null.
  UserUpdateInput changed = user;
  // A default-constructed Field is the not-given state. Setting it removes email from the output,
  // which is why email is erased from the expected copy below.
  changed.setEmail(Field<std::string>());
  // Passing nullptr turns phone from not given into an explicit null, which does appear in the
  // output.
  changed.setPhone(nullptr);
  // The expected JSON is copied and edited, so the original stays available for the check that
  // follows.
  json after = expected;
  after.erase("email");
  after["phone"] = nullptr;
  EXPECT_EQ(sent(changed), after);
  EXPECT_EQ(sent(user), expected);  // the copy it came from is untouched
}

// Both types are built from the same three members and must produce the same JSON.
TEST(UpdateInputs, UserUpdateAndItsDataInputSendAlike) {
  const UserUpdateInput root({.idToken = "tok-1", .firstName = "Asha", .role = nullptr});
  const UserUpdateDataInput nested({.idToken = "tok-1", .firstName = "Asha", .role = nullptr});
  // The member idToken is sent under the key "id_token". role, given nullptr, is sent as null.
  EXPECT_EQ(sent(root), (json{{"id_token", "tok-1"}, {"firstName", "Asha"}, {"role", nullptr}}));
  EXPECT_EQ(sent(nested), sent(root));
  // The map is keyed by the wire spelling, not by the member name.
  EXPECT_FALSE(root.graphQLMap.contains("idToken"));
  // With nothing given, the output is an empty object rather than nothing at all.
  EXPECT_EQ(sent(UserUpdateInput()), json::object());
}

// Members an item input always sends, even built from inputs that give nothing.
TEST(UpdateInputs, ItemInputsSendEveryMember) {
  // Both members are sent as {} even though the inputs they hold give nothing.
  EXPECT_EQ(sent(VertexUpdateWithWhereUniqueNestedInput(
                {.where = VertexWhereUniqueInput(), .data = VertexUpdateDataInput()})),
            (json{{"where", json::object()}, {"data", json::object()}}));
  // Each of where, update and create is sent. The empty update still appears as {}.
  EXPECT_EQ(sent(VertexUpsertWithWhereUniqueNestedInput(
                {.where = VertexWhereUniqueInput({.id = "v1"}), .update = VertexUpdateDataInput(),
                 .create = VertexCreateInput({.latitude = 12.5, .longitude = 77.25})})),
            (json{{"where", {{"id", "v1"}}}, {"update", json::object()},
                  {"create", {{"latitude", 12.5}, {"longitude", 77.25}}}}));
  // The filter key is spelled "address_contains" on the wire. The explicit null inside data is
  // kept.
  EXPECT_EQ(sent(VertexUpdateManyWithWhereNestedInput(
                {.where = VertexScalarWhereInput({.addressContains = "Depot"}),
                 .data = VertexUpdateManyDataInput({.address = nullptr})})),
            (json{{"where", {{"address_contains", "Depot"}}}, {"data", {{"address", nullptr}}}}));

  // Only a map replaced by hand can lose a required member; reading it then fails loudly.
  FirebaseProfileUpsertNestedInput upsert({.update = FirebaseProfileUpdateDataInput(),
                                           .create = FirebaseProfileCreateInput({.uid = "fb-1"})});
  // Erasing the entry directly is the only way shown that removes a required member.
  upsert.graphQLMap.erase("create");
  // Reading the erased member throws ValueMapMisuse instead of returning an empty value.
  EXPECT_THROW((void)upsert.create(), ValueMapMisuse);
  // Sending does not throw. The missing member is simply absent from the output.
  EXPECT_EQ(sent(upsert), (json{{"update", json::object()}}));
}

TEST(UpdateInputs, ListsAndFlagsInTheirThreeStates) {
  // A list given empty is sent, null is null, not given is left out.
  EXPECT_EQ(sent(VertexUpdateManyInput({.set = std::vector<VertexWhereUniqueInput>{}})), (json{{"set", json::array()}}));
  // Explicit null is sent as null.
  EXPECT_EQ(sent(VertexUpdateManyInput({.set = nullptr})), (json{{"set", nullptr}}));
  // A member that is not given is left out, which leaves {} for the whole input.
  EXPECT_EQ(sent(VertexUpdateManyInput()), json::object());
  // A false flag is a value; null is sent as null.
  EXPECT_EQ(sent(WalletUpdateOneWithoutUserInput({.delete_ = false, .disconnect = nullptr})),
            (json{{"delete", false}, {"disconnect", nullptr}}));
  // The odometer-reset log is replaced whole, its readings in order.
  EXPECT_EQ(sent(DeviceUpdateodoResetLogInput(std::vector<double>{1520.5, 0.0, 87.25})),
            (json{{"set", json::array({1520.5, 0.0, 87.25})}}));
  // Even an empty reading list is sent under set as [], because this input always carries its
  // list.
  EXPECT_EQ(sent(DeviceUpdateodoResetLogInput(std::vector<double>{})), (json{{"set", json::array()}}));

  // The two list orders differ only in the initialisers: on the wire only the keys count.
  const std::vector<ProductWhereUniqueInput> gone{ProductWhereUniqueInput({.key = "battery-36v"})};
  // Both inputs are built from the same two lists. Their outputs must match because they use the
  // same keys.
  const std::vector<ProductScalarWhereInput> retired{ProductScalarWhereInput({.status = statusType::deleted})};
  EXPECT_EQ(sent(ProductUpdateManyInput({.delete_ = gone, .deleteMany = retired})),
            sent(ProductUpdateManyWithoutCompanyInput({.delete_ = gone, .deleteMany = retired})));
}

TEST(UpdateInputs, KeysAndValueKindsAsTheBackendSpellsThem) {
  // An empty string is a given value and is sent as "", not dropped.
  const ComponentUpdateWithoutVehicleDataInput component({.uid = "BAT-0042", .notes = ""});
  // The uid member of a component is sent under the upper-case key "UID".
  EXPECT_EQ(sent(component), (json{{"UID", "BAT-0042"}, {"notes", ""}}));
  // The accessor hands back the same Field that was given.
  EXPECT_EQ(component.uid(), Field<std::string>("BAT-0042"));
  // By contrast, the profile's uid keeps the lower-case key.
  EXPECT_EQ(sent(FirebaseProfileUpdateDataInput({.uid = "fb-1"})), (json{{"uid", "fb-1"}}));

  // A ride's position stays text and its reading a number; a vertex's coordinates are numbers.
  const json ride = sent(RideUpdateWithoutRiderDataInput({.startOdo = 0.0, .startLatitude = "12.9716"}));
  EXPECT_TRUE(ride.at("startOdo").is_number());
  EXPECT_TRUE(ride.at("startLatitude").is_string());
  // A vertex latitude is given as a double and must arrive as a JSON float.
  EXPECT_TRUE(sent(VertexUpdateDataInput({.latitude = 12.9716})).at("latitude").is_number_float());

  // The owner of a file can be replaced or reconnected, never dropped.
  EXPECT_EQ(sent(FileUpdateDataInput({.user = UserUpdateOneRequiredInput(
                                          {.connect = UserWhereUniqueInput({.email = "asha@example.com"})})})),
            (json{{"user", {{"connect", {{"email", "asha@example.com"}}}}}}));
  // An explicit null VIN is sent as null.
  EXPECT_EQ(sent(VehicleUpdateDataInput({.vin = nullptr})), (json{{"vin", nullptr}}));
}

// ---- the vehicle update of the odometer-reset mutation and its parts ----

TEST(UpdateInputs, VehicleUpdateArgumentKeys) {
  // One row holds the expected shape of one input's field descriptions: the key count, the first
  // and last keys, and the keys whose types are non-null.
  struct Row {
    std::string_view name;
    std::vector<std::string_view> keys;
    std::size_t count;
    std::string_view first;
    std::string_view last;
    std::vector<std::string_view> required;
  };
  // The lambda collects the keys of one description list. It treats a field as required when its
  // type string ends in '!', the GraphQL non-null marker. It then checks that the required keys
  // match the expected list, in order.
  const auto row = [](auto fields, std::string_view name, std::size_t count, std::string_view first,
                      std::string_view last, std::vector<std::string_view> required) {
    // The expected values are stored at once; only the collected keys are filled in by the loop
    // below.
    Row r{name, {}, count, first, last, std::move(required)};
    std::vector<std::string_view> got;
    for (const InputFieldDescription& f : fields) {
      r.keys.push_back(f.key);
      if (f.type.ends_with('!')) got.push_back(f.key);
    }
    // Streaming the name labels a failure with the input it came from, since this check runs
    // inside the lambda.
    EXPECT_EQ(got, r.required) << name;
    return r;
  };
  // Only VehicleAttributeListInput and UpdatePeripheralInput have a non-null field. Each has
  // exactly one, and the rest of the required lists are empty.
  const Row rows[] = {
      row(UpdateVehicleInput::fieldDescriptions(), "UpdateVehicleInput", 17, "id", "rentalStatus", {}),
      row(BuyerInput::fieldDescriptions(), "BuyerInput", 10, "firstName", "addressProof", {}),
      row(VehicleAttributeInput::fieldDescriptions(), "VehicleAttributeInput", 3, "component", "warranty", {}),
      row(VehicleAttributeListInput::fieldDescriptions(), "VehicleAttributeListInput", 3, "componentParameter",
          "value", {"componentParameter"}),
      row(DeviceUpdateInput::fieldDescriptions(), "DeviceUpdateInput", 15, "name", "odoResetLog", {}),
      row(UpdatePeripheralInput::fieldDescriptions(), "UpdatePeripheralInput", 3, "device", "deviceId", {"type"}),
  };
  // SCOPED_TRACE tags every failure in this pass with the row's name.
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.name));
    // This is an ASSERT so that front and back are only read once the count matches. A count
    // mismatch ends the test before anything else is read.
    ASSERT_EQ(r.keys.size(), r.count);
    EXPECT_EQ(r.keys.front(), r.first);
    EXPECT_EQ(r.keys.back(), r.last);
  }
  // The fields whose types set these inputs apart from their namesakes.
  std::vector<std::string> types;
  // This builds "key: type" strings in description order, so the index checks below also pin each
  // field's position.
  for (const InputFieldDescription& f : UpdateVehicleInput::fieldDescriptions())
    types.push_back(std::string(f.key) + ": " + std::string(f.type));
  // Positions 0, 5, 7 and 12 through 15 are checked. Of the 17 fields in the row, rentalStatus is
  // last at 16.
  EXPECT_EQ(types[0], "id: ID");
  EXPECT_EQ(types[5], "model: String");
  EXPECT_EQ(types[7], "buyer: BuyerInput");
  EXPECT_EQ(types[12], "attributes: [VehicleAttributeInput]");
  EXPECT_EQ(types[13], "owner: UserUpdateInput");
  EXPECT_EQ(types[14], "device: DeviceUpdateInput");
  EXPECT_EQ(types[15], "peripheral: [UpdatePeripheralInput]");
  // This is a nullable list of non-null elements. It matches the later vehicle test, where an
  // attribute's parameter list holds no nulls but the attribute list does.
  EXPECT_EQ(std::string(VehicleAttributeInput::fieldDescriptions()[1].type), "[VehicleAttributeListInput!]");
  // A peripheral's device field takes a device create input, not an update.
  EXPECT_EQ(std::string(UpdatePeripheralInput::fieldDescriptions()[0].type), "DeviceCreateInput");
  // The field at index 1 is the only one ending in '!', consistent with the row that lists type as
  // the required key.
  EXPECT_EQ(std::string(UpdatePeripheralInput::fieldDescriptions()[1].type), "String!");
}

TEST(UpdateInputs, VehicleUpdateSendsWhatWasGiven) {
  // The flag the mutation is named for, and nothing else.
  const UpdateVehicleInput reset({.device = DeviceUpdateInput({.odoResetRequired = true})});
  // Of the vehicle's 17 members only device is given. Within it only odoResetRequired is given, so
  // one key is sent at each level.
  EXPECT_EQ(sent(reset), (json{{"device", {{"odoResetRequired", true}}}}));
  // The map still holds an entry for each of the 17 described fields.
  EXPECT_EQ(reset.graphQLMap.size(), 17u);

  // Attributes may hold null elements, the parameters of one attribute may not; the owner is a whole
  // user update and a peripheral names its device by a device create.
  const UpdateVehicleInput vehicle({
      .status = VehicleStatus::sold,
      .buyer = BuyerInput({.firstName = "Ravi", .aadharCard = ""}),
      .attributes = std::vector<std::optional<VehicleAttributeInput>>{
          VehicleAttributeInput({.component = "battery",
                                 .parameterAttributes = std::vector<VehicleAttributeListInput>{
                                     VehicleAttributeListInput({.componentParameter = "capacity", .value = "2.1kWh"}),
                                     VehicleAttributeListInput({.componentParameter = ""})}}),
          std::nullopt},
      .owner = UserUpdateInput({.phone = "+91 90000 00000"}),
      .peripheral = std::vector<std::optional<UpdatePeripheralInput>>{UpdatePeripheralInput(
          {.device = DeviceCreateInput({.deviceId = "861234", .macId = "AA:BB"}), .type = "IOT"})},
      .rentalStatus = nullptr,
  });
  // std::nullopt in the attributes vector becomes a null array element. An empty string, as in
  // aadharCard or the second componentParameter, is sent as "". rentalStatus is sent as null.
  EXPECT_EQ(sent(vehicle), json::parse(R"({
    "status": "SOLD",
    "buyer": {"firstName": "Ravi", "aadharCard": ""},
    "attributes": [{"component": "battery",
                    "parameterAttributes": [{"componentParameter": "capacity", "value": "2.1kWh"},
                                            {"componentParameter": ""}]},
                   null],
    "owner": {"phone": "+91 90000 00000"},
    "peripheral": [{"device": {"deviceId": "861234", "macId": "AA:BB"}, "type": "IOT"}],
    "rentalStatus": null
  })"));
  // A null list as a whole is sent as null, as opposed to a list containing nulls.
  EXPECT_EQ(sent(UpdateVehicleInput({.attributes = nullptr})), (json{{"attributes", nullptr}}));
}

// The device update of the mutation and the device's nested update data build the same map.
TEST(UpdateInputs, DeviceUpdateAndDeviceUpdateDataAgree) {
  // The same log value is handed to both inputs, so any difference in output comes from the input
  // types alone.
  const auto log = DeviceUpdateodoResetLogInput(std::vector<double>{0.0});
  const DeviceUpdateInput argument({.pin = nullptr, .status = DeviceStatus::activated, .pinResetRequired = false,
                                    .odoResetRequired = true, .odoResetLog = log});
  const DeviceUpdateDataInput nested({.pin = nullptr, .status = DeviceStatus::activated, .pinResetRequired = false,
                                      .odoResetRequired = true, .odoResetLog = log});
  // pinResetRequired given as false is sent, because false is a value. The log nests as {"set":
  // [...]}.
  const json expected = {{"pin", nullptr},
                         {"status", "ACTIVATED"},
                         {"pinResetRequired", false},
                         {"odoResetRequired", true},
                         {"odoResetLog", {{"set", json::array({0.0})}}}};
  EXPECT_EQ(sent(argument), expected);
  EXPECT_EQ(sent(nested), expected);
  // Both maps keep all 15 entries, matching the count of DeviceUpdateInput's field descriptions,
  // although only five are given.
  EXPECT_EQ(argument.graphQLMap.size(), 15u);
  EXPECT_EQ(nested.graphQLMap.size(), 15u);
}

}  // namespace
}  // namespace mobrix::graphql
