// The GraphQL client without a network: request body and headers, response parsing and the
// failure contract, the store, cache policies, interceptor chains and result delivery. The
// "network" here is a scripted interceptor; client_loopback_test.cpp covers the real transport.
#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "mobrix/graphql/client/graphql_client.hpp"
#include "mobrix/graphql/client/internal/response_parsing.hpp"
#include "tests/graphql/client_test_operations.hpp"
#include "tests/support/main_queue_support.hpp"

namespace mobrix::graphql {
namespace {

using testops::BrokenVariablesMutation;
using testops::ChainQuery;
using testops::PingQuery;
using testops::VehicleQuery;
using testsupport::ScopedMainQueue;
using testsupport::onMainQueue;

// ---- request body ----

TEST(GraphQLRequestBody, GoldenBodies) {
  // The variables are built with vin before pin, yet the golden body below lists pin first,
  // because the object keeps its keys sorted.
  OperationRequest withVariables;
  withVariables.operationName = "verifyPinQuery";
  withVariables.document = "query verifyPinQuery($v: InputVerifyPin) {\n  vehicles {\n    __typename\n  }\n}";
  withVariables.variables = nlohmann::json{{"v", {{"vin", "V1"}, {"pin", "1234"}}}};
  // makeRequestBody returns an error result instead of a string when the variables cannot be
  // encoded.
  Response<std::string> body = makeRequestBody(withVariables);
  ASSERT_TRUE(body.isObject());
  EXPECT_EQ(*body.value(),
            R"({"query":"query verifyPinQuery($v: InputVerifyPin) {\n  vehicles {\n    __typename\n  }\n}",)"
            R"("operationName":"verifyPinQuery","variables":{"v":{"pin":"1234","vin":"V1"}}})");

  // With variables left unset, the body has only query and operationName, and no "variables":null
  // member.
  OperationRequest without;
  without.operationName = "ping";
  without.document = "query ping {\n  ping\n}";
  body = makeRequestBody(without);
  ASSERT_TRUE(body.isObject());
  EXPECT_EQ(*body.value(), R"({"query":"query ping {\n  ping\n}","operationName":"ping"})");
}

TEST(GraphQLRequestBody, UnencodableVariablesFailWithoutNamingTheValue) {
  // Each case puts a recognizable marker value next to the part that cannot be encoded. The check
  // below proves the error text never echoes variable values. NaN and infinity have no JSON form,
  // and an array fails because variables must be an object.
  const std::vector<nlohmann::json> cases = {
      {{"secret", std::string("hunter2\xff")}},  // invalid UTF-8
      {{"secret", "hunter2"}, {"ratio", std::numeric_limits<double>::quiet_NaN()}},
      {{"secret", "hunter2"}, {"list", {1.0, std::numeric_limits<double>::infinity()}}},
      nlohmann::json::array({"hunter2"}),  // variables must be an object
  };
  for (const auto& variables : cases) {
    OperationRequest request;
    request.operationName = "op";
    request.document = "query op { a }";
    request.variables = variables;
    Response<std::string> body = makeRequestBody(request);
    ASSERT_TRUE(body.isError());
    EXPECT_EQ(body.error()->code, static_cast<long long>(GraphQLClientErrorCode::variablesNotEncodable));
    EXPECT_EQ(body.error()->localizedDescription().find("hunter2"), std::string::npos);
  }
}

// ---- response parsing and the failure contract ----

struct ParseCase {
  const char* name;
  // nullopt means no body arrived at all, a case kept apart from an empty string.
  std::optional<std::string> body;
  // Selects which of the fields below the loop checks.
  bool success;
  GraphQLClientErrorCode code;  // when !success
  std::string description;      // when !success
  bool hasData;                 // when success
  std::size_t errorCount;       // when success
};

TEST(GraphQLResponseParsing, FailureContractTable) {
  using C = GraphQLClientErrorCode;
  const std::string invalid = "The server's answer is not a valid GraphQL response.";
  // The table works as follows. Data that is an object or null succeeds, and any errors alongside
  // it are kept. Errors with absent or null data fail as graphQLErrors, with the first message or
  // a fixed text. A missing non-null field fails with its dotted path. Everything else fails as
  // invalidResponse with one fixed text.
  const std::vector<ParseCase> cases = {
      {"data", R"({"data":{"vehicles":{"__typename":"VehiclesQ","get":null}}})", true, {}, "", true, 0},
      {"null data", R"({"data":null})", true, {}, "", false, 0},
      {"data with errors", R"({"data":{"vehicles":null},"errors":[{"message":"partial"}]})", true, {}, "", true, 1},
      {"errors only", R"({"errors":[{"message":"400, Bad Request: Wrong PIN"},{"message":"second"}]})", false,
       C::graphQLErrors, "400, Bad Request: Wrong PIN", false, 0},
      {"errors, null data", R"({"data":null,"errors":[{"message":"Bad input"}]})", false, C::graphQLErrors, "Bad input",
       false, 0},
      {"error without message", R"({"errors":[{"path":["x"]}]})", false, C::graphQLErrors,
       "The server answered with errors and no data.", false, 0},
      {"missing non-null id", R"({"data":{"vehicles":{"__typename":"VehiclesQ","get":{"__typename":"Vehicle","vin":"V"}}}})",
       false, C::missingNonNullField, "The answer lacks the non-null field vehicles.get.id.", false, 0},
      {"not JSON", "<html>hunter2</html>", false, C::invalidResponse, invalid, false, 0},
      {"truncated", R"({"data":{"vehicles":)", false, C::invalidResponse, invalid, false, 0},
      {"array", "[]", false, C::invalidResponse, invalid, false, 0},
      {"empty object", "{}", false, C::invalidResponse, invalid, false, 0},
      {"empty errors, no data", R"({"errors":[]})", false, C::invalidResponse, invalid, false, 0},
      {"data not an object", R"({"data":5})", false, C::invalidResponse, invalid, false, 0},
      {"errors not a list", R"({"data":null,"errors":"x"})", false, C::invalidResponse, invalid, false, 0},
      {"empty body", "", false, C::invalidResponse, invalid, false, 0},
      {"no body", std::nullopt, false, C::invalidResponse, invalid, false, 0},
      {"nested too deep", std::string(300, '[') + std::string(300, ']'), false, C::invalidResponse, invalid, false, 0},
  };
  // The operation supplies the selection that the non-null check follows. The VIN itself plays no
  // part in parsing.
  auto operation = makeOperationRequest(VehicleQuery{"VIN-1"});
  ASSERT_TRUE(operation.isObject());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // No HTTP status is passed here; the next test passes 200 and expects it kept on the result.
    RawResult result = internal::parseResponseBody(c.body, **operation.value());
    ASSERT_EQ(result.isObject(), c.success);
    if (c.success) {
      EXPECT_EQ(result.value()->data.has_value(), c.hasData);
      EXPECT_EQ(result.value()->errors.size(), c.errorCount);
    } else {
      EXPECT_EQ(result.error()->domain, kGraphQLClientErrorDomain);
      EXPECT_EQ(result.error()->code, static_cast<long long>(c.code));
      EXPECT_EQ(result.error()->localizedDescription(), c.description);
    }
  }
}

TEST(GraphQLResponseParsing, ErrorsOfASuccessKeepTheirEntriesAndMakeItsFailure) {
  auto operation = makeOperationRequest(PingQuery{});
  // The second error entry is a bare string. It is kept as an entry with an empty message and no
  // extension code.
  RawResult result = internal::parseResponseBody(
      R"({"data":{"ping":null},"errors":[{"message":"late","path":["ping"],"extensions":{"code":"TIMEOUT"}},"odd"]})",
      **operation.value(), 200);
  ASSERT_TRUE(result.isObject());
  EXPECT_EQ(result.value()->httpStatus, std::optional<long>(200));
  ASSERT_EQ(result.value()->errors.size(), 2u);
  EXPECT_EQ(result.value()->errors[0].message, "late");
  EXPECT_EQ(result.value()->errors[0].object["path"], nlohmann::json::array({"ping"}));
  EXPECT_EQ(result.value()->errors[0].extensionCode(), std::optional<std::string>("TIMEOUT"));
  EXPECT_EQ(result.value()->errors[1].message, "");
  EXPECT_EQ(result.value()->errors[1].extensionCode(), std::nullopt);
  // errorsAsFailure builds a graphQLErrors error, code 3, from the first entry. It takes that
  // entry's message and extension code, plus the result's HTTP status.
  EXPECT_EQ(result.value()->errorsAsFailure(), Error(kGraphQLClientErrorDomain, 3, "late", 200, "TIMEOUT"));

  // Without a message the failure still stands, with a fixed text; without errors there is none.
  GraphQLResult<nlohmann::json> unnamed;
  // The extension code here is the number 7, not a string. The expected failure carries no
  // extension code, and no status, since none was set.
  unnamed.errors = {GraphQLError{"", nlohmann::json::parse(R"({"extensions":{"code":7}})")}};
  // An empty first message falls back to a fixed text, which differs from the one used when data
  // is missing.
  EXPECT_EQ(unnamed.errorsAsFailure(), Error(kGraphQLClientErrorDomain, 3, "The server answered with errors."));
  // A result without errors yields no failure.
  EXPECT_EQ(GraphQLResult<nlohmann::json>().errorsAsFailure(), std::nullopt);
}

TEST(GraphQLResponseParsing, HttpStatusFailures) {
  struct Case {
    long status;
    std::optional<std::string> body;
    std::string description;
    std::optional<std::string> extensionCode;
  };
  const std::vector<Case> cases = {
      {400, R"({"errors":[{"message":"400, Bad Request: Wrong PIN"}]})", "400, Bad Request: Wrong PIN", std::nullopt},
      {401, R"({"data":null,"errors":[{"message":"Unauthorized","extensions":{"code":"UNAUTHENTICATED"}}]})",
       "Unauthorized", "UNAUTHENTICATED"},
      {502, "<html>Bad gateway for token hunter2</html>", "The server answered with HTTP status 502.", std::nullopt},
      {500, std::nullopt, "The server answered with HTTP status 500.", std::nullopt},
      {404, R"({"errors":[{"message":"","extensions":{"code":"NOT_FOUND"}}]})", "The server answered with HTTP status 404.",
       "NOT_FOUND"},
  };
  for (const auto& c : cases) {
    // httpStatusError always returns code 2 with the status. It uses the first error message when
    // that is non-empty, otherwise a fixed text naming the status. Non-GraphQL bodies, such as the
    // 502 page, never leak into the text. The 404 case shows the extension code is kept even when
    // the message is empty.
    EXPECT_EQ(internal::httpStatusError(c.status, c.body),
              Error(kGraphQLClientErrorDomain, 2, c.description, c.status, c.extensionCode));
  }
}

// ---- the store ----

nlohmann::json vehicleAnswer(const std::string& id, const std::string& vin, const std::string& modelName) {
  // Only the second tag has an id, so one tag is stored by identity and the other by path.
  return {{"__typename", "Query"},
          {"vehicles",
           {{"__typename", "VehiclesQ"},
            {"get",
             {{"__typename", "Vehicle"},
              {"id", id},
              {"vin", vin},
              {"model", {{"__typename", "Model"}, {"name", modelName}}},
              {"tags", {{{"__typename", "Tag"}, {"label", "a"}}, {{"__typename", "Tag"}, {"id", 9}, {"label", "b"}}}}}}}}};
}

TEST(GraphQLStoreTest, NormalizesByIdentityElseByPath) {
  // The key starts with the type's root and the operation name. The variables go in a
  // parenthesized part that never spells out their raw values.
  const std::string root = GraphQLStore::rootKey(OperationType::query, "fetchVehicleQuery", nlohmann::json{{"vin", "SECRETVIN"}});
  EXPECT_EQ(root.rfind("QUERY_ROOT.fetchVehicleQuery(", 0), 0u);
  EXPECT_EQ(root.find("SECRETVIN"), std::string::npos);

  // normalize keys each object with __typename and id as "Type:id", and each other object as its
  // parent's key plus the field path. Each nested object is replaced by {"__ref": key}.
  auto records = GraphQLStore::normalize(root, vehicleAnswer("7", "V-7", "Zip"));
  ASSERT_EQ(records.count(root), 1u);
  EXPECT_EQ(records[root]["vehicles"], (nlohmann::json{{"__ref", root + ".vehicles"}}));
  EXPECT_EQ(records[root + ".vehicles"]["get"], (nlohmann::json{{"__ref", "Vehicle:7"}}));
  EXPECT_EQ(records["Vehicle:7"]["vin"], "V-7");
  EXPECT_EQ(records["Vehicle:7"]["model"], (nlohmann::json{{"__ref", "Vehicle:7.model"}}));
  EXPECT_EQ(records["Vehicle:7.model"]["name"], "Zip");
  // A list keeps its order. Index 0 has no id, so it becomes a path record. Index 1 becomes Tag:9.
  EXPECT_EQ(records["Vehicle:7"]["tags"],
            (nlohmann::json{{{"__ref", "Vehicle:7.tags.0"}}, {{"__ref", "Tag:9"}}}));
  // The six records are the root, root.vehicles, Vehicle:7, Vehicle:7.model, Vehicle:7.tags.0 and
  // Tag:9.
  EXPECT_EQ(records.size(), 6u);
}

TEST(GraphQLStoreTest, RootKeysTellVariablesApartButNotTheirOrder) {
  auto key = [](const nlohmann::json& v) { return GraphQLStore::rootKey(OperationType::query, "op", v); };
  // Variables in a different order give the same key; a different value gives another key. With no
  // variables the key is just the root and the name, and mutations use MUTATION_ROOT.
  EXPECT_EQ(key(nlohmann::json::parse(R"({"a":1,"b":2})")), key(nlohmann::json::parse(R"({"b":2,"a":1})")));
  EXPECT_NE(key(nlohmann::json{{"a", 1}}), key(nlohmann::json{{"a", 2}}));
  EXPECT_EQ(GraphQLStore::rootKey(OperationType::query, "op", std::nullopt), "QUERY_ROOT.op");
  EXPECT_EQ(GraphQLStore::rootKey(OperationType::mutation, "op", std::nullopt), "MUTATION_ROOT.op");
}

TEST(GraphQLStoreTest, ReadsBackWhatWasPublishedAndSharesRecordsById) {
  GraphQLStore store(std::make_shared<InMemoryNormalizedCache>());
  const std::string first = GraphQLStore::rootKey(OperationType::query, "byVin", nlohmann::json{{"vin", "V-7"}});
  const std::string second = GraphQLStore::rootKey(OperationType::query, "byId", nlohmann::json{{"id", "7"}});
  store.publish(first, vehicleAnswer("7", "V-7", "Zip"));
  // read reassembles the published tree by following each __ref back into place.
  EXPECT_EQ(store.read(first), vehicleAnswer("7", "V-7", "Zip"));
  // The second root was never published, so reading it gives nullopt even though Vehicle:7 already
  // exists.
  EXPECT_EQ(store.read(second), std::nullopt);

  // Another operation answers the same vehicle with a newer model name: both reads see it.
  store.publish(second, vehicleAnswer("7", "V-7", "Zap"));
  // The first root's reference leads to the same Vehicle:7 and its model record, which the second
  // publish overwrote.
  EXPECT_EQ(store.read(first)->at("vehicles").at("get").at("model").at("name"), "Zap");
  EXPECT_EQ(store.read(second), vehicleAnswer("7", "V-7", "Zap"));
}

TEST(GraphQLStoreTest, CyclesAndMissingRecordsReadAsAbsent) {
  GraphQLStore store(std::make_shared<InMemoryNormalizedCache>());
  // Vehicle:1 -> device Device:2 -> vehicle Vehicle:1.
  store.publish("QUERY_ROOT.cycle",
                {{"vehicle",
                  {{"__typename", "Vehicle"},
                   {"id", "1"},
                   {"device", {{"__typename", "Device"}, {"id", "2"}, {"vehicle", {{"__typename", "Vehicle"}, {"id", "1"}}}}}}}});
  // A read without a document follows every __ref. The loop Vehicle:1 -> Device:2 -> Vehicle:1
  // makes it return nullopt instead of recursing forever.
  EXPECT_EQ(store.read("QUERY_ROOT.cycle"), std::nullopt);
  EXPECT_EQ(store.read("QUERY_ROOT.unknown"), std::nullopt);
  // clear drops every record, including ones no root reaches.
  store.clear();
  EXPECT_EQ(store.cache().recordCount(), 0u);
}

// Records are shared, and the one for Node:k holds every field any answer gave it; reading along
// the document's selection gives back exactly the answer, not a tree that doubles per level.
TEST(GraphQLStoreTest, ReadsFollowTheSelectionSoSharedRecordsDoNotMultiply) {
  GraphQLStore store(std::make_shared<InMemoryNormalizedCache>());
  // publish reports whether the answer was accepted.
  ASSERT_TRUE(store.publish("QUERY_ROOT.chainQuery", ChainQuery::answer()));
  // With the document, the read expands only the fields selected at each place, so shared records
  // are expanded no further than the selection.
  EXPECT_EQ(store.read("QUERY_ROOT.chainQuery", ChainQuery::operationDocument), ChainQuery::answer());
  // The whole-tree read would expand every shared record in place: it gives up instead.
  EXPECT_EQ(store.read("QUERY_ROOT.chainQuery"), std::nullopt);
}

// The same vehicle under its device (Vehicle:1 -> Device:2 -> Vehicle:1) is a cycle among the
// records, but not in the document: the answer reads back, each place with its own fields.
TEST(GraphQLStoreTest, RecordsThatReferToEachOtherReadBackAsFarAsTheSelectionGoes) {
  // The document exercises the reader: a string argument holding braces and an escaped quote, a
  // directive, a fragment defined after its use, an inline fragment, an alias and a comment
  // containing a brace. The answer uses the alias "plate" as its key.
  const char* document = R"(query cycleQuery($vin: String!) {
    vehicle(where: {vin: $vin, note: "a } { \" quote"}) @include(if: true) {
      ...VehicleFields
      device { __typename id
        vehicle { __typename id ... on Vehicle { vin } } }
    }
  }
  # a comment { with braces
  fragment VehicleFields on Vehicle { __typename id vin plate: registration })";
  const nlohmann::json answer = {
      {"vehicle",
       {{"__typename", "Vehicle"},
        {"id", "1"},
        {"vin", "V1"},
        {"plate", "KA-01"},
        {"device",
         {{"__typename", "Device"}, {"id", "2"}, {"vehicle", {{"__typename", "Vehicle"}, {"id", "1"}, {"vin", "V1"}}}}}}}};
  GraphQLStore store(std::make_shared<InMemoryNormalizedCache>());
  ASSERT_TRUE(store.publish("QUERY_ROOT.cycleQuery", answer));
  // The inner vehicle comes back with only __typename, id and vin, as selected there, although the
  // record Vehicle:1 also holds plate and device.
  EXPECT_EQ(store.read("QUERY_ROOT.cycleQuery", document), answer);
  // A document the reader cannot follow, or a selection the records do not hold, reads as absent.
  EXPECT_EQ(store.read("QUERY_ROOT.cycleQuery", "query { vehicle { ...Missing } }"), std::nullopt);
  EXPECT_EQ(store.read("QUERY_ROOT.cycleQuery", "query { vehicle { id"), std::nullopt);
  EXPECT_EQ(store.read("QUERY_ROOT.cycleQuery", "query { vehicle }"), std::nullopt);
}

