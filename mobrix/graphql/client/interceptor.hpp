// The interceptor chain every operation's HTTP request passes through. A provider lists the
// interceptors for each operation; each one may add headers and proceed, end the chain with a
// failure, or end it with a result. The default list sends the request, checks the HTTP status,
// parses the answer and writes it to the store, in that order.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "mobrix/error.hpp"
#include "mobrix/graphql/client/graphql_result.hpp"
#include "mobrix/graphql/client/operation_request.hpp"
#include "mobrix/graphql/client/store.hpp"
#include "mobrix/graphql/client/url_session_client.hpp"
#include "mobrix/platform/url_session.hpp"

namespace mobrix::graphql {

// The HTTP request of one operation, as it travels along the chain.
struct HTTPRequest {
  std::string url;
  std::string method = "POST";
  platform::HeaderList headers;
  std::string body;
  std::shared_ptr<const OperationRequest> operation;
  // Whether the answer's data goes to the store.
  bool writeResultToStore = true;

  // Adds a further value; an existing header of the same name is kept.
  void addHeader(std::string name, std::string value) { headers.emplace_back(std::move(name), std::move(value)); }
};

// The answer so far: set by the network step, parsed by the parsing step.
struct HTTPResponse {
  long statusCode = 0;
  platform::HeaderList headers;
  std::optional<std::string> body;
  std::optional<GraphQLResult<nlohmann::json>> parsedResult;
};

class RequestChain;

class GraphQLInterceptor {
 public:
  virtual ~GraphQLInterceptor() = default;
  // Must end in exactly one of chain->proceedAsync, chain->handleErrorAsync or
  // chain->returnValueAsync (now or later; keep the chain pointer to finish later).
  virtual void interceptAsync(const std::shared_ptr<RequestChain>& chain, HTTPRequest request,
                              std::optional<HTTPResponse> response) = 0;
};

using InterceptorList = std::vector<std::shared_ptr<GraphQLInterceptor>>;

class RequestChain : public std::enable_shared_from_this<RequestChain> {
 public:
  using Completion = std::function<void(RawResult)>;

  // completion runs at most once, on the thread that ends the chain; never after cancel().
  static std::shared_ptr<RequestChain> make(InterceptorList interceptors, Completion completion);

  // Runs the first interceptor.
  void kickoff(HTTPRequest request);
  // Hands request and response to the next interceptor. Past the last one the chain ends with
  // the response's parsed result, or with a failure when there is none.
  void proceedAsync(HTTPRequest request, std::optional<HTTPResponse> response);
  void handleErrorAsync(Error error);
  void returnValueAsync(GraphQLResult<nlohmann::json> result);

  // Stops the chain: no further interceptor runs and the completion is dropped.
  void cancel();
  bool isCancelled() const { return cancelled_; }

 private:
  RequestChain(InterceptorList interceptors, Completion completion);
  void runInterceptor(std::size_t index, HTTPRequest request, std::optional<HTTPResponse> response);
  void finish(RawResult result);

  InterceptorList interceptors_;
  std::atomic<std::size_t> next_{0};
  std::atomic<bool> cancelled_{false};
  std::mutex mutex_;
  Completion completion_;
};

// Sends the request through the URL session client; a transport error ends the chain with that
// error unchanged.
class NetworkFetchInterceptor final : public GraphQLInterceptor {
 public:
  explicit NetworkFetchInterceptor(std::shared_ptr<UrlSessionClient> client) : client_(std::move(client)) {}
  void interceptAsync(const std::shared_ptr<RequestChain>& chain, HTTPRequest request,
                      std::optional<HTTPResponse> response) override;

 private:
  std::shared_ptr<UrlSessionClient> client_;
};

// Ends the chain with a failure for a status outside 2xx.
class ResponseCodeInterceptor final : public GraphQLInterceptor {
 public:
  void interceptAsync(const std::shared_ptr<RequestChain>& chain, HTTPRequest request,
                      std::optional<HTTPResponse> response) override;
};

// Reads the body into the response's parsed result, or ends the chain with the failure.
class JSONResponseParsingInterceptor final : public GraphQLInterceptor {
 public:
  void interceptAsync(const std::shared_ptr<RequestChain>& chain, HTTPRequest request,
                      std::optional<HTTPResponse> response) override;
};

// Publishes the parsed data to the store when the request asks for it and the answer carries no
// GraphQL errors.
class CacheWriteInterceptor final : public GraphQLInterceptor {
 public:
  explicit CacheWriteInterceptor(std::shared_ptr<GraphQLStore> store) : store_(std::move(store)) {}
  void interceptAsync(const std::shared_ptr<RequestChain>& chain, HTTPRequest request,
                      std::optional<HTTPResponse> response) override;

 private:
  std::shared_ptr<GraphQLStore> store_;
};

class InterceptorProvider {
 public:
  virtual ~InterceptorProvider() = default;
  // A fresh list for one operation.
  virtual InterceptorList interceptors(const OperationRequest& operation) = 0;
};

// The default list: network fetch, response code, JSON parsing, cache write. Derive from it to
// put steps of your own around these.
class DefaultInterceptorProvider : public InterceptorProvider {
 public:
  // With shouldInvalidateClientOnDestruction, the URL session client is invalidated when the
  // provider goes away.
  DefaultInterceptorProvider(std::shared_ptr<UrlSessionClient> client, bool shouldInvalidateClientOnDestruction,
                             std::shared_ptr<GraphQLStore> store);
  ~DefaultInterceptorProvider() override;
  DefaultInterceptorProvider(const DefaultInterceptorProvider&) = delete;
  DefaultInterceptorProvider& operator=(const DefaultInterceptorProvider&) = delete;

  InterceptorList interceptors(const OperationRequest& operation) override;

  const std::shared_ptr<UrlSessionClient>& client() const { return client_; }
  const std::shared_ptr<GraphQLStore>& store() const { return store_; }

 private:
  std::shared_ptr<UrlSessionClient> client_;
  bool shouldInvalidateClientOnDestruction_;
  std::shared_ptr<GraphQLStore> store_;
};

}  // namespace mobrix::graphql
