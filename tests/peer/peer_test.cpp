// The client against a real GraphQL server (Apollo Server from npm, see server.mjs): every generated
// operation is accepted and read into complete typed data, and the server's own failures reach a
// handler with their message, HTTP status and extension code. Its answers, not ours, are the test.
#include <gtest/gtest.h>

#include <strings.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "mobrix/backend/internal/graphql_network.hpp"
#include "mobrix/config.hpp"
#include "mobrix/graphql/client/graphql_client.hpp"
#include "mobrix/platform/main_queue.hpp"
#include "peer_operations.hpp"
#include "tests/peer/peer_server.hpp"
#include "tests/support/main_queue_support.hpp"
#include "tests/support/preference_store_support.hpp"

namespace mobrix::graphql {
namespace {

using testsupport::PeerServer;
using testsupport::ScopedMainQueue;

PeerServer* peer = nullptr;

constexpr const char* kGraphQLResponseMediaType = "application/graphql-response+json";

bool startsWith(const std::string& text, std::string_view prefix) { return text.rfind(prefix, 0) == 0; }

// The default chain, with two test steps: one in front that may replace the Accept header (to ask
// for the other media type), one behind the network step that notes each answer's Content-Type.
class ProbingProvider final : public DefaultInterceptorProvider {
 public:
  using DefaultInterceptorProvider::DefaultInterceptorProvider;

  InterceptorList interceptors(const OperationRequest& operation) override {
    InterceptorList list = DefaultInterceptorProvider::interceptors(operation);
    list.insert(list.begin() + 1, std::make_shared<MediaTypeProbe>(contentTypes));
    if (accept) list.insert(list.begin(), std::make_shared<AcceptOverride>(*accept));
    return list;
  }

  std::optional<std::string> accept;
  std::shared_ptr<std::vector<std::string>> contentTypes = std::make_shared<std::vector<std::string>>();

 private:
  class AcceptOverride final : public GraphQLInterceptor {
   public:
    explicit AcceptOverride(std::string accept) : accept_(std::move(accept)) {}
    void interceptAsync(const std::shared_ptr<RequestChain>& chain, HTTPRequest request,
                        std::optional<HTTPResponse> response) override {
      for (auto& [name, value] : request.headers) {
        if (name == "Accept") value = accept_;
      }
      chain->proceedAsync(std::move(request), std::move(response));
    }

   private:
    std::string accept_;
  };

  class MediaTypeProbe final : public GraphQLInterceptor {
   public:
    explicit MediaTypeProbe(std::shared_ptr<std::vector<std::string>> seen) : seen_(std::move(seen)) {}
    void interceptAsync(const std::shared_ptr<RequestChain>& chain, HTTPRequest request,
                        std::optional<HTTPResponse> response) override {
      if (response) {
        for (const auto& [name, value] : response->headers) {
          if (name.size() == 12 && strcasecmp(name.c_str(), "Content-Type") == 0) seen_->push_back(value);
        }
      }
      chain->proceedAsync(std::move(request), std::move(response));
    }

   private:
    std::shared_ptr<std::vector<std::string>> seen_;
  };
};

class PeerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (peer->unavailableReason()) GTEST_SKIP() << "GraphQL peer suite skipped: " << *peer->unavailableReason();
    ASSERT_FALSE(peer->startFailure().has_value()) << *peer->startFailure();
  }

  // A client set up as a framework does: the session sends a bearer token by default.
  struct Client {
    std::shared_ptr<GraphQLStore> store = std::make_shared<GraphQLStore>(std::make_shared<InMemoryNormalizedCache>());
    std::shared_ptr<ProbingProvider> provider;
    std::unique_ptr<GraphQLClient> client;

    explicit Client(const std::string& token) {
      UrlSessionConfiguration configuration;
      configuration.httpAdditionalHeaders = {{"Authorization", "Bearer " + token}};
      provider = std::make_shared<ProbingProvider>(std::make_shared<UrlSessionClient>(configuration), true, store);
      client = std::make_unique<GraphQLClient>(
          std::make_shared<RequestChainNetworkTransport>(provider, config::kGraphQLUrl), store);
    }
  };

  // Runs a generated operation (fetch for a query, perform publishing to the store for a
  // mutation) and waits for its one result.
  template <GraphQLOperation Op>
  OperationResult<typename Op::Data> run(Client& target, const Op& operation,
                                         CachePolicy policy = CachePolicy::fetchIgnoringCacheData) {
    std::optional<OperationResult<typename Op::Data>> received;
    auto handler = [&](OperationResult<typename Op::Data> result) { received = std::move(result); };
    if constexpr (Op::operationType == OperationType::query) {
      target.client->fetch(operation, policy, handler);
    } else {
      target.client->perform(operation, true, handler);
    }
    return await(received);
  }

