// The client with generated operations, over the loopback HTTPS backend.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "mobrix/graphql/operations/SetPinMutationMutation.hpp"
#include "mobrix/graphql/operations/VerifyPinQueryQuery.hpp"
#include "tests/graphql/generated_operation_fixture.hpp"

namespace mobrix::graphql {
namespace {

using testsupport::GeneratedOperationTest;

// The scripted answer sets verifyPin to true. The test checks the decoded typed field and also the
// exact request body. In that body the input's keys come out sorted, "pin" before "vin", even
// though InputVerifyPin was built with the VIN first.
TEST_F(GeneratedOperationTest, VerifyPinQuerySendsItsDocumentAndReadsTheAnswer) {
  answerWith(nlohmann::json::parse(R"({"data":{"vehicles":{"__typename":"VehiclesQ","verifyPin":true}}})"));
  auto result = run(VerifyPinQueryQuery(InputVerifyPin(std::string("VIN1"), std::string("1234"))));
  ASSERT_TRUE(result.isObject()) << result.error()->localizedDescription();
  ASSERT_TRUE(result.value()->data.has_value());
  ASSERT_TRUE(result.value()->data->vehicles().has_value());
  // verifyPin() is an optional, so the comparison also fails if the field did not decode at all.
  EXPECT_EQ(result.value()->data->vehicles()->verifyPin(), std::optional<bool>(true));

  auto request = backend.lastRequest();
  ASSERT_TRUE(request.has_value());
  EXPECT_EQ(request->body,
            R"({"query":"query verifyPinQuery($inputVerifyPinVar: InputVerifyPin) {\n  vehicles {\n    )"
            R"(__typename\n    verifyPin(data: $inputVerifyPinVar)\n  }\n}","operationName":"verifyPinQuery",)"
            R"("variables":{"inputVerifyPinVar":{"pin":"1234","vin":"VIN1"}}})");
  // The operation name also travels as a header, and it must appear exactly once.
  EXPECT_EQ(request->headerValues("X-GraphQL-Operation-Name"), std::vector<std::string>{"verifyPinQuery"});
}

// A default-constructed VerifyPinQueryQuery holds no input. The body then carries an empty
// variables object instead of a member for the absent input.
TEST_F(GeneratedOperationTest, EmptyNullableVariableIsLeftOut) {
  answerWith(nlohmann::json::parse(R"({"data":{"vehicles":null}})"));
  auto result = run(VerifyPinQueryQuery());
  ASSERT_TRUE(result.isObject());
  EXPECT_FALSE(result.value()->data->vehicles().has_value());
  // value_or keeps the indexing working when the body does not parse as JSON. The expectation then
  // fails, because a missing "variables" reads as null.
  EXPECT_EQ(backend.lastRequest()->jsonBody().value_or(nlohmann::json())["variables"], nlohmann::json::object());
}

// The answer gives device.setPin.device without its id. Decoding must fail with
// missingNonNullField, and the message names the full dotted path to the missing field.
TEST_F(GeneratedOperationTest, SetPinAnswerMissingANonNullFieldFails) {
  answerWith(nlohmann::json::parse(R"({"data":{"device":{"__typename":"DeviceM","setPin":{)"
                                   R"("__typename":"Vehicle","vin":"VIN1","device":{)"
                                   R"("__typename":"Device","deviceId":"d1","macId":"m1",)"
                                   R"("status":"ACTIVATED","vehicle":null}}}}})"));
  auto result = run(SetPinMutationMutation(InputSetPin(nullptr, "VIN1", "4321", std::string("1234"))));
  ASSERT_TRUE(result.isError());
  EXPECT_EQ(result.error()->code, static_cast<long long>(GraphQLClientErrorCode::missingNonNullField));
  EXPECT_EQ(result.error()->localizedDescription(), "The answer lacks the non-null field device.setPin.device.id.");
  // A failed decode writes no records, so the store stays empty.
  EXPECT_EQ(store->cache().recordCount(), 0u);
}

}  // namespace
}  // namespace mobrix::graphql