TEST(GraphQLStoreTest, AnswersBeyondTheDepthOrSizeBoundAreNotStored) {
  GraphQLStore store(std::make_shared<InMemoryNormalizedCache>());
  nlohmann::json deep = {{"leaf", true}};
  // The loop wraps the leaf in kMaxDepth + 1 levels of "child", one past the depth bound.
  for (int i = 0; i < GraphQLStore::kMaxDepth + 1; ++i) deep = {{"child", deep}};
  EXPECT_FALSE(store.publish("QUERY_ROOT.deep", deep));
  nlohmann::json wide = {{"list", nlohmann::json::array()}};
  // A single list of kMaxValues entries is already refused by publish.
  for (std::size_t i = 0; i < GraphQLStore::kMaxValues; ++i) wide["list"].push_back(1);
  EXPECT_FALSE(store.publish("QUERY_ROOT.wide", wide));
  // Refused answers leave no partial records behind.
  EXPECT_EQ(store.cache().recordCount(), 0u);
  // A small answer is still accepted after the refusals.
  EXPECT_TRUE(store.publish("QUERY_ROOT.small", {{"list", {1, 2, 3}}}));
}

// ---- the client over a scripted network ----

// Stands in for the network step: records every request it is given and answers, on the main
// queue, from a script of HTTP answers or transport errors.
class ScriptedNetwork final : public GraphQLInterceptor {
 public:
  // When transportError is set, the chain fails with it and the status and body are ignored.
  struct Answer {
    long status = 200;
    std::optional<std::string> body;
    std::optional<Error> transportError;
  };

