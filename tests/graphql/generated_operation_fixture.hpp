// A GraphQL client set up as a framework sets it up, over the real transport to the loopback HTTPS
// backend, that runs one generated operation at a time and hands back its one result.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "mobrix/config.hpp"
#include "mobrix/graphql/client/graphql_client.hpp"
#include "tests/support/loopback_backend.hpp"
#include "tests/support/main_queue_support.hpp"

namespace mobrix::testsupport {

// The path of the configured GraphQL endpoint, where the loopback backend must answer.
inline std::string graphQLEndpointPath() {
  const std::string url = config::kGraphQLUrl;
  const std::string host = LoopbackBackend::hostOf(url);
  const std::string path = url.substr(url.find(host) + host.size());
  return path.empty() ? "/" : path;
}

class GeneratedOperationTest : public ::testing::Test {
 protected:
  GeneratedOperationTest() {
    auto provider = std::make_shared<graphql::DefaultInterceptorProvider>(std::make_shared<graphql::UrlSessionClient>(),
                                                                          true, store);
    client = std::make_unique<graphql::GraphQLClient>(
        std::make_shared<graphql::RequestChainNetworkTransport>(provider, config::kGraphQLUrl), store);
  }

  // The backend answers the next operation with this body (HTTP 200).
  void answerWith(const nlohmann::json& body) {
    backend.on("POST", graphQLEndpointPath(), ScriptedAnswer::json(200, body));
  }

  // Fetches a query (ignoring the store) or performs a mutation, and runs the main queue until its
  // one result arrives there.
  template <class Op>
  graphql::OperationResult<typename Op::Data> run(const Op& operation) {
    std::optional<graphql::OperationResult<typename Op::Data>> received;
    auto handler = [&](graphql::OperationResult<typename Op::Data> result) {
      EXPECT_TRUE(onMainQueue());
      EXPECT_FALSE(received.has_value());
      received = std::move(result);
    };
    if constexpr (Op::operationType == graphql::OperationType::query) {
      client->fetch(operation, graphql::CachePolicy::fetchIgnoringCacheData, handler);
    } else {
      client->perform(operation, true, handler);
    }
    EXPECT_TRUE(mainQueue.runUntil([&] { return received.has_value(); }));
    mainQueue.drain();
    return received ? std::move(*received)
                    : graphql::OperationResult<typename Op::Data>::error(Error("test", 0, "no result"));
  }

  ScopedMainQueue mainQueue;
  LoopbackBackend backend;
  std::shared_ptr<graphql::GraphQLStore> store =
      std::make_shared<graphql::GraphQLStore>(std::make_shared<graphql::InMemoryNormalizedCache>());
  std::unique_ptr<graphql::GraphQLClient> client;
};

}  // namespace mobrix::testsupport
