/*
 * Sends requests through the shared platform URL session after adding each configured header the
 * request lacks and setting the configured timeout. The completion is wrapped in deliver, which
 * posts it to the callback queue when one was given and otherwise calls it where the URL loading
 * delivers it. An invalidated client sends nothing and answers with a sessionInvalidated error.
 */
#include "mobrix/graphql/client/url_session_client.hpp"

#include <algorithm>
#include <cctype>
#include <memory>
#include <string_view>
#include <utility>

#include "mobrix/graphql/client/graphql_result.hpp"

namespace mobrix::graphql {

namespace {

// Names of different lengths never match. Casting to unsigned char keeps tolower defined for bytes
// above 0x7F, so "Content-Type" equals "content-type".
bool sameHeaderName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

}  // namespace

UrlSessionClient::UrlSessionClient(UrlSessionConfiguration configuration, platform::Executor* callbackQueue)
    : configuration_(std::move(configuration)), callbackQueue_(callbackQueue) {}

void UrlSessionClient::sendRequest(platform::UrlRequest request, Completion completion) {
  platform::Executor* queue = callbackQueue_;
  // deliver captures only the queue pointer and the completion, not this, so it does not reach
  // back into the client when the answer arrives.
  auto deliver = [queue, completion = std::move(completion)](Response<platform::UrlResponse> result) mutable {
    if (queue == nullptr) {
      completion(std::move(result));
    } else {
      queue->post([completion = std::move(completion), result = std::move(result)]() mutable {
        completion(std::move(result));
      });
    }
  };

  // With no callback queue the refusal is posted to the main queue instead of being called now.
  // With a queue, deliver posts it there. Either way, completion runs later from a queue and never
  // inside this call.
  if (invalidated_) {
    auto refused = Response<platform::UrlResponse>::error(
        makeClientError(GraphQLClientErrorCode::sessionInvalidated, "The URL session client was invalidated."));
    if (queue == nullptr) {
      platform::MainQueue::post([deliver = std::move(deliver), refused = std::move(refused)]() mutable {
        deliver(std::move(refused));
      });
    } else {
      deliver(std::move(refused));
    }
    return;
  }

  // Only a copy of the request's original headers is checked, so headers added by this loop are
  // not matched against. A request without "X-A" gets every configured "X-A" entry.
  const platform::HeaderList own = request.headers;
  for (const auto& header : configuration_.httpAdditionalHeaders) {
    // (no structured binding: clang before 16 cannot capture one in the lambda)
    bool present = std::any_of(own.begin(), own.end(), [&](const auto& given) { return sameHeaderName(given.first, header.first); });
    if (!present) request.headers.emplace_back(header.first, header.second);
  }
  // The configured timeout replaces whatever timeout the request carried.
  request.timeout = configuration_.timeoutInterval;
  platform::UrlSession::shared().dataTask(std::move(request), std::move(deliver));
}

}  // namespace mobrix::graphql
