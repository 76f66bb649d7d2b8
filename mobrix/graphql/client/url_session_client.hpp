// The client's link to the platform URL loading: a session configuration whose headers stand in
// for every request that lacks a header of the same name, and an optional callback queue.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>

#include "mobrix/platform/main_queue.hpp"
#include "mobrix/platform/url_session.hpp"

namespace mobrix::graphql {

struct UrlSessionConfiguration {
  // Sent with every request that does not carry a header of the same name (compared without
  // regard to case); a request's own header always wins.
  platform::HeaderList httpAdditionalHeaders;
  std::chrono::milliseconds timeoutInterval{std::chrono::seconds(60)};

  static UrlSessionConfiguration defaultConfiguration() { return {}; }
};

class UrlSessionClient {
 public:
  using Completion = std::function<void(Response<platform::UrlResponse>)>;

  // With no callback queue, completions run on the main queue, where the URL loading delivers
  // them. A callback queue must outlive the client.
  explicit UrlSessionClient(UrlSessionConfiguration configuration = UrlSessionConfiguration::defaultConfiguration(),
                            platform::Executor* callbackQueue = nullptr);

  // Sends request with the configuration's headers and timeout; completion runs exactly once.
  // After invalidate() a request fails without being sent.
  void sendRequest(platform::UrlRequest request, Completion completion);

  void invalidate() { invalidated_ = true; }
  bool isInvalidated() const { return invalidated_; }

  const UrlSessionConfiguration& configuration() const { return configuration_; }

 private:
  UrlSessionConfiguration configuration_;
  platform::Executor* callbackQueue_;
  std::atomic<bool> invalidated_{false};
};

}  // namespace mobrix::graphql
