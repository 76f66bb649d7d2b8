#include "mobrix/platform/url_session.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "mobrix/platform/internal/url_session_testing.hpp"
#include "mobrix/platform/main_queue.hpp"

namespace mobrix::platform {

namespace {

// Settings of the test seam; read once per request, when it is submitted.
struct Settings {
  std::mutex mutex;
  std::string caBundle;
  std::map<std::string, int> loopbackPorts;
  std::optional<std::chrono::milliseconds> timeoutOverride;
  std::size_t bodyCap = UrlSession::kDefaultBodyCap;
};

Settings& settings() {
  static Settings* s = new Settings;  // leaky: the I/O thread may outlive static destruction
  return *s;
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

// The authority's host of an https:// URL (lower-cased), or empty when there is none.
std::string hostOf(std::string_view url) {
  constexpr std::string_view kScheme = "https://";
  if (url.size() < kScheme.size()) return {};
  std::string_view rest = url.substr(kScheme.size());
  rest = rest.substr(0, rest.find_first_of("/?#"));
  if (auto at = rest.rfind('@'); at != std::string_view::npos) rest = rest.substr(at + 1);
  if (!rest.empty() && rest.front() == '[') {
    auto close = rest.find(']');
    rest = close == std::string_view::npos ? std::string_view{} : rest.substr(0, close + 1);
  } else {
    rest = rest.substr(0, rest.find(':'));
  }
  std::string host(rest);
  std::transform(host.begin(), host.end(), host.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return host;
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
  std::string caBundle;
  std::string noProxy;
  std::size_t bodyCap = UrlSession::kDefaultBodyCap;
  bool capExceeded = false;
  std::string body;
  HeaderList responseHeaders;
  char errorBuffer[CURL_ERROR_SIZE] = {};

  Transfer() = default;
  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;
  ~Transfer() {
    if (easy) curl_easy_cleanup(easy);
    curl_slist_free_all(headerList);
    curl_slist_free_all(connectTo);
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
  if (!t.caBundle.empty()) {
    set(CURLOPT_CAINFO, t.caBundle.c_str());
    set(CURLOPT_CAPATH, static_cast<const char*>(nullptr));
  }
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

void deliver(UrlSession::Completion completion, UrlResult result) {
  MainQueue::post([completion = std::move(completion), result = std::move(result)]() mutable {
    if (completion) completion(std::move(result));
  });
}

UrlResult failure(Error error) {
  UrlResult r;
  r.error = std::move(error);
  return r;
}

UrlResult finish(Transfer& t, CURLcode code) {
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
  UrlResult r;
  r.response = std::move(response);
  return r;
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
        if (curl_multi_add_handle(multi, t->easy) != CURLM_OK) {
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
        UrlResult result = finish(*t, code);
        deliver(std::move(t->completion), std::move(result));
      }
      curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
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

bool isSafeHeaderText(std::string_view text) {
  return text.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

std::optional<Error> checkRequest(const UrlRequest& request) {
  if (request.url.size() < 8 || !equalsIgnoringCase(std::string_view(request.url).substr(0, 8), "https://") ||
      hostOf(request.url).empty() || !isSafeHeaderText(request.url))
    return transportError(kUrlErrorUnsupportedScheme, "Only https:// URLs with a host are loaded.");
  if (!isToken(request.method))
    return transportError(kUrlErrorBadHeader, "The request method is not a valid HTTP token.");
  for (const auto& [name, value] : request.headers) {
    if (!isToken(name) || !isSafeHeaderText(value))
      return transportError(kUrlErrorBadHeader,
                            "A request header name or value holds a character that cannot be sent.");
  }
  return std::nullopt;
}

void UrlSession::dataTask(UrlRequest request, Completion completion) {
  if (auto refusal = checkRequest(request)) {
    deliver(std::move(completion), failure(std::move(*refusal)));
    return;
  }
  auto t = std::make_unique<Transfer>();
  {
    Settings& s = settings();
    std::lock_guard lock(s.mutex);
    t->caBundle = s.caBundle;
    t->bodyCap = s.bodyCap;
    if (s.timeoutOverride) request.timeout = *s.timeoutOverride;
    for (const auto& [host, port] : s.loopbackPorts) {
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

namespace testing {

void setCaBundle(const std::string& pemPath) {
  std::lock_guard lock(settings().mutex);
  settings().caBundle = pemPath;
}

void mapHostToLoopback(const std::string& host, int port) {
  std::string lower = host;
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  std::lock_guard lock(settings().mutex);
  settings().loopbackPorts[lower] = port;
}

void clearHostMappings() {
  std::lock_guard lock(settings().mutex);
  settings().loopbackPorts.clear();
}

void setTimeoutOverride(std::optional<std::chrono::milliseconds> timeout) {
  std::lock_guard lock(settings().mutex);
  settings().timeoutOverride = timeout;
}

void setBodyCap(std::size_t bytes) {
  std::lock_guard lock(settings().mutex);
  settings().bodyCap = bytes;
}

}  // namespace testing

}  // namespace mobrix::platform
