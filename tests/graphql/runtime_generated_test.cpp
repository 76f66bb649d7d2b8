// The runtime rules on the real generated types: what must never reach the wire, required fields of a
// map replaced by hand, write-back of an abandoned change, and lenient reads of a real answer.
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "mobrix/graphql/inputs/arguments/InputSetPin.hpp"
#include "mobrix/graphql/inputs/arguments/VehicleLiveLogInput.hpp"
#include "mobrix/graphql/operations/SetPinMutationMutation.hpp"
#include "mobrix/graphql/operations/UploadVehicleLogMutationMutation.hpp"

namespace mobrix::graphql {
namespace {

using json = nlohmann::json;

// Every case builds a mutation whose inputs hold a value that cannot be encoded. variablesJSON
// must then return an error in the input-encoding domain with the case's code instead of any JSON.
TEST(GeneratedInputs, NothingUnsendableReachesTheVariables) {
  // Each case owns its operation by value, so the vector holds independent copies.
  struct Case {
    const char* name;
    UploadVehicleLogMutationMutation operation;
    long long code;
  };
  // Wraps a log input in an optional because the mutation's data is a list whose elements may be
  // null, as the null element in the passing case shows.
  auto sample = [](VehicleLiveLogInput::Args args) { return std::optional<VehicleLiveLogInput>(VehicleLiveLogInput(args)); };
  std::vector<Case> cases;
  cases.push_back({"NaN speed",
                   UploadVehicleLogMutationMutation(
                       {sample({.vin = "V", .type = VehicleLogType::live, .tripId = "t",
                                .speed = std::numeric_limits<double>::quiet_NaN()})}),
                   nonFiniteNumber});
  // The bad number sits in the third element, after a null one. The encoder has to walk past nulls
  // to reach it.
  cases.push_back({"infinite latitude in the second sample",
                   UploadVehicleLogMutationMutation(
                       {sample({.vin = "V", .type = VehicleLogType::live, .tripId = "t"}), std::nullopt,
                        sample({.vin = "V", .type = VehicleLogType::offline, .tripId = "t",
                                .latitude = std::numeric_limits<double>::infinity()})}),
                   nonFiniteNumber});
  // Required text is checked for UTF-8 just like optional text.
  cases.push_back({"invalid UTF-8 in a required text",
                   UploadVehicleLogMutationMutation(
                       {sample({.vin = std::string("V\xF8"), .type = VehicleLogType::live, .tripId = "t"})}),
                   invalidUtf8});
  // The second constructor argument is the tag. An empty sample list with a bad tag still fails
  // the whole request.
  cases.push_back({"invalid UTF-8 in the tag",
                   UploadVehicleLogMutationMutation({}, std::string("\xE2\x82")), invalidUtf8});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Response<std::optional<json>> variables = c.operation.variablesJSON();
    ASSERT_TRUE(variables.isError());
    EXPECT_EQ(variables.error()->domain, kInputEncodingErrorDomain);
    EXPECT_EQ(variables.error()->code, c.code);
  }

