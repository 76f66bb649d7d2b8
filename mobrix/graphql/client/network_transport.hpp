// The network transport: turns an operation into the HTTP request of one endpoint and runs it
// through the interceptor chain its provider lists for that operation.
#pragma once

#include <memory>
#include <string>

#include "mobrix/graphql/client/interceptor.hpp"
#include "mobrix/graphql/client/operation_request.hpp"
#include "mobrix/platform/url_session.hpp"

namespace mobrix::graphql {

// Headers every request carries besides "Content-Type: application/json". The answer may come in
// either media type of kAcceptedMediaTypes (GraphQL over HTTP); the client-identity names are the
// ones common servers read for their client metrics.
inline constexpr const char* kAcceptedMediaTypes = "application/graphql-response+json, application/json";
inline constexpr const char* kClientNameHeader = "apollographql-client-name";
inline constexpr const char* kClientVersionHeader = "apollographql-client-version";
inline constexpr const char* kOperationNameHeader = "X-GraphQL-Operation-Name";

inline constexpr const char* kDefaultClientName = "mobrix";

class RequestChainNetworkTransport {
 public:
  // Every operation is sent as a POST of its JSON body to endpointURL. additionalHeaders go with
  // every request, after the client's own headers and before those the interceptors add.
  RequestChainNetworkTransport(std::shared_ptr<InterceptorProvider> provider, std::string endpointURL,
                               platform::HeaderList additionalHeaders = {}, std::string clientName = kDefaultClientName,
                               std::string clientVersion = defaultClientVersion());

  // Builds the HTTP request and starts the chain on the calling thread. Fails through
  // completion, without sending, when the body cannot be built. Returns the chain (for
  // cancelling), or nullptr when nothing was started.
  std::shared_ptr<RequestChain> send(std::shared_ptr<const OperationRequest> operation, bool writeResultToStore,
                                     RequestChain::Completion completion);

  // The request as the chain's first interceptor receives it.
  Response<HTTPRequest> makeRequest(std::shared_ptr<const OperationRequest> operation, bool writeResultToStore) const;

  const std::string& endpointURL() const { return endpointURL_; }
  const std::string& clientName() const { return clientName_; }
  const std::string& clientVersion() const { return clientVersion_; }
  const std::shared_ptr<InterceptorProvider>& interceptorProvider() const { return provider_; }

  // The library's version string.
  static std::string defaultClientVersion();

 private:
  std::shared_ptr<InterceptorProvider> provider_;
  std::string endpointURL_;
  platform::HeaderList additionalHeaders_;
  std::string clientName_;
  std::string clientVersion_;
};

}  // namespace mobrix::graphql
