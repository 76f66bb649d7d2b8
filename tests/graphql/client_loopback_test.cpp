// The GraphQL client over the real transport: HTTPS to a loopback backend through the URL
// loading, default interceptors, results on the main queue.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "mobrix/config.hpp"
#include "mobrix/graphql/client/graphql_client.hpp"
#include "mobrix/platform/url_session.hpp"
#include "tests/graphql/client_test_operations.hpp"
#include "tests/graphql/generated_operation_fixture.hpp"
#include "tests/support/loopback_backend.hpp"
#include "tests/support/main_queue_support.hpp"

namespace mobrix::graphql {
namespace {

using testops::PingMutation;
using testops::VehicleQuery;
using testsupport::graphQLEndpointPath;
using testsupport::LoopbackBackend;
using testsupport::ScopedMainQueue;
using testsupport::ScriptedAnswer;
using testsupport::onMainQueue;

// The default chain with a header step in front, the way a framework configures its client.
class HeaderStepProvider final : public DefaultInterceptorProvider {
 public:
  using DefaultInterceptorProvider::DefaultInterceptorProvider;

  // Adds two headers and hands the request on unchanged otherwise. Because interceptors() puts it
  // first in the list, it runs before every default step.
  class HeaderStep final : public GraphQLInterceptor {
   public:
    void interceptAsync(const std::shared_ptr<RequestChain>& chain, HTTPRequest request,
                        std::optional<HTTPResponse> response) override {
      // This per-request Authorization is the value the first test expects to win over the
      // session's default header of the same name.
      request.addHeader("Authorization", "Bearer SECRET-TOKEN");
      request.addHeader("token", "0000");
      chain->proceedAsync(std::move(request), std::move(response));
    }
  };

  // Starts from the default list so the real network, parsing and cache steps stay in place.
  // withHeaderStep is read each time a chain is built, so a test can switch the step off before it
  // sends.
  InterceptorList interceptors(const OperationRequest& operation) override {
    InterceptorList list = DefaultInterceptorProvider::interceptors(operation);
    if (withHeaderStep) list.insert(list.begin(), std::make_shared<HeaderStep>());
    return list;
  }

  bool withHeaderStep = true;
};

class GraphQLClientLoopbackTest : public ::testing::Test {
 protected:
  // The session carries a default Authorization header. The client and the provider share one
  // store, which lets tests inspect what the cache write step stored.
  GraphQLClientLoopbackTest() {
    UrlSessionConfiguration configuration;
    configuration.httpAdditionalHeaders = {{"Authorization", "Bearer SESSION-DEFAULT"}};
    sessionClient = std::make_shared<UrlSessionClient>(configuration);
    provider = std::make_shared<HeaderStepProvider>(sessionClient, true, store);
    client = std::make_unique<GraphQLClient>(
        std::make_shared<RequestChainNetworkTransport>(provider, config::kGraphQLUrl), store);
  }

  // Fetches VehicleQuery{vin} and runs the main queue until its one result arrives.
  OperationResult<VehicleQuery::Data> fetchVehicle(const std::string& vin) {
    // The handler fills received. calls counts every invocation, so a doubled delivery shows up in
    // the check below.
    std::optional<OperationResult<VehicleQuery::Data>> received;
    int calls = 0;
    // fetchIgnoringCacheData sends every call to the backend. Cases run in a loop therefore never
    // read a previous case's answer from the store.
    client->fetch(VehicleQuery{vin}, CachePolicy::fetchIgnoringCacheData, [&](OperationResult<VehicleQuery::Data> result) {
      EXPECT_TRUE(onMainQueue());
      ++calls;
      received = std::move(result);
    });
    // runUntil pumps the main queue until the handler has run. drain then runs anything still
    // queued, so a second delivery would be counted before calls is checked.
    EXPECT_TRUE(mainQueue.runUntil([&] { return calls > 0; }));
    mainQueue.drain();
    EXPECT_EQ(calls, 1);
    // If no result arrived, a placeholder error stands in. The caller's checks then fail on its
    // "test" domain rather than on an empty optional.
    return received ? std::move(*received)
                    : OperationResult<VehicleQuery::Data>::error(Error("test", 0, "no result"));
  }

