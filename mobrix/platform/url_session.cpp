#include "mobrix/platform/url_session.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "mobrix/platform/internal/url_session_overrides.hpp"
#include "mobrix/platform/main_queue.hpp"

#ifndef MOBRIX_SDK_VERSION
#error "MOBRIX_SDK_VERSION must name the library version (set by CMakeLists.txt)"
#endif

namespace mobrix::platform {

namespace {

struct OverrideSlot {
  std::mutex mutex;
  internal::TransferOverrides overrides;
};

OverrideSlot& overrideSlot() {
  static auto* slot = new OverrideSlot;  // leaky: the I/O thread may outlive static destruction
  return *slot;
}

// An OpenSSL environment variable naming trust anchors, when set and not empty.
std::string trustSetting(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::string(value) : std::string();
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// RFC 9110 token: what a method or a header field name may be made of.
bool isToken(std::string_view text) {
  if (text.empty()) return false;
  for (unsigned char c : text) {
    if (std::isalnum(c)) continue;
    if (std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos) continue;
    return false;
  }
  return true;
}

bool isBlank(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c == ' ' || c == '\t'; });
}

// The origin of an absolute URL: lower-cased scheme and host, and the port (443 when the URL
// names none for https). Empty host when the URL has none.
struct Origin {
  std::string scheme;
  std::string host;
  long port = 0;
  friend bool operator==(const Origin&, const Origin&) = default;
};

std::optional<Origin> originOf(const std::string& url) {
  CURLU* u = curl_url();
  if (!u) return std::nullopt;
  std::optional<Origin> origin;
  char* scheme = nullptr;
  char* host = nullptr;
  char* port = nullptr;
  if (curl_url_set(u, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK &&
      curl_url_get(u, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
      curl_url_get(u, CURLUPART_HOST, &host, 0) == CURLUE_OK &&
      curl_url_get(u, CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) == CURLUE_OK) {
    auto lower = [](std::string text) {
      std::transform(text.begin(), text.end(), text.begin(),
                     [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
      return text;
    };
    origin = Origin{lower(scheme), lower(host), std::strtol(port, nullptr, 10)};
  }
  curl_free(scheme);
  curl_free(host);
  curl_free(port);
  curl_url_cleanup(u);
  return origin;
}

Error transportError(long long code, std::string description) {
  return Error(kUrlErrorDomain, code, std::move(description));
}

// One transfer from submission to completion. Owned by the I/O thread once submitted.
struct Transfer {
  UrlRequest request;
  UrlSession::Completion completion;
  CURL* easy = nullptr;
  curl_slist* headerList = nullptr;
  curl_slist* connectTo = nullptr;
  std::string caFile;  // SSL_CERT_FILE, SSL_CERT_DIR as read at submission
  std::string caDirectory;
  std::string noProxy;
  std::size_t bodyCap = UrlSession::kDefaultBodyCap;
  int redirects = 0;
  bool capExceeded = false;
  std::string body;
  HeaderList responseHeaders;
  char errorBuffer[CURL_ERROR_SIZE] = {};

  Transfer() = default;
  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;
  ~Transfer() {
    release();
    curl_slist_free_all(connectTo);
  }

  // Drops the handle and what one attempt gathered, keeping the request and the settings.
  void release() {
    if (easy) curl_easy_cleanup(easy);
    easy = nullptr;
    curl_slist_free_all(headerList);
    headerList = nullptr;
    capExceeded = false;
    body.clear();
    responseHeaders.clear();
    errorBuffer[0] = '\0';
  }
};

size_t onBody(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t n = size * count;
  if (n > t->bodyCap - std::min(t->bodyCap, t->body.size())) {
    t->capExceeded = true;
    return 0;  // aborts the transfer with CURLE_WRITE_ERROR
  }
  t->body.append(data, n);
  return n;
}

size_t onHeader(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t n = size * count;
  std::string_view line(data, n);
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
  if (line.rfind("HTTP/", 0) == 0) {
    t->responseHeaders.clear();  // a new response (after an interim 1xx) starts over
  } else if (auto colon = line.find(':'); colon != std::string_view::npos && colon > 0) {
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
    t->responseHeaders.emplace_back(std::string(line.substr(0, colon)), std::string(value));
  }
  return n;
}

bool hasHeader(const HeaderList& headers, std::string_view name) {
  return std::any_of(headers.begin(), headers.end(),
                     [&](const auto& h) { return equalsIgnoringCase(h.first, name); });
}

// Builds the easy handle. Returns false when libcurl refuses the set-up.
bool configure(Transfer& t) {
  t.easy = curl_easy_init();
  if (!t.easy) return false;
  CURL* e = t.easy;
  const UrlRequest& r = t.request;
  bool ok = true;
  auto set = [&](CURLoption option, auto value) { ok = ok && curl_easy_setopt(e, option, value) == CURLE_OK; };

  set(CURLOPT_URL, r.url.c_str());
  set(CURLOPT_PROTOCOLS_STR, "https");
  set(CURLOPT_REDIR_PROTOCOLS_STR, "https");
  // Redirects are followed by the session itself, which checks the origin first.
  set(CURLOPT_FOLLOWLOCATION, 0L);
  set(CURLOPT_SSL_VERIFYPEER, 1L);
  set(CURLOPT_SSL_VERIFYHOST, 2L);
  set(CURLOPT_NOSIGNAL, 1L);
  set(CURLOPT_ERRORBUFFER, t.errorBuffer);
  set(CURLOPT_TIMEOUT_MS, static_cast<long>(std::max<std::chrono::milliseconds::rep>(1, r.timeout.count())));
  set(CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(t.bodyCap));
  set(CURLOPT_WRITEFUNCTION, &onBody);
  set(CURLOPT_WRITEDATA, &t);
  set(CURLOPT_HEADERFUNCTION, &onHeader);
  set(CURLOPT_HEADERDATA, &t);
  set(CURLOPT_USERAGENT, hasHeader(r.headers, "User-Agent") ? nullptr : UrlSession::userAgent().c_str());
  // Trust as OpenSSL programs do: the system store unless the environment names another.
  if (!t.caFile.empty()) set(CURLOPT_CAINFO, t.caFile.c_str());
  if (!t.caDirectory.empty()) set(CURLOPT_CAPATH, t.caDirectory.c_str());
  if (t.connectTo) set(CURLOPT_CONNECT_TO, t.connectTo);
  if (!t.noProxy.empty()) set(CURLOPT_NOPROXY, t.noProxy.c_str());

  if (r.body) {
    set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(r.body->size()));
    set(CURLOPT_POSTFIELDS, r.body->data());
    if (r.method != "POST") set(CURLOPT_CUSTOMREQUEST, r.method.c_str());
  } else if (r.method == "GET") {
    set(CURLOPT_HTTPGET, 1L);
  } else if (r.method == "HEAD") {
    set(CURLOPT_NOBODY, 1L);
  } else if (r.method == "POST") {
    // A POST without a body still says so (Content-Length: 0).
    set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(0));
    set(CURLOPT_POSTFIELDS, "");
  } else {
    set(CURLOPT_CUSTOMREQUEST, r.method.c_str());
  }

  // "Name;" is libcurl's spelling of a header with an empty value ("Name:" would drop it).
  for (const auto& [name, value] : r.headers) {
    const std::string line = isBlank(value) ? name + ";" : name + ": " + value;
    curl_slist* next = curl_slist_append(t.headerList, line.c_str());
    if (!next) return false;
    t.headerList = next;
  }
  // Headers libcurl would add by itself; "Name:" removes them unless the caller gave them.
  for (const char* own : {"Accept", "Expect", "Content-Type"}) {
    if (hasHeader(r.headers, own)) continue;
    curl_slist* next = curl_slist_append(t.headerList, (std::string(own) + ":").c_str());
    if (!next) return false;
    t.headerList = next;
  }
  set(CURLOPT_HTTPHEADER, t.headerList);
  return ok;
}

using Result = Response<UrlResponse>;

void deliver(UrlSession::Completion completion, Result result) {
  MainQueue::post([completion = std::move(completion), result = std::move(result)]() mutable {
    if (completion) completion(std::move(result));
  });
}

Result failure(Error error) { return Result::error(std::move(error)); }

Result finish(Transfer& t, CURLcode code) {
  if (t.capExceeded || code == CURLE_FILESIZE_EXCEEDED)
    return failure(transportError(kUrlErrorBodyTooLarge, "The response body is larger than the allowed size."));
  if (code != CURLE_OK) {
    std::string text = t.errorBuffer[0] ? std::string(t.errorBuffer) : std::string(curl_easy_strerror(code));
    return failure(transportError(static_cast<long long>(code), std::move(text)));
  }
  UrlResponse response;
  curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &response.status);
  response.headers = std::move(t.responseHeaders);
  if (t.request.method != "HEAD") response.body = std::move(t.body);
  return Result::object(std::move(response));
}

// The URL a finished transfer is redirected to when the session follows it: a 3xx answer with a
// Location of the same origin as the request. nullopt for every other answer, which is handed
// over as it is.
std::optional<std::string> sameOriginRedirect(Transfer& t, CURLcode code) {
  if (code != CURLE_OK || t.capExceeded) return std::nullopt;
  long status = 0;
  curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &status);
  if (status < 300 || status > 399) return std::nullopt;
  char* location = nullptr;  // curl resolves a relative Location against the request URL
  if (curl_easy_getinfo(t.easy, CURLINFO_REDIRECT_URL, &location) != CURLE_OK || !location) return std::nullopt;
  const std::string target(location);
  const auto from = originOf(t.request.url);
  const auto to = originOf(target);
  if (!from || !to || from->host.empty() || !(*from == *to)) return std::nullopt;
  return target;
}

// Turns t into the request for the redirect target. 301, 302 and 303 make a POST a GET without
// a body (303 makes every method but HEAD a GET), as browsers and the platform's URL loading do;
// 307 and 308 repeat the request as it was. Every header is kept.
void redirect(Transfer& t, std::string target) {
  long status = 0;
  curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &status);
  UrlRequest& r = t.request;
  if ((status == 303 && r.method != "HEAD") || ((status == 301 || status == 302) && r.method == "POST")) {
    r.method = "GET";
    r.body.reset();
  }
  r.url = std::move(target);
  ++t.redirects;
}

}  // namespace