  // The same with variables written by hand, sent exactly as given.
  template <GraphQLOperation Op>
  OperationResult<typename Op::Data> runWithVariables(Client& target, std::optional<nlohmann::json> variables) {
    std::shared_ptr<const OperationRequest> request = makeOperationRequestWithVariables<Op>(std::move(variables));
    std::optional<RawResult> received;
    auto handler = [&](RawResult result) { received = std::move(result); };
    if constexpr (Op::operationType == OperationType::query) {
      target.client->fetchRequest(request, CachePolicy::fetchIgnoringCacheData, platform::MainQueue::shared(), handler);
    } else {
      target.client->performRequest(request, true, platform::MainQueue::shared(), handler);
    }
    return detail::typedResult<typename Op::Data>(await(received));
  }

  template <class Result>
  Result await(std::optional<Result>& received) {
    EXPECT_TRUE(mainQueue.runUntil([&] { return received.has_value(); }));
    mainQueue.drain();
    return received ? std::move(*received) : Result::error(Error("test", 0, "no result"));
  }

  ScopedMainQueue mainQueue;
  Client client{"peer-token"};
};

// ---- every generated operation ----

class GeneratedOperationTest;
// The operation's class name, and the check instantiated for it.
using OperationCase = std::pair<std::string, void (*)(GeneratedOperationTest&)>;

class GeneratedOperationTest : public PeerTest, public ::testing::WithParamInterface<OperationCase> {
 public:
  // Sends Op with the sample variables the server's schema accepts: the answer must be a clean
  // success whose typed data holds every non-null field, and it must reach the store.
  template <GraphQLOperation Op>
  static void check(GeneratedOperationTest& test) {
    const std::string name(Op::operationName);
    std::optional<nlohmann::json> variables;
    if (auto sample = peer->sampleVariables().find(name); sample != peer->sampleVariables().end()) variables = *sample;

    OperationResult<typename Op::Data> outcome = test.runWithVariables<Op>(test.client, variables);
    ASSERT_TRUE(outcome.isObject()) << outcome.error()->localizedDescription();
    const GraphQLResult<typename Op::Data>& result = *outcome.value();
    EXPECT_TRUE(result.errors.empty()) << result.errors.front().message;
    EXPECT_EQ(result.httpStatus, std::optional<long>(200));
    ASSERT_TRUE(result.data.has_value());
    const nlohmann::json& data = result.data->resultMap();
    EXPECT_EQ(Op::Data::missingNonNullField(data), std::nullopt);
    // The mocks resolve every field, so the root field's object is there.
    const std::string root(Op::Data::fieldDescriptions().front().name);
    EXPECT_TRUE(data.contains(root) && data[root].is_object()) << data.dump();
    EXPECT_EQ(test.client.store->read(GraphQLStore::rootKey(Op::operationType, name, variables)), data);
  }
};

TEST_P(GeneratedOperationTest, IsAcceptedAndReadIntoCompleteTypedData) { GetParam().second(*this); }

std::vector<OperationCase> everyOperation() {
  return {
#define MOBRIX_PEER_CASE(Class) {#Class, &GeneratedOperationTest::check<Class>},
      MOBRIX_PEER_OPERATIONS(MOBRIX_PEER_CASE)
#undef MOBRIX_PEER_CASE
  };
}

INSTANTIATE_TEST_SUITE_P(Every, GeneratedOperationTest, ::testing::ValuesIn(everyOperation()),
                         [](const auto& info) { return info.param.first; });

// ---- the server's failures ----

TEST_F(PeerTest, ResolverErrorGivesPartialDataWhoseErrorsAreTheFailureAndNothingIsStored) {
  auto outcome = run(client, SetPinMutationMutation(InputSetPin(nullptr, "VIN-PEER-1", "4321",
                                                                std::string(PeerServer::kWrongOldPin))));
  // The root fields are nullable: the failed field is null beside the error, under HTTP 200.
  ASSERT_TRUE(outcome.isObject()) << outcome.error()->localizedDescription();
  const auto& result = *outcome.value();
  ASSERT_TRUE(result.data.has_value());
  ASSERT_TRUE(result.data->device().has_value());
  EXPECT_FALSE(result.data->device()->setPin().has_value());
  ASSERT_EQ(result.errors.size(), 1u);
  EXPECT_EQ(result.errorsAsFailure(),
            Error(kGraphQLClientErrorDomain, static_cast<long long>(GraphQLClientErrorCode::graphQLErrors),
                  "400, Bad Request: Wrong PIN", 200, "BAD_USER_INPUT"));
  EXPECT_EQ(client.store->cache().recordCount(), 0u);
}

