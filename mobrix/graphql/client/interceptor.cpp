/*
 * Runs an operation's interceptors one after another through a RequestChain, which holds the index
 * of the next step and the single completion. It also implements the four default steps: fetch
 * over the URL session, reject statuses outside 2xx, parse the body, and publish clean data to the
 * store. Each step hands on through proceedAsync, handleErrorAsync or returnValueAsync. Each way
 * of ending the chain goes through finish, which takes the completion under the mutex so it runs
 * at most once. cancel sets a flag checked before each step and drops the completion, so a
 * transfer under way still ends but its result goes nowhere.
 */
#include "mobrix/graphql/client/interceptor.hpp"

#include <exception>
#include <utility>

#include "mobrix/graphql/client/internal/response_parsing.hpp"

namespace mobrix::graphql {

std::shared_ptr<RequestChain> RequestChain::make(InterceptorList interceptors, Completion completion) {
  // The private constructor plus make keeps every chain owned by a shared_ptr, which
  // shared_from_this in runInterceptor needs.
  return std::shared_ptr<RequestChain>(new RequestChain(std::move(interceptors), std::move(completion)));
}

RequestChain::RequestChain(InterceptorList interceptors, Completion completion)
    : interceptors_(std::move(interceptors)), completion_(std::move(completion)) {}

void RequestChain::kickoff(HTTPRequest request) { runInterceptor(0, std::move(request), std::nullopt); }

void RequestChain::proceedAsync(HTTPRequest request, std::optional<HTTPResponse> response) {
  // next_ was set when the current step started, so a step need not know its own index; after step
  // 0 starts, next_ is 1 and proceeding runs step 1.
  runInterceptor(next_.load(), std::move(request), std::move(response));
}

void RequestChain::runInterceptor(std::size_t index, HTTPRequest request, std::optional<HTTPResponse> response) {
  if (cancelled_) return;
  // Past the last step the parsed result ends the chain. A list that never parsed, such as an
  // empty list, ends with noResult.
  if (index >= interceptors_.size()) {
    if (response && response->parsedResult) {
      finish(RawResult::object(std::move(*response->parsedResult)));
    } else {
      finish(RawResult::error(makeClientError(GraphQLClientErrorCode::noResult, "The request ended without a result.")));
    }
    return;
  }
  // Stored before the step runs, so a step that proceeds at once or later from another thread
  // finds the right index.
  next_ = index + 1;
  const std::shared_ptr<GraphQLInterceptor>& interceptor = interceptors_[index];
  // A null entry is skipped, passing request and response on unchanged.
  if (!interceptor) {
    proceedAsync(std::move(request), std::move(response));
    return;
  }
  // If a step throws after it already ended the chain, finish finds the completion gone and
  // nothing is delivered twice.
  try {
    interceptor->interceptAsync(shared_from_this(), std::move(request), std::move(response));
  } catch (const std::exception&) {
    // An interceptor's own exception must not escape into the caller or the main queue.
    finish(RawResult::error(makeClientError(GraphQLClientErrorCode::noResult, "A step of the request failed.")));
  }
}

void RequestChain::handleErrorAsync(Error error) { finish(RawResult::error(std::move(error))); }

void RequestChain::returnValueAsync(GraphQLResult<nlohmann::json> result) { finish(RawResult::object(std::move(result))); }

void RequestChain::cancel() {
  // The completion is also cleared under the lock, so any later finish finds nothing to call.
  cancelled_ = true;
  std::lock_guard lock(mutex_);
  completion_ = nullptr;
}

void RequestChain::finish(RawResult result) {
  Completion completion;
  {
    std::lock_guard lock(mutex_);
    // Moving the completion out under the lock makes it run at most once, even if two steps end
    // the chain.
    completion = std::move(completion_);
    completion_ = nullptr;
  }
  // Called outside the lock, so the completion may call back into the chain without deadlock.
  if (completion && !cancelled_) completion(std::move(result));
}

void NetworkFetchInterceptor::interceptAsync(const std::shared_ptr<RequestChain>& chain, HTTPRequest request,
                                             std::optional<HTTPResponse>) {
  platform::UrlRequest urlRequest;
  urlRequest.method = request.method;
  urlRequest.url = request.url;
  urlRequest.headers = request.headers;
  urlRequest.body = request.body;
  // The incoming response is ignored. The request is moved into the callback so later steps still
  // see the operation and writeResultToStore.
  client_->sendRequest(std::move(urlRequest),
                       [chain, request = std::move(request)](Response<platform::UrlResponse> result) mutable {
                         platform::UrlResponse* answer = result.value();
                         if (!answer) {
                           // A transport failure ends the chain with its error unchanged.
                           chain->handleErrorAsync(*result.error());
                           return;
                         }
                         HTTPResponse response;
                         response.statusCode = answer->status;
                         response.headers = std::move(answer->headers);
                         response.body = std::move(answer->body);
                         chain->proceedAsync(std::move(request), std::move(response));
                       });
}

void ResponseCodeInterceptor::interceptAsync(const std::shared_ptr<RequestChain>& chain, HTTPRequest request,
                                             std::optional<HTTPResponse> response) {
  if (!response) {
    chain->handleErrorAsync(makeClientError(GraphQLClientErrorCode::invalidResponse, "The request got no answer."));
    return;
  }
  // A status such as 304 or 500 fails. The body is passed so the server's first GraphQL error
  // message can become the description.
  if (response->statusCode < 200 || response->statusCode > 299) {
    chain->handleErrorAsync(internal::httpStatusError(response->statusCode, response->body));
    return;
  }
  chain->proceedAsync(std::move(request), std::move(response));
}

void JSONResponseParsingInterceptor::interceptAsync(const std::shared_ptr<RequestChain>& chain, HTTPRequest request,
                                                    std::optional<HTTPResponse> response) {
  // Parsing needs the operation's non-null checker, so a request without an operation fails like a
  // missing answer.
  if (!response || !request.operation) {
    chain->handleErrorAsync(makeClientError(GraphQLClientErrorCode::invalidResponse, "The request got no answer."));
    return;
  }
  RawResult parsed = internal::parseResponseBody(response->body, *request.operation, response->statusCode);
  if (const Error* error = parsed.error()) {
    chain->handleErrorAsync(*error);
    return;
  }
  // The parsed result rides on the response; the chain's end reads it after the last step.
  response->parsedResult = std::move(*parsed.value());
  chain->proceedAsync(std::move(request), std::move(response));
}

void CacheWriteInterceptor::interceptAsync(const std::shared_ptr<RequestChain>& chain, HTTPRequest request,
                                           std::optional<HTTPResponse> response) {
  // An answer with errors is partial (its failed fields are null): stored, it would later be read
  // back from the cache as a clean answer, its errors gone.
  if (store_ && request.writeResultToStore && request.operation && response && response->parsedResult &&
      response->parsedResult->data && response->parsedResult->errors.empty()) {
    const OperationRequest& operation = *request.operation;
    store_->publish(GraphQLStore::rootKey(operation.operationType, operation.operationName, operation.variables),
                    *response->parsedResult->data);
  }
  // Proceeds whether or not anything was written.
  chain->proceedAsync(std::move(request), std::move(response));
}

// A null client is replaced by a new default UrlSessionClient. A null store makes the cache-write
// step do nothing.
DefaultInterceptorProvider::DefaultInterceptorProvider(std::shared_ptr<UrlSessionClient> client,
                                                       bool shouldInvalidateClientOnDestruction,
                                                       std::shared_ptr<GraphQLStore> store)
    : client_(client ? std::move(client) : std::make_shared<UrlSessionClient>()),
      shouldInvalidateClientOnDestruction_(shouldInvalidateClientOnDestruction),
      store_(std::move(store)) {}

DefaultInterceptorProvider::~DefaultInterceptorProvider() {
  // Only with the flag set is the client invalidated; otherwise it stays usable by others holding
  // it.
  if (shouldInvalidateClientOnDestruction_) client_->invalidate();
}

InterceptorList DefaultInterceptorProvider::interceptors(const OperationRequest&) {
  // A fresh list for each operation, sharing one client and store. The order matters: parsing
  // needs the network's response, and the cache write needs parsedResult.
  return {std::make_shared<NetworkFetchInterceptor>(client_), std::make_shared<ResponseCodeInterceptor>(),
          std::make_shared<JSONResponseParsingInterceptor>(), std::make_shared<CacheWriteInterceptor>(store_)};
}

}  // namespace mobrix::graphql
