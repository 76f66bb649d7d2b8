// URL loading: HTTPS requests over libcurl on one lazily started I/O thread. Every completion is
// posted to the main queue, exactly once.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "mobrix/error.hpp"

namespace mobrix::platform {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct UrlRequest {
  std::string method = "GET";
  std::string url;       // must be https://
  HeaderList headers;    // every entry is added as a further value; nothing is replaced
  std::optional<std::string> body;
  std::chrono::milliseconds timeout{std::chrono::seconds(60)};
};

struct UrlResponse {
  long status = 0;
  HeaderList headers;
  // Absent when the transfer carried no body at all (as opposed to an empty one).
  std::optional<std::string> body;
};

// Exactly one of response / error is set.
struct UrlResult {
  std::optional<UrlResponse> response;
  std::optional<Error> error;
};

// Transport errors use this domain; the code is the libcurl error code.
inline constexpr const char* kUrlErrorDomain = "NSURLErrorDomain";

class UrlSession {
 public:
  using Completion = std::function<void(UrlResult)>;

  static UrlSession& shared();

  // Starts the transfer. The completion runs later on the main queue, exactly once, also for a
  // request refused before sending (non-HTTPS URL, header with CR/LF/NUL).
  void dataTask(UrlRequest request, Completion completion);

  // Upper bound of a response body; a larger body fails the transfer.
  static constexpr std::size_t kDefaultBodyCap = 32 * 1024 * 1024;

  struct Impl;

 private:
  UrlSession();
  std::shared_ptr<Impl> impl_;
};

// True when a header name or value may be sent as is (no CR, LF or NUL).
bool isSafeHeaderText(std::string_view text);

}  // namespace mobrix::platform