  void interceptAsync(const std::shared_ptr<RequestChain>& chain, HTTPRequest request,
                      std::optional<HTTPResponse>) override {
    // Requests are recorded before answering, including ones whose answer is a transport error.
    requests.push_back(request);
    // Takes the script's front entry, or answers 200 with {"data":null} once the script is empty.
    Answer answer = script.empty() ? Answer{200, R"({"data":null})", std::nullopt} : script.front();
    if (!script.empty()) script.erase(script.begin());
    // Answering through a post keeps the result from ever arriving inside the fetch call. The
    // lambda holds its own copy of chain, which keeps the chain alive until the post runs.
    platform::MainQueue::post([chain, request = std::move(request), answer]() mutable {
      if (answer.transportError) {
        chain->handleErrorAsync(*answer.transportError);
        return;
      }
      HTTPResponse response;
      response.statusCode = answer.status;
      response.body = answer.body;
      // The response goes on to the steps after the network: status check, parsing and cache
      // write.
      chain->proceedAsync(std::move(request), std::move(response));
    });
  }

  std::vector<Answer> script;
  std::vector<HTTPRequest> requests;
};

// Adds one header and proceeds, or fails the request; logs its name so order can be checked.
class TestStep final : public GraphQLInterceptor {
 public:
  // log is held by reference, so it must outlive the step.
  TestStep(std::string name, std::vector<std::string>& log, bool fails = false)
      : name_(std::move(name)), log_(log), fails_(fails) {}
  void interceptAsync(const std::shared_ptr<RequestChain>& chain, HTTPRequest request,
                      std::optional<HTTPResponse> response) override {
    // The name is logged before either branch, so a failing step still shows in the order log.
    log_.push_back(name_);
    if (fails_) {
      // Failing ends the chain: later steps and the network never run.
      chain->handleErrorAsync(Error("test.step", 42, "refused by " + name_));
      return;
    }
    // addHeader appends, so two steps leave two X-Step entries in step order.
    request.addHeader("X-Step", name_);
    chain->proceedAsync(std::move(request), std::move(response));
  }