// The framework's own set-PIN call and handler against the server's refusal (partial data) and
// its mocked success.
TEST_F(PeerTest, SetPinHandlerReadsTheServersRefusalAndSuccess) {
  testsupport::ScopedPreferenceStore preferences("mobrix-peer");
  const std::pair<std::string, PinStatus> cases[] = {{std::string(PeerServer::kWrongOldPin), PinStatus::wrongOldPin},
                                                     {"1111", PinStatus::success}};
  for (const auto& [previousPin, expected] : cases) {
    std::optional<PinStatus> status;
    GraphQLNetwork::shared().setPin(std::nullopt, "VIN-PEER-1", "4321", previousPin,
                                    [&status](PinStatus s) { status = s; });
    ASSERT_TRUE(mainQueue.runUntil([&] { return status.has_value(); }));
    EXPECT_EQ(status, expected);
  }
}

TEST_F(PeerTest, PartialQueryAnswerIsNeverServedFromTheStore) {
  const VerifyPinQueryQuery query(InputVerifyPin(std::string(PeerServer::kUnknownVin), std::string("1234")));
  for (int attempt = 0; attempt < 2; ++attempt) {
    SCOPED_TRACE(attempt);
    auto outcome = run(client, query, CachePolicy::returnCacheDataElseFetch);
    ASSERT_TRUE(outcome.isObject());
    EXPECT_EQ(outcome.value()->source, ResultSource::server);
    EXPECT_EQ(outcome.value()->errorsAsFailure(),
              Error(kGraphQLClientErrorDomain, static_cast<long long>(GraphQLClientErrorCode::graphQLErrors),
                    "No vehicle has this VIN.", 200, "NOT_FOUND"));
  }
  EXPECT_EQ(client.store->cache().recordCount(), 0u);
}

TEST_F(PeerTest, RefusalOfTheRequestContextFailsWithStatus401) {
  Client expired(PeerServer::kExpiredToken);
  auto outcome = run(expired, VerifyPinQueryQuery(InputVerifyPin(std::string("VIN-PEER-1"), std::string("1234"))));
  ASSERT_TRUE(outcome.isError());
  EXPECT_EQ(*outcome.error(),
            Error(kGraphQLClientErrorDomain, static_cast<long long>(GraphQLClientErrorCode::httpStatus),
                  "Your session has expired.", 401, "UNAUTHENTICATED"));
  EXPECT_EQ(expired.store->cache().recordCount(), 0u);
}

// Both media types the client accepts, as the server answers in each: the variable of the wrong
// type is a request error, HTTP 400 with the server's message.
TEST_F(PeerTest, AnswersAreReadInEitherMediaType) {
  const nlohmann::json wrongType = {{"inputVerifyPinVar", {{"vin", 17}, {"pin", "1234"}}}};
  const Error refused(kGraphQLClientErrorDomain, static_cast<long long>(GraphQLClientErrorCode::httpStatus),
                      R"(Variable "$inputVerifyPinVar" got invalid value 17 at "inputVerifyPinVar.vin"; )"
                      R"(String cannot represent a non string value: 17)",
                      400, "BAD_USER_INPUT");
  for (const char* mediaType : {kGraphQLResponseMediaType, "application/json"}) {
    SCOPED_TRACE(mediaType);
    Client asking("peer-token");
    if (std::string(mediaType) != kGraphQLResponseMediaType) asking.provider->accept = mediaType;

    auto accepted = run(asking, VerifyPinQueryQuery(InputVerifyPin(std::string("VIN-PEER-1"), std::string("1234"))));
    ASSERT_TRUE(accepted.isObject()) << accepted.error()->localizedDescription();
    ASSERT_TRUE(accepted.value()->data->vehicles().has_value());
    EXPECT_TRUE(accepted.value()->data->vehicles()->verifyPin().has_value());

    auto failed = runWithVariables<VerifyPinQueryQuery>(asking, wrongType);
    ASSERT_TRUE(failed.isError());
    EXPECT_EQ(*failed.error(), refused);

    ASSERT_EQ(asking.provider->contentTypes->size(), 2u);
    for (const std::string& contentType : *asking.provider->contentTypes) {
      EXPECT_TRUE(startsWith(contentType, mediaType)) << contentType;
    }
  }
}

}  // namespace
}  // namespace mobrix::graphql

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (::testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();
  mobrix::testsupport::PeerServer server;
  mobrix::graphql::peer = &server;
  const int status = RUN_ALL_TESTS();
  if (server.unavailableReason()) {
    std::fprintf(stderr, "GraphQL peer suite skipped: %s\n", server.unavailableReason()->c_str());
    // CTest reports this code as a skipped test (SKIP_RETURN_CODE), never as a pass.
    if (status == 0) return 77;
  }
  return status;
}