struct UrlSession::Impl {
  std::mutex mutex;
  std::deque<std::unique_ptr<Transfer>> incoming;
  CURLM* multi = nullptr;
  bool started = false;

  void submit(std::unique_ptr<Transfer> transfer, const std::shared_ptr<Impl>& self) {
    std::lock_guard lock(mutex);
    incoming.push_back(std::move(transfer));
    if (!started) {
      started = true;
      // Runs for the life of the process; the session is never destroyed.
      std::thread([self] { self->run(); }).detach();
    } else {
      curl_multi_wakeup(multi);
    }
  }

  // The I/O thread: runs transfers and hands their outcomes to the main queue, nothing else.
  void run() {
    std::unordered_map<CURL*, std::unique_ptr<Transfer>> active;
    for (;;) {
      std::deque<std::unique_ptr<Transfer>> batch;
      {
        std::lock_guard lock(mutex);
        batch.swap(incoming);
      }
      for (auto& t : batch) {
        if (!t->easy || curl_multi_add_handle(multi, t->easy) != CURLM_OK) {
          deliver(std::move(t->completion), failure(transportError(CURLE_OUT_OF_MEMORY, "The transfer could not be started.")));
          continue;
        }
        CURL* easy = t->easy;
        active.emplace(easy, std::move(t));
      }
      int running = 0;
      curl_multi_perform(multi, &running);
      int queued = 0;
      while (CURLMsg* msg = curl_multi_info_read(multi, &queued)) {
        if (msg->msg != CURLMSG_DONE) continue;
        auto it = active.find(msg->easy_handle);
        if (it == active.end()) continue;
        std::unique_ptr<Transfer> t = std::move(it->second);
        active.erase(it);
        const CURLcode code = msg->data.result;
        curl_multi_remove_handle(multi, t->easy);
        if (auto target = sameOriginRedirect(*t, code)) {
          if (t->redirects >= UrlSession::kMaxRedirects) {
            deliver(std::move(t->completion),
                    failure(transportError(kUrlErrorTooManyRedirects, "The request was redirected too many times.")));
            continue;
          }
          redirect(*t, std::move(*target));
          t->release();
          if (!configure(*t)) {
            deliver(std::move(t->completion),
                    failure(transportError(CURLE_OUT_OF_MEMORY, "The transfer could not be set up.")));
            continue;
          }
          std::lock_guard lock(mutex);
          incoming.push_back(std::move(t));  // picked up at the top of the loop
          continue;
        }
        deliver(std::move(t->completion), finish(*t, code));
      }
      bool more;
      {
        std::lock_guard lock(mutex);
        more = !incoming.empty();
      }
      if (!more) curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
    }
  }
};

