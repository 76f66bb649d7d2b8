// The JSON-over-HTTPS request operation under every REST call of Mobrix: a URL, a method, a header
// map and an optional JSON body in; the answer body's bytes (or an error) out. It knows no
// endpoint, token or answer format, and never looks at the HTTP status: callers judge answers by
// the status field inside the body.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "mobrix/backend/encoding_error.hpp"
#include "mobrix/error.hpp"
#include "mobrix/response.hpp"

namespace mobrix {

enum class RequestMethod { get, post, delete_, put };

// "GET", "POST", "DELETE", "PUT".
std::string_view requestMethodText(RequestMethod method);

// Header name -> value; every entry is added to the request as a further value of its field.
using RequestHeaders = std::map<std::string, std::string>;

// The answer body's bytes. A std::string holds them unchanged (any byte, NUL included) and hands
// straight to the JSON decoders.
using ResponseBytes = std::string;

// The REST side's error domains, spelled as the backend's clients have always known them:
//   "Invalid URL."  a URL that cannot be built or sent (code -1, no description): invalidURLError()
//   "ZENTU"         an answer without a body (code 400), and the services' status errors (code =
//                   the answer's status, description = its message)
//   "Zentu"         the status errors of the order-status and vehicle-command answers
// A body JSON cannot represent (a non-finite number, a string or key that is not valid UTF-8, a
// body that is not an object) fails with kJSONEncodingErrorDomain / kJSONEncodingErrorCode
// (encoding_error.hpp).
inline constexpr const char* kInvalidURLErrorDomain = "Invalid URL.";
inline constexpr const char* kZentuErrorDomain = "ZENTU";
inline constexpr const char* kZentuMixedCaseErrorDomain = "Zentu";

class SessionService {
 public:
  using Completion = std::function<void(Response<ResponseBytes>)>;

  static SessionService& shared();

  // The request timeout in seconds.
  const std::int64_t kTimeOut = 150;

  // Sends one request. The completion runs exactly once:
  //   - before request() returns, on the calling thread, when the URL is not a valid https URL
  //     (Error{"Invalid URL.", -1}, no description), the body cannot be encoded as JSON, or a
  //     header name or value cannot be sent (CR, LF, NUL; the URL loading's refusal error);
  //   - otherwise later, on the main queue, with the body's bytes (whatever the HTTP status), the
  //     transport error unchanged, or Error{"ZENTU", 400, "RESPONSE DATA IS NULL"} when no body
  //     arrived at all.
  // The request always carries "Content-Type: application/JSON" first; a caller's header of the
  // same name is sent as a further value after it. The body is sent pretty-printed.
  // Callable from any thread.
  void request(std::string_view url, const std::optional<nlohmann::json>& body, RequestMethod method,
               const RequestHeaders& headers, Completion completion);

  SessionService(const SessionService&) = delete;
  SessionService& operator=(const SessionService&) = delete;

 private:
  SessionService() = default;
};

// The one builder of the error a request with an unusable URL fails with: domain "Invalid URL.",
// code -1, no description (also for a URL template whose fill value was refused, see fillURL).
Error invalidURLError();

// True when text is an https URL with a host, made only of characters a URL may hold unescaped
// (RFC 3986 unreserved and reserved characters, and '%' followed by two hex digits).
bool isValidRequestURL(std::string_view text);

// The pretty-printed JSON text of a body, or the encoding error when JSON cannot represent it.
Response<std::string> encodeRequestBody(const nlohmann::json& body);

// SessionService::shared().request() with a URL filled from a template (fillURL, endpoints.hpp);
// when the fill was refused (nullopt) the completion gets invalidURLError() before the call
// returns, and nothing is sent.
void sendRequest(const std::optional<std::string>& url, const std::optional<nlohmann::json>& body,
                 RequestMethod method, const RequestHeaders& headers, SessionService::Completion completion);

}  // namespace mobrix
