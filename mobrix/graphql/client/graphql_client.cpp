/*
 * Routes each operation either to an immediate answer from the store or through the transport's
 * request chain, and sends every result through one delivery closure that posts to the caller's
 * queue. An OperationHandle is shared by the caller, as the returned Cancellable, and by that
 * closure. cancel sets a flag that is checked on the queue just before the handler runs, and it
 * stops the chain if one is attached. send builds the closure before the transport returns the
 * chain, so the handle must cope with the chain finishing, or being cancelled, before attach is
 * called.
 */
#include "mobrix/graphql/client/graphql_client.hpp"

#include <atomic>
#include <exception>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

namespace mobrix::graphql {

namespace {

class OperationHandle final : public Cancellable {
 public:
  void cancel() override {
    // The flag is set before the chain is taken, so an attach that runs later sees it and cancels
    // the chain itself.
    cancelled = true;
    std::shared_ptr<RequestChain> running;
    {
      std::lock_guard lock(mutex);
      // Moving the chain out under the lock means a second cancel finds nothing to stop. The chain
      // is cancelled outside the lock, so this mutex is never held while the chain takes its own.
      running = std::move(chain);
    }
    if (running) running->cancel();
  }
  void attach(std::shared_ptr<RequestChain> started) {
    if (!started) return;
    {
      std::lock_guard lock(mutex);
      if (finished) return;  // the chain ended before send() returned
      // If cancel already ran with no chain attached, nothing else would stop this chain, so it is
      // cancelled here after the lock is released.
      if (!cancelled) {
        chain = std::move(started);
        return;
      }
    }
    started->cancel();
  }
  // The chain has ended; nothing is left to cancel but the delivery.
  void detach() {
    std::lock_guard lock(mutex);
    finished = true;
    chain.reset();
  }

  // Read on the result queue without the mutex, hence atomic.
  std::atomic<bool> cancelled{false};

 private:
  std::mutex mutex;
  bool finished = false;
  std::shared_ptr<RequestChain> chain;
};

// Posts the result to queue, where the handler runs unless the operation was cancelled.
std::function<void(RawResult)> deliverOn(platform::Executor& queue, std::shared_ptr<OperationHandle> handle,
                                         GraphQLClient::RawResultHandler handler) {
  // The main queue is looked up when the result is delivered, so that it is always the one
  // installed then; any other queue must outlive the operation.
  platform::Executor* target = &queue == &platform::MainQueue::shared() ? nullptr : &queue;
  // This closure is the transport's completion. The handle copied into the task keeps the flag
  // alive until the task runs.
  return [target, handle = std::move(handle), handler = std::move(handler)](RawResult result) mutable {
    // Detaching first keeps a later cancel from reaching a chain that has already ended.
    // Suppressing the handler then rests only on the flag checked in the task.
    handle->detach();
    platform::Task task = [handle, handler = std::move(handler), result = std::move(result)]() mutable {
      // Checked when the task runs, so a cancel made on the result queue after the result was
      // posted still stops the handler.
      if (!handle->cancelled && handler) handler(std::move(result));
    };
    if (target) {
      target->post(std::move(task));
    } else {
      platform::MainQueue::post(std::move(task));
    }
  };
}

// With no checker, any cached value counts as complete. A checker that throws counts as
// incomplete, so fetch falls back to the server instead of failing.
bool isComplete(const OperationRequest& request, const nlohmann::json& data) {
  if (!request.missingNonNullField) return true;
  try {
    return !request.missingNonNullField(data).has_value();
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace

// Without a store the client makes its own in-memory one. A provider writes there only if it is
// handed this store through store().
GraphQLClient::GraphQLClient(std::shared_ptr<RequestChainNetworkTransport> transport, std::shared_ptr<GraphQLStore> store)
    : transport_(std::move(transport)),
      store_(store ? std::move(store) : std::make_shared<GraphQLStore>(std::make_shared<InMemoryNormalizedCache>())) {}

std::shared_ptr<Cancellable> GraphQLClient::complete(RawResult result, platform::Executor& queue,
                                                     RawResultHandler resultHandler) {
  auto handle = std::make_shared<OperationHandle>();
  // Even a result that is already known goes through the queue, so the handler never runs inside
  // fetch or perform, and the returned handle can still cancel it.
  deliverOn(queue, handle, std::move(resultHandler))(std::move(result));
  return handle;
}

std::shared_ptr<Cancellable> GraphQLClient::send(std::shared_ptr<const OperationRequest> request, bool writeResultToStore,
                                                 platform::Executor& queue, RawResultHandler resultHandler) {
  auto handle = std::make_shared<OperationHandle>();
  auto deliver = deliverOn(queue, handle, std::move(resultHandler));
  // A missing transport or request fails with noResult through the same queued path as any other
  // result.
  if (!transport_ || !request) {
    deliver(RawResult::error(makeClientError(GraphQLClientErrorCode::noResult, "The request could not be started.")));
    return handle;
  }
  // attach ignores a null chain and copes with a chain that already finished inside
  // transport_->send.
  handle->attach(transport_->send(std::move(request), writeResultToStore, std::move(deliver)));
  return handle;
}

std::shared_ptr<Cancellable> GraphQLClient::fetchRequest(std::shared_ptr<const OperationRequest> request,
                                                         CachePolicy cachePolicy, platform::Executor& queue,
                                                         RawResultHandler resultHandler) {
  // Only a query under returnCacheDataElseFetch reads the store. A null request falls through to
  // send, which reports noResult.
  if (request && cachePolicy == CachePolicy::returnCacheDataElseFetch && request->operationType == OperationType::query) {
    std::optional<nlohmann::json> cached =
        store_->read(GraphQLStore::rootKey(request->operationType, request->operationName, request->variables),
                     request->document);
    // Records shared with other answers may lack a field this selection needs: then ask.
    if (cached && isComplete(*request, *cached)) {
      GraphQLResult<nlohmann::json> result;
      result.data = std::move(*cached);
      // httpStatus stays absent, marking an answer that came from the store.
      result.source = ResultSource::cache;
      return complete(RawResult::object(std::move(result)), queue, std::move(resultHandler));
    }
  }
  // The network path always asks for the store write; CacheWriteInterceptor still skips answers
  // that carry errors.
  return send(std::move(request), true, queue, std::move(resultHandler));
}

std::shared_ptr<Cancellable> GraphQLClient::performRequest(std::shared_ptr<const OperationRequest> request,
                                                           bool publishResultToStore, platform::Executor& queue,
                                                           RawResultHandler resultHandler) {
  // Mutations never read the store; publishResultToStore only controls whether the answer is
  // written.
  return send(std::move(request), publishResultToStore, queue, std::move(resultHandler));
}

}  // namespace mobrix::graphql
