/*
 * Validates and sends JSON HTTP requests for the backend. sendRequest and SessionService::request
 * check the URL with isValidRequestURL, build a platform::UrlRequest with the method text, a fixed
 * timeout and headers, encode an optional body with encodeRequestBody, and pass it to the shared
 * platform URL session. Each failure before sending is reported through the same completion as the
 * answer, as an Error response, and the answer's body bytes or its error are handed on when the
 * data task finishes. SessionService is one process-wide instance that is never destroyed.
 */
#include "mobrix/backend/internal/session_service.hpp"

#include <cctype>
#include <chrono>
#include <exception>
#include <utility>

#include "mobrix/backend/internal/json_coding.hpp"
#include "mobrix/platform/url_session.hpp"

namespace mobrix {

namespace {

bool isHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Accepts ASCII letters, digits and the RFC 3986 unreserved and reserved characters. '%' is not in
// the set, so isValidRequestURL checks it separately, and a space or any non-ASCII byte is
// refused.
bool isUnreservedOrReserved(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("-._~:/?#[]@!$&'()*+,;=").find(c) != std::string_view::npos;
}

Error encodingError(const std::string& why) {
  return Error(kJSONEncodingErrorDomain, kJSONEncodingErrorCode,
               "The request body cannot be encoded as JSON: " + why + ".");
}

}  // namespace

// Code -1 with no description, so localizedDescription falls back to its generic domain-and-code
// text.
Error invalidURLError() { return Error(kInvalidURLErrorDomain, -1); }

std::string_view requestMethodText(RequestMethod method) {
  switch (method) {
    case RequestMethod::get: return "GET";
    case RequestMethod::post: return "POST";
    case RequestMethod::delete_: return "DELETE";
    case RequestMethod::put: return "PUT";
  }
  // Reached only for a value outside the four named enumerators, which is then sent as GET.
  return "GET";
}

bool isValidRequestURL(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '%') {
      // For "%4" at the end of the text, i + 2 equals the size, so the escape is refused before
      // reading past the end. After a valid escape the loop skips its two digits.
      if (i + 2 >= text.size() || !isHexDigit(text[i + 1]) || !isHexDigit(text[i + 2])) return false;
      i += 2;
    } else if (!isUnreservedOrReserved(c)) {
      return false;
    }
  }
  constexpr std::string_view kScheme = "https://";
  if (text.size() < kScheme.size()) return false;
  for (std::size_t i = 0; i < kScheme.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(text[i])) != kScheme[i]) return false;
  std::string_view authority = text.substr(kScheme.size());
  // The authority ends at the first '/', '?' or '#'. Userinfo is cut at the last '@', so an
  // earlier '@' inside the userinfo does not end it early.
  authority = authority.substr(0, authority.find_first_of("/?#"));
  if (auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  std::string_view host, port;
  if (!authority.empty() && authority.front() == '[') {
    const auto close = authority.find(']');
    // close == 1 is the empty literal "[]". The host keeps its brackets.
    if (close == std::string_view::npos || close == 1) return false;
    host = authority.substr(0, close + 1);
    std::string_view rest = authority.substr(close + 1);
    if (!rest.empty() && rest.front() != ':') return false;
    port = rest.empty() ? rest : rest.substr(1);
  } else {
    // An unbracketed host is everything before the first colon, so brackets there are refused. A
    // trailing colon leaves an empty port, which the digit loop accepts.
    const auto colon = authority.find(':');
    host = authority.substr(0, colon);
    port = colon == std::string_view::npos ? std::string_view{} : authority.substr(colon + 1);
    if (host.find_first_of("[]") != std::string_view::npos) return false;
  }
  if (host.empty()) return false;
  for (char c : port)
    if (c < '0' || c > '9') return false;
  return true;
}

Response<std::string> encodeRequestBody(const nlohmann::json& body) {
  if (!body.is_object()) return Response<std::string>::error(encodingError("the body is not a JSON object"));
  if (const char* why = jsoncoding::unencodable(body)) return Response<std::string>::error(encodingError(why));
  try {
    // Indented by two spaces with non-ASCII kept as UTF-8. The strict handler throws on invalid
    // UTF-8 instead of replacing it, and the catch turns that throw into an encoding error.
    return Response<std::string>::object(body.dump(2, ' ', false, nlohmann::json::error_handler_t::strict));
  } catch (const std::exception&) {
    return Response<std::string>::error(encodingError("the encoder refused it"));
  }
}

SessionService& SessionService::shared() {
  static SessionService* service = new SessionService;  // leaky on purpose
  return *service;
}

void SessionService::request(std::string_view url, const std::optional<nlohmann::json>& body, RequestMethod method,
                             const RequestHeaders& headers, Completion completion) {
  // Failures before sending call completion before request returns, on the caller's thread. A null
  // completion makes them silent.
  auto fail = [&](Error e) {
    if (completion) completion(Response<ResponseBytes>::error(std::move(e)));
  };
  if (!isValidRequestURL(url)) return fail(invalidURLError());

  platform::UrlRequest request;
  request.url = std::string(url);
  request.method = std::string(requestMethodText(method));
  request.timeout = std::chrono::seconds(kTimeOut);
  // Set before the caller's headers, which are appended after it, so a caller's own Content-Type
  // is added as a second entry rather than replacing this one.
  request.headers.emplace_back("Content-Type", "application/JSON");
  if (body) {
    Response<std::string> encoded = encodeRequestBody(*body);
    if (encoded.isError()) return fail(*encoded.error());
    request.body = std::move(*encoded.value());
  }
  for (const auto& [name, value] : headers) request.headers.emplace_back(name, value);
  // Runs after the body and every header are in place, so the platform check sees the final
  // request.
  if (auto refusal = platform::checkRequest(request)) return fail(std::move(*refusal));

  platform::UrlSession::shared().dataTask(
      std::move(request), [completion = std::move(completion)](Response<platform::UrlResponse> result) {
        if (!completion) return;
        if (const Error* error = result.error()) return completion(Response<ResponseBytes>::error(*error));
        if (result.value()->body) return completion(Response<ResponseBytes>::object(std::move(*result.value()->body)));
        completion(Response<ResponseBytes>::error(Error(kZentuErrorDomain, 400, "RESPONSE DATA IS NULL")));
      });
}

void sendRequest(const std::optional<std::string>& url, const std::optional<nlohmann::json>& body,
                 RequestMethod method, const RequestHeaders& headers, SessionService::Completion completion) {
  // An absent URL fails the same way as an invalid one, through the completion and without
  // touching the session.
  if (!url) {
    if (completion) completion(Response<ResponseBytes>::error(invalidURLError()));
    return;
  }
  SessionService::shared().request(*url, body, method, headers, std::move(completion));
}

}  // namespace mobrix