 private:
  std::string name_;
  std::vector<std::string>& log_;
  bool fails_;
};

// The default steps after the network, with test steps in front and the scripted network.
class TestProvider final : public InterceptorProvider {
 public:
  explicit TestProvider(std::shared_ptr<GraphQLStore> store) : store_(std::move(store)) {}
  // Builds a fresh list for each operation. The front steps come first, then the shared network,
  // then the status check before JSON parsing, and the cache write last.
  InterceptorList interceptors(const OperationRequest&) override {
    InterceptorList list;
    for (const auto& step : front) list.push_back(step);
    list.push_back(network);
    list.push_back(std::make_shared<ResponseCodeInterceptor>());
    list.push_back(std::make_shared<JSONResponseParsingInterceptor>());
    list.push_back(std::make_shared<CacheWriteInterceptor>(store_));
    return list;
  }

  InterceptorList front;
  // A single network serves every operation, so requests and script consumption accumulate across
  // fetches in one test.
  std::shared_ptr<ScriptedNetwork> network = std::make_shared<ScriptedNetwork>();

 private:
  std::shared_ptr<GraphQLStore> store_;
};

class GraphQLClientTest : public ::testing::Test {
 protected:
  ScopedMainQueue mainQueue{true};
  std::shared_ptr<GraphQLStore> store = std::make_shared<GraphQLStore>(std::make_shared<InMemoryNormalizedCache>());
  std::shared_ptr<TestProvider> provider = std::make_shared<TestProvider>(store);
  // The transport adds the extra header and the client name and version, which appear in the sent
  // headers.
  GraphQLClient client{std::make_shared<RequestChainNetworkTransport>(
                           provider, "https://graphql.test.example", platform::HeaderList{{"X-Extra", "1"}}, "tester", "9.9"),
                       store};

