// The client with generated operations, over the loopback HTTPS backend.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "mobrix/config.hpp"
#include "mobrix/graphql/client/graphql_client.hpp"
#include "mobrix/graphql/operations/SetPinMutationMutation.hpp"
#include "mobrix/graphql/operations/VerifyPinQueryQuery.hpp"
#include "tests/support/loopback_backend.hpp"
#include "tests/support/main_queue_support.hpp"

namespace mobrix::graphql {
namespace {

using testsupport::LoopbackBackend;
using testsupport::ScopedMainQueue;
using testsupport::ScriptedAnswer;
using testsupport::onMainQueue;

std::string endpointPath() {
  std::string url = config::kGraphQLUrl;
  std::string host = LoopbackBackend::hostOf(url);
  std::string path = url.substr(url.find(host) + host.size());
  return path.empty() ? "/" : path;
}

class GeneratedOperationTest : public ::testing::Test {
 protected:
  GeneratedOperationTest() {
    auto provider = std::make_shared<DefaultInterceptorProvider>(std::make_shared<UrlSessionClient>(), true, store);
    client = std::make_unique<GraphQLClient>(
        std::make_shared<RequestChainNetworkTransport>(provider, config::kGraphQLUrl), store);
  }

  template <class Op>
  OperationResult<typename Op::Data> run(const Op& operation) {
    std::optional<OperationResult<typename Op::Data>> received;
    auto handler = [&](OperationResult<typename Op::Data> result) {
      EXPECT_TRUE(onMainQueue());
      EXPECT_FALSE(received.has_value());
      received = std::move(result);
    };
    if constexpr (Op::operationType == OperationType::query) {
      client->fetch(operation, CachePolicy::fetchIgnoringCacheData, handler);
    } else {
      client->perform(operation, true, handler);
    }
    EXPECT_TRUE(mainQueue.runUntil([&] { return received.has_value(); }));
    mainQueue.drain();
    return received ? std::move(*received) : OperationResult<typename Op::Data>::error(Error("test", 0, "no result"));
  }

  ScopedMainQueue mainQueue;
  LoopbackBackend backend;
  std::shared_ptr<GraphQLStore> store = std::make_shared<GraphQLStore>(std::make_shared<InMemoryNormalizedCache>());
  std::unique_ptr<GraphQLClient> client;
};

TEST_F(GeneratedOperationTest, VerifyPinQuerySendsItsDocumentAndReadsTheAnswer) {
  backend.on("POST", endpointPath(),
             ScriptedAnswer::json(200, nlohmann::json::parse(
                                           R"({"data":{"vehicles":{"__typename":"VehiclesQ","verifyPin":true}}})")));
  auto result = run(VerifyPinQueryQuery(InputVerifyPin(std::string("VIN1"), std::string("1234"))));
  ASSERT_TRUE(result.isObject()) << result.error()->localizedDescription();
  ASSERT_TRUE(result.value()->data.has_value());
  ASSERT_TRUE(result.value()->data->vehicles().has_value());
  EXPECT_EQ(result.value()->data->vehicles()->verifyPin(), std::optional<bool>(true));

  auto request = backend.lastRequest();
  ASSERT_TRUE(request.has_value());
  EXPECT_EQ(request->body,
            R"({"query":"query verifyPinQuery($inputVerifyPinVar: InputVerifyPin) {\n  vehicles {\n    )"
            R"(__typename\n    verifyPin(data: $inputVerifyPinVar)\n  }\n}","operationName":"verifyPinQuery",)"
            R"("variables":{"inputVerifyPinVar":{"pin":"1234","vin":"VIN1"}}})");
  EXPECT_EQ(request->headerValues("X-GraphQL-Operation-Name"), std::vector<std::string>{"verifyPinQuery"});
}

TEST_F(GeneratedOperationTest, EmptyNullableVariableIsLeftOut) {
  backend.on("POST", endpointPath(),
             ScriptedAnswer::json(200, nlohmann::json::parse(R"({"data":{"vehicles":null}})")));
  auto result = run(VerifyPinQueryQuery());
  ASSERT_TRUE(result.isObject());
  EXPECT_FALSE(result.value()->data->vehicles().has_value());
  EXPECT_EQ(backend.lastRequest()->jsonBody().value_or(nlohmann::json())["variables"], nlohmann::json::object());
}

TEST_F(GeneratedOperationTest, SetPinAnswerMissingANonNullFieldFails) {
  backend.on("POST", endpointPath(),
             ScriptedAnswer::json(200, nlohmann::json::parse(R"({"data":{"device":{"__typename":"DeviceM","setPin":{)"
                                                             R"("__typename":"Vehicle","vin":"VIN1","device":{)"
                                                             R"("__typename":"Device","deviceId":"d1","macId":"m1",)"
                                                             R"("status":"ACTIVATED","vehicle":null}}}}})")));
  auto result = run(SetPinMutationMutation(InputSetPin(nullptr, "VIN1", "4321", std::string("1234"))));
  ASSERT_TRUE(result.isError());
  EXPECT_EQ(result.error()->code, static_cast<long long>(GraphQLClientErrorCode::missingNonNullField));
  EXPECT_EQ(result.error()->localizedDescription(), "The answer lacks the non-null field device.setPin.device.id.");
  EXPECT_EQ(store->cache().recordCount(), 0u);
}

}  // namespace
}  // namespace mobrix::graphql