UrlSession& UrlSession::shared() {
  static UrlSession* session = new UrlSession;  // leaky on purpose
  return *session;
}

UrlSession::UrlSession() : impl_(std::make_shared<Impl>()) {
  curl_global_init(CURL_GLOBAL_DEFAULT);
  impl_->multi = curl_multi_init();
}

const std::string& UrlSession::userAgent() {
  static const std::string agent = std::string("Mobrix/") + MOBRIX_SDK_VERSION;
  return agent;
}

bool isSafeHeaderText(std::string_view text) {
  return std::none_of(text.begin(), text.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return (u < 0x20 && u != '\t') || u == 0x7f;
  });
}

std::optional<Error> checkRequest(const UrlRequest& request) {
  if (request.url.size() < 8 || !equalsIgnoringCase(std::string_view(request.url).substr(0, 8), "https://") ||
      !isSafeHeaderText(request.url) || request.url.find('\t') != std::string::npos)
    return transportError(kUrlErrorUnsupportedScheme, "Only https:// URLs with a host are loaded.");
  const auto origin = originOf(request.url);
  if (!origin || origin->host.empty())
    return transportError(kUrlErrorUnsupportedScheme, "Only https:// URLs with a host are loaded.");
  if (!isToken(request.method))
    return transportError(kUrlErrorBadHeader, "The request method is not a valid HTTP token.");
  std::size_t headSize = request.method.size() + request.url.size() + UrlSession::userAgent().size() + 64;
  for (const auto& [name, value] : request.headers) {
    if (!isToken(name) || !isSafeHeaderText(value))
      return transportError(kUrlErrorBadHeader,
                            "A request header name or value holds a character that cannot be sent.");
    headSize += name.size() + value.size() + 4;
  }
  if (headSize > UrlSession::kMaxRequestHeadSize)
    return transportError(kUrlErrorBadHeader, "The request headers are larger than the " +
                                                  std::to_string(UrlSession::kMaxRequestHeadSize / 1024) +
                                                  " KiB a request may carry.");
  return std::nullopt;
}