  // Members are destroyed in reverse order, so the client goes first and the queue and backend
  // outlive everything that might still post to them.
  ScopedMainQueue mainQueue;
  LoopbackBackend backend;
  // Declared before provider and client, so it is already built when the constructor body hands it
  // to both.
  std::shared_ptr<GraphQLStore> store = std::make_shared<GraphQLStore>(std::make_shared<InMemoryNormalizedCache>());
  std::shared_ptr<UrlSessionClient> sessionClient;
  std::shared_ptr<HeaderStepProvider> provider;
  std::unique_ptr<GraphQLClient> client;
};

TEST_F(GraphQLClientLoopbackTest, PostsTheOperationWithItsHeadersAndPublishesTheAnswer) {
  backend.on("POST", graphQLEndpointPath(),
             ScriptedAnswer::json(200, nlohmann::json::parse(
                                           R"({"data":{"vehicles":{"__typename":"VehiclesQ","get":{"__typename":"Vehicle",)"
                                           R"("id":"7","vin":"V-7","model":{"__typename":"Model","name":"Zip"}}}}})")));
  OperationResult<VehicleQuery::Data> result = fetchVehicle("V-7");
  ASSERT_TRUE(result.isObject()) << result.error()->localizedDescription();
  // resultMap is the raw answer object, indexed here along the selection down to the model name.
  EXPECT_EQ(result.value()->data->resultMap["vehicles"]["get"]["model"]["name"], "Zip");

  // Exactly one POST reached the backend, with no retry and no preflight.
  ASSERT_EQ(backend.requestCount(), 1u);
  auto request = backend.lastRequest();
  // The request reached the host named in the configured GraphQL URL.
  EXPECT_EQ(request->host, LoopbackBackend::hostOf(config::kGraphQLUrl));
  EXPECT_EQ(request->method, "POST");
  // Golden body: the query text keeps its two-space indentation, followed by operationName and
  // variables in that order.
  EXPECT_EQ(request->body,
            R"({"query":"query testVehicleQuery($vin: String!) {\n  vehicles {\n    __typename\n    )"
            R"(get(where: {vin: $vin}) {\n      __typename\n      id\n      vin\n      model {\n        )"
            R"(__typename\n        name\n      }\n    }\n  }\n}","operationName":"testVehicleQuery",)"
            R"("variables":{"vin":"V-7"}})");
  // headerValues returns every value sent under a name. A one-element vector shows the header was
  // neither missing nor duplicated by session defaults.
  EXPECT_EQ(request->headerValues("Content-Type"), std::vector<std::string>{"application/json"});
  EXPECT_EQ(request->headerValues("Accept"),
            std::vector<std::string>{"application/graphql-response+json, application/json"});
  EXPECT_EQ(request->headerValues("apollographql-client-name"), std::vector<std::string>{"mobrix"});
  EXPECT_EQ(request->headerValues("apollographql-client-version"), std::vector<std::string>{config::kVersionString});
  EXPECT_EQ(request->headerValues("X-GraphQL-Operation-Name"), std::vector<std::string>{"testVehicleQuery"});
  // The request's own Authorization wins; the session's default stands in only when it is missing.
  // Compared without printing: a failure message must not show a bearer value.
  EXPECT_TRUE(request->headerValues("Authorization") == std::vector<std::string>{"Bearer SECRET-TOKEN"})
      << "Authorization is not exactly the per-request value";
  EXPECT_EQ(request->headerValues("token"), std::vector<std::string>{"0000"});

  // The answer was normalized: the Vehicle with id 7 sits under its identity key "Vehicle:7", not
  // under a path from the query root.
  EXPECT_EQ(store->read("Vehicle:7").value_or(nlohmann::json())["vin"], "V-7");
}

TEST_F(GraphQLClientLoopbackTest, SessionDefaultHeaderStandsInWhenTheRequestLacksIt) {
  // Set before perform, so the chain built for this operation holds only the default steps.
  provider->withHeaderStep = false;
  backend.on("POST", graphQLEndpointPath(), ScriptedAnswer::json(200, {{"data", {{"ping", true}}}}));
  int calls = 0;
  // The true argument asks perform to publish the answer to the store.
  client->perform(PingMutation{}, true, [&](OperationResult<PingMutation::Data> result) {
    EXPECT_TRUE(result.isObject());
    EXPECT_TRUE(onMainQueue());
    ++calls;
  });
  ASSERT_TRUE(mainQueue.runUntil([&] { return calls > 0; }));
  auto request = backend.lastRequest();
  EXPECT_TRUE(request->headerValues("Authorization") == std::vector<std::string>{"Bearer SESSION-DEFAULT"})
      << "Authorization is not exactly the session default";
  // Without the header step, no token header is sent at all.
  EXPECT_TRUE(request->headerValues("token").empty());
  // PingMutation has no variables, so the body leaves the member out entirely rather than sending
  // null.
  EXPECT_FALSE(request->jsonBody().value_or(nlohmann::json::object()).contains("variables"));
}

// Each failure kind must reach the handler exactly once, on the main queue. Each must carry the
// expected domain, status and extension code, and none may echo request or response content.
TEST_F(GraphQLClientLoopbackTest, EachFailureKindArrivesOnceOnTheMainQueue) {
  struct Case {
    const char* name;
    ScriptedAnswer answer;
    std::string domain;
    std::optional<GraphQLClientErrorCode> code;  // for the client's own failures
    std::optional<std::string> description;      // when fixed
    std::optional<long> httpStatus;
    std::optional<std::string> extensionCode;
  };
  using C = GraphQLClientErrorCode;
  // A non-2xx answer with GraphQL errors takes the first message and its extension code, and keeps
  // the status. An HTML 500 gets a fixed text. A dropped connection comes from the URL layer, so
  // its code is left unchecked.
  const std::vector<Case> cases = {
      {"400 with GraphQL message",
       ScriptedAnswer::json(400, nlohmann::json::parse(R"({"errors":[{"message":"400, Bad Request: Wrong PIN"}]})")),
       kGraphQLClientErrorDomain, C::httpStatus, "400, Bad Request: Wrong PIN", 400, std::nullopt},
      {"400 as application/graphql-response+json",
       ScriptedAnswer::text(400, R"({"errors":[{"message":"Variable \"$vin\" got invalid value 17","extensions":{"code":"BAD_USER_INPUT"}}]})",
                            "application/graphql-response+json; charset=utf-8"),
       kGraphQLClientErrorDomain, C::httpStatus, R"(Variable "$vin" got invalid value 17)", 400, "BAD_USER_INPUT"},
      {"500 with a page", ScriptedAnswer::text(500, "<html>SECRETVIN</html>", "text/html"), kGraphQLClientErrorDomain,
       C::httpStatus, "The server answered with HTTP status 500.", 500, std::nullopt},
      {"errors and no data", ScriptedAnswer::json(200, nlohmann::json::parse(R"({"data":null,"errors":[{"message":"Bad input"}]})")),
       kGraphQLClientErrorDomain, C::graphQLErrors, "Bad input", 200, std::nullopt},
      {"missing non-null field",
       ScriptedAnswer::json(200, nlohmann::json::parse(
                                     R"({"data":{"vehicles":{"__typename":"VehiclesQ","get":{"__typename":"Vehicle","vin":"V"}}}})")),
       kGraphQLClientErrorDomain, C::missingNonNullField, "The answer lacks the non-null field vehicles.get.id.", 200,
       std::nullopt},
      {"malformed JSON", ScriptedAnswer::malformedJson(), kGraphQLClientErrorDomain, C::invalidResponse,
       "The server's answer is not a valid GraphQL response.", 200, std::nullopt},
      {"dropped connection", ScriptedAnswer::drop(), platform::kUrlErrorDomain, std::nullopt, std::nullopt, std::nullopt,
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each iteration scripts its case's answer at the GraphQL path before fetching.
    backend.on("POST", graphQLEndpointPath(), c.answer);
    // The VIN variable doubles as a marker: no error text may contain it.
    OperationResult<VehicleQuery::Data> result = fetchVehicle("SECRETVIN");
    ASSERT_TRUE(result.isError());
    const Error& error = *result.error();
    EXPECT_EQ(error.domain, c.domain);
    if (c.code) {
      EXPECT_EQ(error.code, static_cast<long long>(*c.code));
    }
    if (c.description) {
      EXPECT_EQ(error.localizedDescription(), *c.description);
    }
    // httpStatus is 200 for failures found inside a 200 answer. It is absent for a dropped
    // connection, where no status arrived.
    EXPECT_EQ(error.httpStatus, c.httpStatus);
    EXPECT_EQ(error.extensionCode, c.extensionCode);
    // Neither the VIN from the variables, which also appears in the HTML page, nor the per-request
    // token may leak into a description.
    for (const char* secret : {"SECRETVIN", "SECRET-TOKEN"}) {
      EXPECT_EQ(error.localizedDescription().find(secret), std::string::npos);
    }
  }
  // None of the failing answers left records in the store.
  EXPECT_EQ(store->cache().recordCount(), 0u);
}