  // Wraps vehicleAnswer under "data", with the VIN derived as "V-" plus id.
  std::string answerFor(const std::string& id, const std::string& modelName) {
    return nlohmann::json{{"data", vehicleAnswer(id, "V-" + id, modelName)}}.dump();
  }
};

TEST_F(GraphQLClientTest, SendsHeadersInOrderAndDeliversTypedDataOnTheMainQueueOnce) {
  std::vector<std::string> log;
  provider->front = {std::make_shared<TestStep>("first", log), std::make_shared<TestStep>("second", log)};
  provider->network->script = {{200, answerFor("7", "Zip"), std::nullopt}};

  int calls = 0;
  std::optional<OperationResult<VehicleQuery::Data>> received;
  client.fetch(VehicleQuery{"V-7"}, CachePolicy::fetchIgnoringCacheData, [&](OperationResult<VehicleQuery::Data> result) {
    EXPECT_TRUE(onMainQueue());
    ++calls;
    received = std::move(result);
  });
  EXPECT_EQ(calls, 0);  // never inside the call
  mainQueue.drain();
  ASSERT_EQ(calls, 1);
  ASSERT_TRUE(received->isObject());
  ASSERT_TRUE(received->value()->data.has_value());
  EXPECT_EQ(received->value()->data->resultMap["vehicles"]["get"]["model"]["name"], "Zip");
  EXPECT_EQ(received->value()->source, ResultSource::server);
  // Front steps ran in list order, each once.
  EXPECT_EQ(log, (std::vector<std::string>{"first", "second"}));

  ASSERT_EQ(provider->network->requests.size(), 1u);
  const HTTPRequest& sent = provider->network->requests[0];
  EXPECT_EQ(sent.method, "POST");
  EXPECT_EQ(sent.url, "https://graphql.test.example");
  // Order: the fixed headers, then the transport's extra headers, then each step's header in step
  // order.
  EXPECT_EQ(sent.headers, (platform::HeaderList{{"Content-Type", "application/json"},
                                                {"Accept", "application/graphql-response+json, application/json"},
                                                {"apollographql-client-name", "tester"},
                                                {"apollographql-client-version", "9.9"},
                                                {"X-GraphQL-Operation-Name", "testVehicleQuery"},
                                                {"X-Extra", "1"},
                                                {"X-Step", "first"},
                                                {"X-Step", "second"}}));
  EXPECT_EQ(nlohmann::json::parse(sent.body)["variables"], (nlohmann::json{{"vin", "V-7"}}));
}

