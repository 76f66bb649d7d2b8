/*
 * Turns a type-erased operation into a JSON POST body and an HTTP request, then starts a request
 * chain with it. send calls makeRequest, which calls makeRequestBody. A failure at either step, or
 * an exception from the interceptor provider, goes straight to the completion and no chain is
 * made. Only once the request is built does send ask the provider for the operation's interceptors
 * and kick the chain off with that request.
 */
#include "mobrix/graphql/client/network_transport.hpp"

#include <cmath>
#include <exception>
#include <utility>

#include "mobrix/config.hpp"

namespace mobrix::graphql {

namespace {

// nlohmann writes NaN and infinities as null; they must fail instead of changing a value.
bool holdsNonFinite(const nlohmann::json& value) {
  // A float is checked directly; integers, strings, booleans and null fall through to false.
  // Iterating a structured value visits array elements and object member values, so a NaN in
  // {"a":[1.5, NaN]} is found two levels down.
  if (value.is_number_float()) return !std::isfinite(value.get<double>());
  if (value.is_structured()) {
    for (const auto& element : value) {
      if (holdsNonFinite(element)) return true;
    }
  }
  return false;
}

}  // namespace

Response<std::string> makeRequestBody(const OperationRequest& operation) {
  // Present variables must be a JSON object; an array or scalar there, or a non-finite number
  // anywhere inside, fails before any text is written. Absent variables pass and produce no
  // member.
  if (operation.variables && (!operation.variables->is_object() || holdsNonFinite(*operation.variables))) {
    return Response<std::string>::error(makeClientError(GraphQLClientErrorCode::variablesNotEncodable,
                                                        "The operation's variables cannot be encoded as JSON."));
  }
  // Written member by member so the order is the one a reader expects: query, operationName,
  // variables.
  try {
    std::string body = "{\"query\":";
    // Going through nlohmann::json and dump quotes and escapes the text as a JSON string; dump can
    // throw on text that is not valid UTF-8, which the catch below turns into the same encoding
    // error.
    body += nlohmann::json(operation.document).dump();
    body += ",\"operationName\":";
    body += nlohmann::json(operation.operationName).dump();
    if (operation.variables) {
      body += ",\"variables\":";
      body += operation.variables->dump();
    }
    body += "}";
    return Response<std::string>::object(std::move(body));
  } catch (const std::exception&) {
    // The exception text quotes the offending bytes; it must not reach the error.
    return Response<std::string>::error(makeClientError(GraphQLClientErrorCode::variablesNotEncodable,
                                                        "The operation's variables cannot be encoded as JSON."));
  }
}

RequestChainNetworkTransport::RequestChainNetworkTransport(std::shared_ptr<InterceptorProvider> provider,
                                                           std::string endpointURL, platform::HeaderList additionalHeaders,
                                                           std::string clientName, std::string clientVersion)
    : provider_(std::move(provider)),
      endpointURL_(std::move(endpointURL)),
      additionalHeaders_(std::move(additionalHeaders)),
      clientName_(std::move(clientName)),
      clientVersion_(std::move(clientVersion)) {}

std::string RequestChainNetworkTransport::defaultClientVersion() { return config::kVersionString; }

Response<HTTPRequest> RequestChainNetworkTransport::makeRequest(std::shared_ptr<const OperationRequest> operation,
                                                                bool writeResultToStore) const {
  // A null operation has no name or document to send, so it fails with noResult instead of being
  // dereferenced.
  if (!operation) {
    return Response<HTTPRequest>::error(makeClientError(GraphQLClientErrorCode::noResult, "The request could not be started."));
  }
  Response<std::string> body = makeRequestBody(*operation);
  if (const Error* error = body.error()) return Response<HTTPRequest>::error(*error);
  HTTPRequest request;
  request.url = endpointURL_;
  request.method = "POST";
  request.body = std::move(*body.value());
  // The client's own headers go first in this order, then additionalHeaders in list order, so
  // headers the interceptors add later come after all of them.
  request.addHeader("Content-Type", "application/json");
  request.addHeader("Accept", kAcceptedMediaTypes);
  request.addHeader(kClientNameHeader, clientName_);
  request.addHeader(kClientVersionHeader, clientVersion_);
  request.addHeader(kOperationNameHeader, operation->operationName);
  for (const auto& [name, value] : additionalHeaders_) request.addHeader(name, value);
  // Moved only after operationName was read for the header above; from here the request owns the
  // operation the interceptors see.
  request.operation = std::move(operation);
  request.writeResultToStore = writeResultToStore;
  return Response<HTTPRequest>::object(std::move(request));
}

std::shared_ptr<RequestChain> RequestChainNetworkTransport::send(std::shared_ptr<const OperationRequest> operation,
                                                                 bool writeResultToStore,
                                                                 RequestChain::Completion completion) {
  Response<HTTPRequest> request = makeRequest(operation, writeResultToStore);
  if (const Error* error = request.error()) {
    // The completion runs synchronously here, before send returns nullptr, so a caller cannot rely
    // on it running later.
    completion(RawResult::error(*error));
    return nullptr;
  }
  InterceptorList interceptors;
  try {
    // Without a provider the chain starts with an empty interceptor list.
    if (provider_) interceptors = provider_->interceptors(*request.value()->operation);
  } catch (const std::exception&) {
    // The provider's exception is not passed on; it becomes the same noResult failure as a null
    // operation.
    completion(RawResult::error(makeClientError(GraphQLClientErrorCode::noResult, "The request could not be started.")));
    return nullptr;
  }
  std::shared_ptr<RequestChain> chain = RequestChain::make(std::move(interceptors), std::move(completion));
  chain->kickoff(std::move(*request.value()));
  return chain;
}

}  // namespace mobrix::graphql
