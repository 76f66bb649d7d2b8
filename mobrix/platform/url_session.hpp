// URL loading: HTTPS requests over libcurl on one lazily started I/O thread. Every completion is
// posted to the main queue, exactly once.
//
// Policy: HTTPS only, peer and host name always verified against the system's CA store, or the
// bundle and directory named by SSL_CERT_FILE / SSL_CERT_DIR when set (read when a request is
// submitted, as OpenSSL programs do). A redirect to the same origin (scheme, host and port) is
// followed with every header of the request kept; a redirect to any other origin is not followed
// and its 3xx answer is handed over like any other (our requests carry tokens in custom headers,
// which must not travel to another host). Response bodies are capped at kDefaultBodyCap. Headers
// go out exactly as given: every entry is a further value of its field, an empty value is sent as
// an empty value, and libcurl adds no Accept, Expect or form Content-Type of its own. Every
// request names the SDK in its User-Agent unless the caller gives one.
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
#include "mobrix/response.hpp"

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

// Transport errors use this domain; the code is the libcurl error code.
inline constexpr const char* kUrlErrorDomain = "NSURLErrorDomain";

class UrlSession {
 public:
  // The HTTP answer (any status), or the transport error.
  using Completion = std::function<void(Response<UrlResponse>)>;

  static UrlSession& shared();

  // Starts the transfer. The completion runs later on the main queue, exactly once, also for a
  // request refused before sending (see checkRequest).
  void dataTask(UrlRequest request, Completion completion);

  // Upper bound of a response body; a larger body fails the transfer.
  static constexpr std::size_t kDefaultBodyCap = 32 * 1024 * 1024;
  // Upper bound of a request head (request line and header fields): the transport cannot send a
  // larger one, and no server would take it.
  static constexpr std::size_t kMaxRequestHeadSize = 256 * 1024;
  // Same-origin redirects followed for one request before it fails with kUrlErrorTooManyRedirects.
  static constexpr int kMaxRedirects = 10;
  // The User-Agent every request carries unless it names its own: "Mobrix/<version>".
  static const std::string& userAgent();

  struct Impl;

 private:
  UrlSession();
  std::shared_ptr<Impl> impl_;
};

// True when a header value may be sent as is: no control character other than tab (no CR, LF,
// NUL, 0x01-0x1F, 0x7F).
bool isSafeHeaderText(std::string_view text);

// The refusal dataTask would report for this request without sending it (a URL that is not
// https:// or holds a control character, a method or header name that is not an HTTP token, a
// header value holding a control character other than tab, a request head larger than
// UrlSession::kMaxRequestHeadSize), or nullopt when the request may be sent. Lets a caller fail
// at once, on its own thread.
std::optional<Error> checkRequest(const UrlRequest& request);

// Codes of the refusals above, of an oversized body and of a redirect loop (libcurl's own codes
// for these cases).
inline constexpr long long kUrlErrorUnsupportedScheme = 1;    // CURLE_UNSUPPORTED_PROTOCOL
inline constexpr long long kUrlErrorBadHeader = 43;           // CURLE_BAD_FUNCTION_ARGUMENT
inline constexpr long long kUrlErrorTooManyRedirects = 47;    // CURLE_TOO_MANY_REDIRECTS
inline constexpr long long kUrlErrorBodyTooLarge = 63;        // CURLE_FILESIZE_EXCEEDED

}  // namespace mobrix::platform