TEST_F(GraphQLClientTest, FailureContractThroughTheClient) {
  struct Case {
    const char* name;
    ScriptedNetwork::Answer answer;
    Error expected;
  };
  // The client codes in this table are 2 for HTTP status, 3 for GraphQL errors, 4 for a missing
  // non-null field and 5 for an undecodable body. A transport error passes through unchanged.
  const std::vector<Case> cases = {
      {"transport error passes through",
       {0, std::nullopt, Error(platform::kUrlErrorDomain, 7, "Could not connect to the server.")},
       Error(platform::kUrlErrorDomain, 7, "Could not connect to the server.")},
      {"status with GraphQL message and code",
       {400, R"({"errors":[{"message":"400, Bad Request: Wrong PIN","extensions":{"code":"BAD_USER_INPUT"}}]})",
        std::nullopt},
       Error(kGraphQLClientErrorDomain, 2, "400, Bad Request: Wrong PIN", 400, "BAD_USER_INPUT")},
      {"status without message",
       {503, "SECRETVIN unavailable", std::nullopt},
       Error(kGraphQLClientErrorDomain, 2, "The server answered with HTTP status 503.", 503)},
      {"errors and no data",
       {200, R"({"errors":[{"message":"Bad input","extensions":{"code":"FORBIDDEN"}},{"message":"second"}]})",
        std::nullopt},
       Error(kGraphQLClientErrorDomain, 3, "Bad input", 200, "FORBIDDEN")},
      {"missing non-null field",
       {200, R"({"data":{"vehicles":{"__typename":"VehiclesQ","get":{"__typename":"Vehicle","id":"7"}}}})", std::nullopt},
       Error(kGraphQLClientErrorDomain, 4, "The answer lacks the non-null field vehicles.get.vin.", 200)},
      {"undecodable body", {200, R"({"data": SECRETVIN)", std::nullopt},
       Error(kGraphQLClientErrorDomain, 5, "The server's answer is not a valid GraphQL response.", 200)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case scripts exactly its own answer, so cases cannot consume each other's.
    provider->network->script = {c.answer};
    int calls = 0;
    std::optional<Error> error;
    client.fetch(VehicleQuery{"SECRETVIN"}, CachePolicy::fetchIgnoringCacheData,
                 [&](OperationResult<VehicleQuery::Data> result) {
                   ++calls;
                   EXPECT_TRUE(onMainQueue());
                   if (result.error()) error = *result.error();
                 });
    mainQueue.drain();
    ASSERT_EQ(calls, 1);
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(*error, c.expected);
    // The VIN passed as a variable must not surface in any description.
    EXPECT_EQ(error->localizedDescription().find("SECRETVIN"), std::string::npos);
  }
  // No failed answer reached the store.
  EXPECT_EQ(store->cache().recordCount(), 0u);
}

TEST_F(GraphQLClientTest, UnencodableVariablesFailBeforeAnythingIsSent) {
  std::vector<std::string> log;
  provider->front = {std::make_shared<TestStep>("step", log)};
  int calls = 0;
  // The variables of BrokenVariablesMutation fail to encode while the request is being built,
  // before any step runs.
  client.perform(BrokenVariablesMutation{}, true, [&](OperationResult<BrokenVariablesMutation::Data> result) {
    ++calls;
    ASSERT_TRUE(result.isError());
    EXPECT_EQ(result.error()->localizedDescription(), BrokenVariablesMutation::kErrorText);
  });
  // Even this early failure is delivered later through the main queue, never inside the perform
  // call.
  EXPECT_EQ(calls, 0);
  mainQueue.drain();
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(log.empty());
  EXPECT_TRUE(provider->network->requests.empty());
}

TEST_F(GraphQLClientTest, AnInterceptorCanFailTheRequest) {
  std::vector<std::string> log;
  provider->front = {std::make_shared<TestStep>("gate", log, /*fails=*/true), std::make_shared<TestStep>("after", log)};
  std::optional<Error> error;
  client.fetch(PingQuery{}, CachePolicy::fetchIgnoringCacheData, [&](OperationResult<PingQuery::Data> result) {
    ASSERT_TRUE(result.isError());
    error = *result.error();
  });
  mainQueue.drain();
  // The step's own error reaches the handler unchanged.
  EXPECT_EQ(error, Error("test.step", 42, "refused by gate"));
  // "after" never ran because "gate" ended the chain.
  EXPECT_EQ(log, std::vector<std::string>{"gate"});
  EXPECT_TRUE(provider->network->requests.empty());
}

TEST_F(GraphQLClientTest, OperationWithoutVariablesSendsNoVariablesMember) {
  provider->network->script = {{200, R"({"data":{"ping":true}})", std::nullopt}};
  bool done = false;
  client.fetch(PingQuery{}, CachePolicy::fetchIgnoringCacheData, [&](OperationResult<PingQuery::Data> result) {
    ASSERT_TRUE(result.isObject());
    EXPECT_EQ(result.value()->data->resultMap, (nlohmann::json{{"ping", true}}));
    done = true;
  });
  mainQueue.drain();
  EXPECT_TRUE(done);
  ASSERT_EQ(provider->network->requests.size(), 1u);
  // The body has no "variables" member at all.
  EXPECT_FALSE(nlohmann::json::parse(provider->network->requests[0].body).contains("variables"));
}

TEST_F(GraphQLClientTest, CachePolicies) {
  // The three answers are used up in order by the three calls that reach the network: the first,
  // third and fifth.
  provider->network->script = {{200, answerFor("7", "Zip"), std::nullopt},
                               {200, answerFor("7", "Zap"), std::nullopt},
                               {200, answerFor("8", "Zoom"), std::nullopt}};
  std::vector<std::pair<ResultSource, std::string>> seen;
  // The helper drains after each fetch, so each call sees the store as the previous one left it.
  auto fetch = [&](const std::string& vin, CachePolicy policy) {
    client.fetch(VehicleQuery{vin}, policy, [&](OperationResult<VehicleQuery::Data> result) {
      ASSERT_TRUE(result.isObject());
      seen.emplace_back(result.value()->source,
                        result.value()->data->resultMap["vehicles"]["get"]["model"]["name"].get<std::string>());
    });
    mainQueue.drain();
  };
  fetch("V-7", CachePolicy::returnCacheDataElseFetch);  // empty store: asks the server
  fetch("V-7", CachePolicy::returnCacheDataElseFetch);  // answered from the store
  fetch("V-7", CachePolicy::fetchIgnoringCacheData);    // always asks, and updates the store
  fetch("V-7", CachePolicy::returnCacheDataElseFetch);  // the updated record
  fetch("V-8", CachePolicy::returnCacheDataElseFetch);  // other variables: asks
  EXPECT_EQ(seen, (std::vector<std::pair<ResultSource, std::string>>{{ResultSource::server, "Zip"},
                                                                     {ResultSource::cache, "Zip"},
                                                                     {ResultSource::server, "Zap"},
                                                                     {ResultSource::cache, "Zap"},
                                                                     {ResultSource::server, "Zoom"}}));
  // Three requests reached the network, one for each server-sourced result.
  EXPECT_EQ(provider->network->requests.size(), 3u);
}

TEST_F(GraphQLClientTest, CachedAnswerIsTheAnswerAsSelectedWhateverTheRecordsShare) {
  // Only one answer is scripted. A second request would get the default null data and fail the
  // equality check.
  provider->network->script = {{200, nlohmann::json{{"data", ChainQuery::answer()}}.dump(), std::nullopt}};
  std::vector<std::pair<ResultSource, nlohmann::json>> seen;
  for (int i = 0; i < 2; ++i) {
    client.fetch(ChainQuery{}, CachePolicy::returnCacheDataElseFetch, [&](OperationResult<ChainQuery::Data> result) {
      ASSERT_TRUE(result.isObject());
      seen.emplace_back(result.value()->source, result.value()->data->resultMap);
    });
    mainQueue.drain();
  }
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[1].first, ResultSource::cache);
  // Compared without printing, since a failure would dump a large tree.
  EXPECT_TRUE(seen[1].second == ChainQuery::answer()) << "the cached answer is not the answer";
  EXPECT_EQ(provider->network->requests.size(), 1u);
}