TEST_F(GraphQLClientLoopbackTest, OperationStartedOnAnotherThreadDeliversOnTheMainQueue) {
  backend.on("POST", graphQLEndpointPath(), ScriptedAnswer::json(200, {{"data", {{"ping", true}}}}));
  int calls = 0;
  // perform is called off the main thread. The handler must still run on the main queue, not on
  // the caller's thread.
  std::thread caller([&] {
    client->perform(PingMutation{}, true, [&](OperationResult<PingMutation::Data> result) {
      EXPECT_TRUE(onMainQueue());
      EXPECT_TRUE(result.isObject());
      ++calls;
    });
  });
  // After join, the only way calls can rise is delivery through the main queue pumped below.
  caller.join();
  ASSERT_TRUE(mainQueue.runUntil([&] { return calls > 0; }));
  mainQueue.drain();
  EXPECT_EQ(calls, 1);
}

TEST_F(GraphQLClientLoopbackTest, SessionClientHandsCompletionsToItsCallbackQueue) {
  backend.on("POST", graphQLEndpointPath(), ScriptedAnswer::json(200, {{"data", nullptr}}));
  platform::RunLoop callbackQueue;
  // The session is given its own callback queue, and completions for sendRequest are handed to
  // that queue.
  UrlSessionClient session(UrlSessionConfiguration::defaultConfiguration(), &callbackQueue);
  bool runningCallbackQueue = false;
  int calls = 0;
  platform::UrlRequest request;
  request.method = "POST";
  request.url = config::kGraphQLUrl;
  request.body = "{}";
  session.sendRequest(request, [&](Response<platform::UrlResponse> result) {
    EXPECT_TRUE(runningCallbackQueue);
    EXPECT_TRUE(result.isObject());
    ++calls;
  });
  // Each predicate check runs the callback queue's pending work with the flag raised. The
  // handler's check therefore proves it ran inside runPending.
  ASSERT_TRUE(mainQueue.runUntil([&] {
    runningCallbackQueue = true;
    callbackQueue.runPending();
    runningCallbackQueue = false;
    return calls > 0;
  }));
  EXPECT_EQ(calls, 1);
}

