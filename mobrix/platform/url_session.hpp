// URL loading: HTTPS requests over libcurl on one lazily started I/O thread. Every completion is
// posted to the main queue, exactly once.
//
// Policy: HTTPS only, peer and host name always verified, redirects never followed (a 3xx answer
// is handed over like any other: our requests carry tokens in custom headers, which must not
// travel to another host), response bodies capped at kDefaultBodyCap. Headers go out exactly as
// given: every entry is a further value of its field, an empty value is sent as an empty value,
// and libcurl adds no Accept, Expect or form Content-Type of its own.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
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
  // Absent only when no body could arrive (a HEAD request); an HTTP answer without content (204,
  // Content-Length: 0) gives an empty string.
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

// The refusal dataTask would report for this request without sending it (a URL that is not
// https://, a method or header name that is not an HTTP token, a header name or value holding CR,
// LF or NUL), or nullopt when the request may be sent. Lets a caller fail at once, on its own
// thread.
std::optional<Error> checkRequest(const UrlRequest& request);

// Codes of the refusals above and of an oversized body (libcurl's own codes for these cases).
inline constexpr long long kUrlErrorUnsupportedScheme = 1;    // CURLE_UNSUPPORTED_PROTOCOL
inline constexpr long long kUrlErrorBadHeader = 43;           // CURLE_BAD_FUNCTION_ARGUMENT
inline constexpr long long kUrlErrorBodyTooLarge = 63;        // CURLE_FILESIZE_EXCEEDED

}  // namespace mobrix::platform