TEST_F(GraphQLClientTest, CachedAnswerLackingANonNullFieldIsFetchedAgain) {
  // Another operation left a record for the same root that lacks the vehicle's "vin".
  auto request = makeOperationRequest(VehicleQuery{"V-7"});
  const OperationRequest& op = **request.value();
  // Published under the exact root key the client derives for this operation, so the cache lookup
  // finds this incomplete record.
  store->publish(GraphQLStore::rootKey(op.operationType, op.operationName, op.variables),
                 {{"vehicles", {{"__typename", "VehiclesQ"}, {"get", {{"__typename", "Vehicle"}, {"id", "7"}}}}}});
  provider->network->script = {{200, answerFor("7", "Zip"), std::nullopt}};
  std::optional<ResultSource> source;
  client.fetch(VehicleQuery{"V-7"}, CachePolicy::returnCacheDataElseFetch, [&](OperationResult<VehicleQuery::Data> result) {
    ASSERT_TRUE(result.isObject());
    source = result.value()->source;
  });
  mainQueue.drain();
  // The cached tree lacks the non-null vin, so the client asked the server instead of returning
  // it.
  EXPECT_EQ(source, ResultSource::server);
  EXPECT_EQ(provider->network->requests.size(), 1u);
}

TEST_F(GraphQLClientTest, AnswerWithErrorsIsNeverStoredSoTheCacheCannotHideThem) {
  const std::string partial =
      R"({"data":{"vehicles":{"__typename":"VehiclesQ","get":null}},"errors":[{"message":"No vehicle has this VIN."}]})";
  // The same partial answer is scripted twice, because the second fetch must also reach the
  // server.
  provider->network->script = {{200, partial, std::nullopt}, {200, partial, std::nullopt}};
  std::vector<std::pair<ResultSource, std::size_t>> seen;
  for (int i = 0; i < 2; ++i) {
    client.fetch(VehicleQuery{"V-7"}, CachePolicy::returnCacheDataElseFetch, [&](OperationResult<VehicleQuery::Data> result) {
      ASSERT_TRUE(result.isObject());
      seen.emplace_back(result.value()->source, result.value()->errors.size());
    });
    mainQueue.drain();
  }
  // A mutation answer with errors is not published either, even with publishing asked for.
  provider->network->script = {{200, R"({"data":{"ping":null},"errors":[{"message":"late"}]})", std::nullopt}};
  client.perform(testops::PingMutation{}, true, [&](OperationResult<testops::PingMutation::Data>) {});
  mainQueue.drain();
  EXPECT_EQ(seen, (std::vector<std::pair<ResultSource, std::size_t>>{{ResultSource::server, 1}, {ResultSource::server, 1}}));
  EXPECT_EQ(provider->network->requests.size(), 3u);
  // No answer that carried errors left a record.
  EXPECT_EQ(store->cache().recordCount(), 0u);
}