TEST_F(GraphQLClientLoopbackTest, InvalidatedSessionClientSendsNothing) {
  auto session = std::make_shared<UrlSessionClient>();
  {
    // The provider invalidates its client when it goes away.
    DefaultInterceptorProvider released(session, true, store);
  }
  // Destroying the provider left the shared session invalidated.
  EXPECT_TRUE(session->isInvalidated());
  // The stale client sends through that invalidated session.
  GraphQLClient stale(std::make_shared<RequestChainNetworkTransport>(
                          std::make_shared<DefaultInterceptorProvider>(session, false, store), config::kGraphQLUrl),
                      store);
  std::optional<Error> error;
  // The failure still arrives as a result on the main queue rather than being dropped.
  stale.perform(PingMutation{}, true, [&](OperationResult<PingMutation::Data> result) {
    EXPECT_TRUE(onMainQueue());
    if (result.error()) error = *result.error();
  });
  ASSERT_TRUE(mainQueue.runUntil([&] { return error.has_value(); }));
  EXPECT_EQ(error->code, static_cast<long long>(GraphQLClientErrorCode::sessionInvalidated));
  // The invalidated session sent nothing to the backend.
  EXPECT_EQ(backend.requestCount(), 0u);
}

}  // namespace
}  // namespace mobrix::graphql