  // Speed is given as the integer 3 and is sent as the float 3.0. Unset optional fields are left
  // out, and the null element keeps its place as null.
  UploadVehicleLogMutationMutation fine({sample({.vin = "V", .type = VehicleLogType::live, .tripId = "t", .speed = 3}),
                                         std::nullopt});
  ASSERT_TRUE(fine.variablesJSON().isObject());
  EXPECT_EQ(**fine.variablesJSON().value(),
            json::parse(R"({"data": [{"vin": "V", "type": "LIVE", "tripId": "t", "speed": 3.0}, null]})"));
}

TEST(GeneratedInputs, RequiredFieldsOfAReplacedMapThrowAndOptionalOnesReadNotGiven) {
  // phone takes nullptr as an explicit null. The three text fields are given values.
  InputSetPin pin({.phone = nullptr, .vin = "VIN", .pin = "4321", .previousPin = "1234"});
  EXPECT_EQ(pin.pin(), "4321");
  EXPECT_TRUE(pin.phone().isNull());

  // An abandoned change is written back as it stood.
  EXPECT_THROW(pin.modifyPreviousPin([](Field<std::string>& previous) {
    // The modifier sets the field to null and then throws. The getter afterwards shows that the
    // change was written back anyway.
    previous = nullptr;
    throw std::runtime_error("abandoned");
  }),
               std::runtime_error);
  EXPECT_TRUE(pin.previousPin().isNull());

  // The copy is made before replacing the map, so the original keeps its own entries afterwards.
  InputSetPin replaced = pin;
  // The whole map is swapped for one holding only vin, and that as an integer.
  replaced.graphQLMap = makeInputMap({{"vin", InputEntry::value<std::int64_t>(7)}});
  // Required getters throw ValueMapMisuse both when the entry has the wrong type (vin) and when
  // the key is gone (pin).
  EXPECT_THROW(replaced.vin(), ValueMapMisuse);
  EXPECT_THROW(replaced.pin(), ValueMapMisuse);
  // Optional fields whose keys are gone read as not given instead of throwing.
  EXPECT_TRUE(replaced.phone().isNotGiven());
  EXPECT_TRUE(replaced.previousPin().isNotGiven());
  // The JSON form follows whatever the map holds.
  EXPECT_EQ(*replaced.toJSON().value(), (json{{"vin", 7}}));
  // The copy taken before the replacement is untouched.
  EXPECT_EQ(pin.vin(), "VIN");
}

// A required enum sits in a typed box: only a value of that enum type reads, whatever else the
// replaced map holds under its key.
TEST(GeneratedInputs, RequiredEnumOfAReplacedMapThrowsAndAnAbandonedChangeIsWrittenBack) {
  // Only the three required fields are given.
  VehicleLiveLogInput record({.vin = "V", .type = VehicleLogType::live, .tripId = "t"});
  // The modifier of a required enum takes the enum itself. The value it set before throwing is
  // written back.
  EXPECT_THROW(record.modifyType([](VehicleLogType& type) {
    type = VehicleLogType::offline;
    throw std::runtime_error("abandoned");
  }),
               std::runtime_error);
  EXPECT_EQ(record.type(), VehicleLogType(VehicleLogType::offline));

  struct Case {
    const char* name;
    void (*replace)(InputMap&);
  };
  // Each case leaves the "type" key in a state the required enum getter cannot read. This includes
  // a plain string that spells a known case and a list holding that very enum.
  const Case cases[] = {
      {"key removed", [](InputMap& m) { m.erase("type"); }},
      {"entry without value", [](InputMap& m) { m.insert_or_assign("type", InputEntry::none()); }},
      {"null", [](InputMap& m) { m.insert_or_assign("type", InputEntry::null()); }},
      {"its raw text as a string", [](InputMap& m) { m.insert_or_assign("type", InputEntry::value("OFFLINE")); }},
      {"a list of that enum", [](InputMap& m) {
         m.insert_or_assign("type", InputEntry::value(std::vector<VehicleLogType>{VehicleLogType::offline}));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case works on a fresh copy, so the cases do not affect one another.
    VehicleLiveLogInput broken = record;
    c.replace(broken.graphQLMap);
    EXPECT_THROW(broken.type(), ValueMapMisuse);
    // The modifier refuses a broken required entry just as the getter does.
    EXPECT_THROW(broken.modifyType([](VehicleLogType&) {}), ValueMapMisuse);
    // The other fields of the same map still read normally.
    EXPECT_EQ(broken.vin(), "V");
  }
}

TEST(GeneratedResults, PassbookListAbsentEmptyAndNestedConfigTypesApart) {
  using Data = SetPinMutationMutation::Data;
  using Invoice = Data::Device::SetPin::Device::Vehicle::Invoice;
  // Config selected directly under Vehicle and Config selected under Model become distinct nested
  // types, even though they share a name.
  static_assert(!std::is_same_v<Data::Device::SetPin::Device::Vehicle::Config,
                                Data::Device::SetPin::Device::Vehicle::Model::Config>);

  // Without the passbook key, the list reads as an empty optional. With [] it reads as a present
  // but empty vector.
  Invoice absent(json::parse(R"({"__typename": "Invoice", "id": "i", "createdAt": "2026-01-01"})"));
  EXPECT_FALSE(absent.passbook().has_value());
  Invoice empty(json::parse(R"({"__typename": "Invoice", "id": "i", "createdAt": "2026-01-01", "passbook": []})"));
  ASSERT_TRUE(empty.passbook().has_value());
  EXPECT_TRUE(empty.passbook()->empty());
  // The entry's amount is the JSON integer 10, which reads as 10.0. Its status is absent and reads
  // as an empty optional.
  Invoice entries(json::parse(
      R"({"__typename": "Invoice", "id": "i", "createdAt": "c", "passbook": [{"__typename": "PassbookTx", "amount": 10, "createdAt": "d"}]})"));
  ASSERT_TRUE(entries.passbook().has_value());
  ASSERT_EQ(entries.passbook()->size(), 1u);
  EXPECT_EQ(entries.passbook()->front().amount(), 10.0);
  EXPECT_EQ(entries.passbook()->front().status(), std::nullopt);

  // The memberwise constructor writes "__typename" as "Mutation" and stores the empty device as
  // JSON null.
  Data data(std::nullopt);
  EXPECT_EQ(data.resultMap(), json::parse(R"({"__typename": "Mutation", "device": null})"));
  // A null device inside setPin is allowed. A missing vin is reported with its dotted path.
  EXPECT_EQ(Data::missingNonNullField(json::parse(
                R"({"device": {"__typename": "DeviceM", "setPin": {"__typename": "Vehicle", "vin": "V", "device": null}}})")),
            std::nullopt);
  EXPECT_EQ(Data::missingNonNullField(json::parse(
                R"({"device": {"__typename": "DeviceM", "setPin": {"__typename": "Vehicle", "device": null}}})")),
            "device.setPin.vin");
}

}  // namespace
}  // namespace mobrix::graphql