void UrlSession::dataTask(UrlRequest request, Completion completion) {
  if (auto refusal = checkRequest(request)) {
    deliver(std::move(completion), failure(std::move(*refusal)));
    return;
  }
  auto t = std::make_unique<Transfer>();
  t->caFile = trustSetting("SSL_CERT_FILE");
  t->caDirectory = trustSetting("SSL_CERT_DIR");
  {
    const internal::TransferOverrides o = internal::transferOverrides();
    t->bodyCap = o.bodyCap;
    if (o.timeout) request.timeout = *o.timeout;
    for (const auto& [host, port] : o.loopbackPorts) {
      const std::string rule = host + ":443:127.0.0.1:" + std::to_string(port);
      t->connectTo = curl_slist_append(t->connectTo, rule.c_str());
      t->noProxy += (t->noProxy.empty() ? "" : ",") + host;
    }
  }
  t->request = std::move(request);
  t->completion = std::move(completion);
  if (!configure(*t)) {
    deliver(std::move(t->completion), failure(transportError(CURLE_OUT_OF_MEMORY, "The transfer could not be set up.")));
    return;
  }
  impl_->submit(std::move(t), impl_);
}

namespace internal {

void setTransferOverrides(TransferOverrides overrides) {
  auto& slot = overrideSlot();
  std::lock_guard lock(slot.mutex);
  slot.overrides = std::move(overrides);
}

TransferOverrides transferOverrides() {
  auto& slot = overrideSlot();
  std::lock_guard lock(slot.mutex);
  return slot.overrides;
}

}  // namespace internal
}  // namespace mobrix::platform
