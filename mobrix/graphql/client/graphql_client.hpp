// The GraphQL client: fetch of a query with a cache policy, perform of a mutation, each result
// delivered exactly once on the result queue the caller names (the main queue by default).
//
// Failure contract (every failure is an Error whose text holds no token, variable or body):
// - a transport error passes through unchanged (the URL loading's domain and text);
// - an HTTP status outside 2xx fails; the text is the first GraphQL error's "message" when the
//   body carries one, else names the status;
// - an answer with errors and no data fails with the first error's message;
// - an answer lacking a field the schema marks non-null fails and names the field's path;
// - a body that is not a GraphQL response fails;
// - variables that cannot be encoded fail before anything is sent.
// Every failure that came with an HTTP answer carries its status (Error::httpStatus) and the first
// GraphQL error's "extensions"."code" (Error::extensionCode) when it has one.
// A success carries the data (absent when the server sent null; partial beside errors), the
// GraphQL errors and the HTTP status; errorsAsFailure() gives the Error its errors stand for.
// An answer with errors is never written to the store.
#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <utility>

#include <nlohmann/json.hpp>

#include "mobrix/graphql/client/graphql_result.hpp"
#include "mobrix/graphql/client/network_transport.hpp"
#include "mobrix/graphql/client/operation_request.hpp"
#include "mobrix/graphql/client/store.hpp"
#include "mobrix/graphql/operation.hpp"
#include "mobrix/platform/main_queue.hpp"

namespace mobrix::graphql {

// Returned by fetch and perform. After cancel() (called on the result queue) the result handler
// is not called; a transfer already under way runs to its end, its answer is dropped.
class Cancellable {
 public:
  virtual ~Cancellable() = default;
  virtual void cancel() = 0;
};

namespace detail {

// Turns the client's JSON result into the operation's typed one.
template <class Data>
OperationResult<Data> typedResult(RawResult raw) {
  if (const Error* error = raw.error()) return OperationResult<Data>::error(*error);
  GraphQLResult<nlohmann::json>& source = *raw.value();
  GraphQLResult<Data> typed;
  typed.errors = std::move(source.errors);
  typed.source = source.source;
  typed.httpStatus = source.httpStatus;
  if (source.data) {
    try {
      typed.data.emplace(std::move(*source.data));
    } catch (const std::exception&) {
      return OperationResult<Data>::error(makeClientError(
          GraphQLClientErrorCode::invalidResponse, "The server's answer is not a valid GraphQL response.", source.httpStatus));
    }
  }
  return OperationResult<Data>::object(std::move(typed));
}

}  // namespace detail

class GraphQLClient {
 public:
  template <class Data>
  using ResultHandler = std::function<void(OperationResult<Data>)>;
  using RawResultHandler = std::function<void(RawResult)>;

  // store is the one the client answers from; give the interceptor provider the same one so
  // that answers are written where they are read.
  GraphQLClient(std::shared_ptr<RequestChainNetworkTransport> transport, std::shared_ptr<GraphQLStore> store);

  // Fetches a query. The answer's data is written to the store unless it carries errors.
  template <GraphQLOperation Op>
  std::shared_ptr<Cancellable> fetch(const Op& query, CachePolicy cachePolicy, platform::Executor& queue,
                                     ResultHandler<typename Op::Data> resultHandler) {
    auto request = makeOperationRequest(query);
    auto handler = wrap<typename Op::Data>(std::move(resultHandler));
    if (const Error* error = request.error()) return complete(RawResult::error(*error), queue, std::move(handler));
    return fetchRequest(std::move(*request.value()), cachePolicy, queue, std::move(handler));
  }
  template <GraphQLOperation Op>
  std::shared_ptr<Cancellable> fetch(const Op& query, CachePolicy cachePolicy,
                                     ResultHandler<typename Op::Data> resultHandler) {
    return fetch(query, cachePolicy, platform::MainQueue::shared(), std::move(resultHandler));
  }

  // Performs a mutation (never answered from the store).
  template <GraphQLOperation Op>
  std::shared_ptr<Cancellable> perform(const Op& mutation, bool publishResultToStore, platform::Executor& queue,
                                       ResultHandler<typename Op::Data> resultHandler) {
    auto request = makeOperationRequest(mutation);
    auto handler = wrap<typename Op::Data>(std::move(resultHandler));
    if (const Error* error = request.error()) return complete(RawResult::error(*error), queue, std::move(handler));
    return performRequest(std::move(*request.value()), publishResultToStore, queue, std::move(handler));
  }
  template <GraphQLOperation Op>
  std::shared_ptr<Cancellable> perform(const Op& mutation, bool publishResultToStore,
                                       ResultHandler<typename Op::Data> resultHandler) {
    return perform(mutation, publishResultToStore, platform::MainQueue::shared(), std::move(resultHandler));
  }

  // The type-erased core under fetch and perform. queue must outlive the operation.
  std::shared_ptr<Cancellable> fetchRequest(std::shared_ptr<const OperationRequest> request, CachePolicy cachePolicy,
                                            platform::Executor& queue, RawResultHandler resultHandler);
  std::shared_ptr<Cancellable> performRequest(std::shared_ptr<const OperationRequest> request, bool publishResultToStore,
                                              platform::Executor& queue, RawResultHandler resultHandler);

  const std::shared_ptr<GraphQLStore>& store() const { return store_; }
  const std::shared_ptr<RequestChainNetworkTransport>& networkTransport() const { return transport_; }

 private:
  template <class Data>
  static RawResultHandler wrap(ResultHandler<Data> handler) {
    return [handler = std::move(handler)](RawResult raw) {
      if (handler) handler(detail::typedResult<Data>(std::move(raw)));
    };
  }
  // Delivers a result that is already known, still through the queue.
  std::shared_ptr<Cancellable> complete(RawResult result, platform::Executor& queue, RawResultHandler resultHandler);
  std::shared_ptr<Cancellable> send(std::shared_ptr<const OperationRequest> request, bool writeResultToStore,
                                    platform::Executor& queue, RawResultHandler resultHandler);

  std::shared_ptr<RequestChainNetworkTransport> transport_;
  std::shared_ptr<GraphQLStore> store_;
};

}  // namespace mobrix::graphql