TEST_F(GraphQLClientTest, PerformPublishesOnlyWhenAsked) {
  provider->network->script = {{200, R"({"data":{"ping":true}})", std::nullopt},
                               {200, R"({"data":{"ping":true}})", std::nullopt}};
  int calls = 0;
  // With false, the mutation's answer is delivered but not stored.
  client.perform(testops::PingMutation{}, false, [&](OperationResult<testops::PingMutation::Data>) { ++calls; });
  mainQueue.drain();
  EXPECT_EQ(store->cache().recordCount(), 0u);
  client.perform(testops::PingMutation{}, true, [&](OperationResult<testops::PingMutation::Data>) { ++calls; });
  mainQueue.drain();
  EXPECT_EQ(calls, 2);
  // The root key is MUTATION_ROOT plus the operation name, with no variables part.
  EXPECT_EQ(store->read("MUTATION_ROOT.pingMutation"), (nlohmann::json{{"ping", true}}));
}

TEST_F(GraphQLClientTest, ResultsGoToTheNamedQueue) {
  platform::RunLoop other;  // not the main queue, never run on this thread until asked
  provider->network->script = {{200, R"({"data":{"ping":true}})", std::nullopt}};
  int calls = 0;
  // This overload posts the result to the given queue instead of the main queue.
  client.fetch(PingQuery{}, CachePolicy::fetchIgnoringCacheData, other, [&](OperationResult<PingQuery::Data> result) {
    EXPECT_TRUE(result.isObject());
    EXPECT_FALSE(onMainQueue());
    ++calls;
  });
  mainQueue.drain();
  // Draining the main queue ran the network step but not the handler, which waits on the other
  // queue.
  EXPECT_EQ(calls, 0);
  // Running the queue on a second thread makes the handler run off the main queue.
  std::thread worker([&] { other.runPending(); });
  worker.join();
  EXPECT_EQ(calls, 1);
}

TEST_F(GraphQLClientTest, CancelledOperationCallsNoHandler) {
  provider->network->script = {{200, R"({"data":{"ping":true}})", std::nullopt}};
  int calls = 0;
  auto handle = client.fetch(PingQuery{}, CachePolicy::fetchIgnoringCacheData,
                             [&](OperationResult<PingQuery::Data>) { ++calls; });
  // fetch returns a handle that can cancel the pending operation.
  ASSERT_NE(handle, nullptr);
  // Cancelled before the main queue runs, so the scripted answer is never delivered.
  handle->cancel();
  mainQueue.drain();
  EXPECT_EQ(calls, 0);

  // Cancelling after the result was posted but before it ran also suppresses it.
  auto second = client.perform(BrokenVariablesMutation{}, false, [&](OperationResult<BrokenVariablesMutation::Data>) { ++calls; });
  second->cancel();
  mainQueue.drain();
  EXPECT_EQ(calls, 0);
}

}  // namespace
}  // namespace mobrix::graphql
