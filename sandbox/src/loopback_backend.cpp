#include "mobrix/sandbox/loopback_backend.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <httplib.h>
#include <openssl/bio.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "mobrix/sandbox/certificate_authority.hpp"
#include "mobrix/sandbox/sandbox_error.hpp"

namespace mobrix::sandbox {

namespace {

// Each character goes through unsigned char so std::tolower never sees a negative value; host and
// listener names are compared in this lowered form.
std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

[[noreturn]] void fail(const std::string& what) { throw SandboxError("loopback backend: " + what); }

// "https://user@host:8443/x?y" -> "host:8443".
std::string_view authorityOf(std::string_view url) {
  if (auto scheme = url.find("://"); scheme != std::string_view::npos) url.remove_prefix(scheme + 3);
  url = url.substr(0, url.find_first_of("/?#"));
  if (auto at = url.rfind('@'); at != std::string_view::npos) url.remove_prefix(at + 1);
  return url;
}

// These names are filtered out in handle so that a recorded request holds only the headers the
// client sent.
bool isServerAddedHeader(const std::string& name) {
  // cpp-httplib files the peer's addresses among the request headers.
  return name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" || name == "LOCAL_PORT";
}

// cpp-httplib's SSLServer takes OpenSSL objects; the authority hands out PEM text.
struct PemIdentity {
  // Both pointers are owned here and freed by release, which is why copying is deleted: a copy
  // would free them twice.
  X509* cert = nullptr;
  EVP_PKEY* key = nullptr;
  explicit PemIdentity(const ServerIdentity& identity) {
    // The memory BIOs only read the identity's strings, and they are freed before the constructor
    // returns, so the strings need to live only until then.
    BIO* certBio = BIO_new_mem_buf(identity.certificatePem.data(), static_cast<int>(identity.certificatePem.size()));
    BIO* keyBio = BIO_new_mem_buf(identity.privateKeyPem.data(), static_cast<int>(identity.privateKeyPem.size()));
    if (certBio) cert = PEM_read_bio_X509(certBio, nullptr, nullptr, nullptr);
    if (keyBio) key = PEM_read_bio_PrivateKey(keyBio, nullptr, nullptr, nullptr);
    BIO_free(certBio);
    BIO_free(keyBio);
    // The destructor does not run when a constructor throws, so whichever of the two parsed is
    // freed here before the error leaves.
    if (!cert || !key) {
      release();
      fail("cannot read a server identity back");
    }
  }
  ~PemIdentity() { release(); }
  PemIdentity(const PemIdentity&) = delete;
  PemIdentity& operator=(const PemIdentity&) = delete;
  // The OpenSSL free functions do nothing on null, and resetting the pointers lets release run
  // again from the destructor without a double free.
  void release() {
    X509_free(cert);
    EVP_PKEY_free(key);
    cert = nullptr;
    key = nullptr;
  }
};

// A route is keyed by host, method and path. onRequest keeps at most one route per key, and method
// and path must match the request exactly.
struct Route {
  std::string host;  // empty: any listener
  std::string method;
  std::string path;
  Responder responder;
};

// cpp-httplib listens with a backlog of 5; a burst of parallel connections would overflow it and
// stall on SYN retransmission (a second each), so the backlog is raised after binding.
class TlsServer : public httplib::SSLServer {
 public:
  using httplib::SSLServer::SSLServer;
  // svr_sock_ is already bound and listening here. Calling listen() again on it resets the backlog
  // to 128.
  void widenBacklog() { ::listen(svr_sock_, 128); }
};

// Each listener's name is lowered, and port holds the port that was actually bound, which matters
// when the spec asked for any port.
struct RunningListener {
  std::string name;
  std::unique_ptr<TlsServer> server;
  std::thread thread;
  int port = 0;
};

}  // namespace

struct LoopbackBackend::State {
  // mutable so the const query methods of LoopbackBackend can lock it.
  mutable std::mutex mutex;
  std::condition_variable stopping;
  // Set only by stop() and never cleared; delayed handlers wait on this flag through `stopping`.
  bool stopped = false;
  std::vector<Route> routes;
  Responder fallback;
  std::vector<RecordedRequest> recorded;

  std::unique_ptr<ScratchDirectory> scratch;
  std::string caPath;
  std::vector<std::unique_ptr<RunningListener>> listeners;

  // The request is recorded before matching, so unmatched requests show up too. A route whose host
  // equals the listener name always wins. A host-less route is taken only while nothing better has
  // been found. The responder is copied under the lock and called after it is released, so a
  // responder can call onRequest or requests() without deadlocking on the non-recursive mutex.
  ScriptedAnswer answerFor(const RecordedRequest& request) {
    Responder responder;
    {
      std::lock_guard lock(mutex);
      recorded.push_back(request);
      const Route* best = nullptr;
      for (const Route& r : routes) {
        if (r.method != request.method || r.path != request.path) continue;
        if (r.host == request.host) best = &r;
        else if (r.host.empty() && (!best || !best->host.empty())) best = &r;
      }
      responder = best ? best->responder : fallback;
    }
    // An empty fallback, which is the initial state, gives the 404 defaultAnswer.
    return responder ? responder(request) : LoopbackBackend::defaultAnswer();
  }

  void handle(const std::string& name, const httplib::Request& req, httplib::Response& res) {
    RecordedRequest rec;
    // host is the lowered name of the listener that accepted the connection, not the Host header.
    rec.host = name;
    rec.method = req.method;
    rec.path = req.path;
    rec.target = req.target;
    // The query is kept raw after the first '?', with no percent-decoding; queryValue works on
    // this text.
    if (auto q = req.target.find('?'); q != std::string::npos) rec.query = req.target.substr(q + 1);
    for (const auto& [field, value] : req.headers)
      if (!isServerAddedHeader(field)) rec.headers.emplace_back(field, value);
    rec.body = req.body;

    ScriptedAnswer answer = answerFor(rec);
    // The wait ends after the delay or as soon as stop() sets `stopped`, so shutdown never sits
    // out a long scripted delay. The predicate also guards against spurious wake-ups.
    if (answer.delay.count() > 0) {
      std::unique_lock lock(mutex);
      stopping.wait_for(lock, answer.delay, [&] { return stopped; });
    }
    if (answer.dropConnection) {
      // Shutting down the TCP socket in both directions makes the client see the connection close
      // with no response at all.
      if (req.ssl) ::shutdown(SSL_get_fd(req.ssl), SHUT_RDWR);
      return;
    }
    res.status = answer.status;
    for (const auto& [field, value] : answer.headers) res.headers.emplace(field, value);
    // The content provider declares the full length but writes only half and then aborts. A
    // 100-byte body, for example, is announced as 100 bytes, 50 are sent and the connection
    // closes. The shared_ptr keeps the body alive for the provider, which runs after handle has
    // returned.
    if (answer.truncateBody) {
      auto body = std::make_shared<std::string>(std::move(answer.body));
      res.set_content_provider(body->size(), answer.contentType,
                               [body](size_t offset, size_t, httplib::DataSink& sink) {
                                 if (offset == 0) sink.write(body->data(), body->size() / 2);
                                 return false;  // aborts: the connection closes mid-body
                               });
    } else if (!answer.body.empty()) {
      res.set_content(answer.body, answer.contentType);
    }
  }

  // The flag is set and waiters are notified before the servers stop, so handlers stuck in a delay
  // return and the pools can drain before the joins. A second call finds no listeners and only
  // sets the flag again.
  void stop() {
    {
      std::lock_guard lock(mutex);
      stopped = true;
    }
    stopping.notify_all();
    for (auto& l : listeners) l->server->stop();
    for (auto& l : listeners)
      if (l->thread.joinable()) l->thread.join();
    listeners.clear();
  }
};

// ---- RecordedRequest ----

std::vector<std::string> RecordedRequest::headerValues(std::string_view name) const {
  // Matching is case-insensitive, and values come back in the order the request carried them, with
  // duplicates kept.
  std::vector<std::string> values;
  const std::string wanted = lower(name);
  for (const auto& [n, v] : headers)
    if (lower(n) == wanted) values.push_back(v);
  return values;
}

std::optional<std::string> RecordedRequest::header(std::string_view name) const {
  // Only the first of several same-named headers is returned.
  auto values = headerValues(name);
  if (values.empty()) return std::nullopt;
  return values.front();
}

std::optional<nlohmann::json> RecordedRequest::jsonBody() const {
  // Parsing runs with exceptions off. An empty or invalid body yields a discarded value, which
  // becomes nullopt.
  auto parsed = nlohmann::json::parse(body, nullptr, false);
  if (parsed.is_discarded()) return std::nullopt;
  return parsed;
}

// Pairs split on '&' and the first pair whose name matches wins. For "a=1&b&c=3", "c" gives "3"
// and "b" gives an empty string, while "d" gives nullopt. Nothing is percent-decoded.
std::optional<std::string> RecordedRequest::queryValue(std::string_view name) const {
  std::string_view rest = query;
  while (!rest.empty()) {
    const std::string_view pair = rest.substr(0, rest.find('&'));
    // The min keeps the last pair, which has no '&' after it, from removing past the end.
    rest.remove_prefix(std::min(rest.size(), pair.size() + 1));
    const auto equals = pair.find('=');
    if (pair.substr(0, equals) == name)
      return std::string(equals == std::string_view::npos ? std::string_view() : pair.substr(equals + 1));
  }
  return std::nullopt;
}

// ---- ScriptedAnswer ----

ScriptedAnswer ScriptedAnswer::json(int status, const nlohmann::json& body) {
  ScriptedAnswer a;
  a.status = status;
  // The content type stays at the struct's default; text() is the factory that sets one.
  a.body = body.dump();
  return a;
}

ScriptedAnswer ScriptedAnswer::text(int status, std::string body, std::string contentType) {
  ScriptedAnswer a;
  a.status = status;
  a.body = std::move(body);
  a.contentType = std::move(contentType);
  return a;
}

ScriptedAnswer ScriptedAnswer::malformedJson(int status) {
  ScriptedAnswer a;
  a.status = status;
  // The body stops mid-object, so any JSON parser on the client fails on it.
  a.body = "{\"status\": 200, \"data\": {\"unterminated\": ";
  return a;
}

ScriptedAnswer ScriptedAnswer::empty(int status) {
  ScriptedAnswer a;
  a.status = status;
  return a;
}

ScriptedAnswer ScriptedAnswer::redirect(std::string location, int status) {
  ScriptedAnswer a;
  a.status = status;
  a.headers.emplace_back("Location", std::move(location));
  a.body = "{\"status\": " + std::to_string(status) + ", \"message\": \"moved\"}";
  return a;
}

ScriptedAnswer ScriptedAnswer::drop() {
  ScriptedAnswer a;
  a.dropConnection = true;
  return a;
}

// ---- LoopbackBackend ----

LoopbackBackend::LoopbackBackend(Options options) : state_(std::make_shared<State>()) {
  // A new trusted authority is made on each construction, so certificates from an earlier backend
  // are not signed by the current CA file.
  const CertificateAuthority trusted("Mobrix sandbox CA");
  std::optional<CertificateAuthority> foreign;
  // Without a caFile, the CA certificate goes into a scratch directory that State owns, and it is
  // gone along with it.
  if (options.caFile.empty()) {
    state_->scratch = std::make_unique<ScratchDirectory>("mobrix-sandbox");
    state_->caPath = state_->scratch->write("ca.pem", trusted.certificatePem()).string();
  } else {
    writeTextFile(options.caFile, trusted.certificatePem());
    state_->caPath = options.caFile.string();
  }

  try {
    for (const Listener& spec : options.listeners) {
      auto l = std::make_unique<RunningListener>();
      l->name = lower(spec.name);
      std::vector<std::string> names = spec.certificateNames.empty() ? std::vector<std::string>{l->name}
                                                                     : spec.certificateNames;
      for (auto& n : names) n = lower(n);
      // The foreign authority is created once, on the first listener that asks for it, and all
      // foreign listeners share it. Clients that trust only caPath reject those listeners.
      if (spec.foreignCa && !foreign) foreign.emplace("Mobrix foreign CA");
      // The first certificate name becomes the subject, and all names are passed as the name list.
      // When no names are given, the listener's own name is used.
      const PemIdentity identity((spec.foreignCa ? *foreign : trusted).issue(names.front(), names));
      l->server = std::make_unique<TlsServer>(identity.cert, identity.key);
      if (!l->server->is_valid()) fail("TLS server set-up failed for " + l->name);
      // Each listener serves from its own pool of 4 threads, so up to 4 requests on it can be
      // handled, or delayed, at once.
      l->server->new_task_queue = [] { return new httplib::ThreadPool(4); };
      l->server->set_tcp_nodelay(true);  // headers and body go out in separate writes
      // cpp-httplib sets SO_REUSEPORT, which lets a second server share a taken port without a
      // word; a fixed port must fail instead when another process holds it.
      l->server->set_socket_options([](int sock) {
        int yes = 1;
        ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
      });
      // With keep-alive on, idle connections close after 1 second. Without it, a max count of 1
      // closes each connection after one request.
      if (options.keepAlive) {
        l->server->set_keep_alive_max_count(1000000);
        l->server->set_keep_alive_timeout(1);
      } else {
        l->server->set_keep_alive_max_count(1);
      }
      // The handlers capture the raw State pointer. stop() joins the threads that run them before
      // State can go away.
      State* state = state_.get();
      const std::string name = l->name;
      // Plain route handlers (not the pre-routing hook) so that the body has been read.
      auto handler = [state, name](const httplib::Request& req, httplib::Response& res) {
        state->handle(name, req, res);
      };
      // The same handler is registered for every method with a match-all pattern, so routing is
      // decided by answerFor and not by httplib.
      l->server->Get(".*", handler);
      l->server->Post(".*", handler);
      l->server->Put(".*", handler);
      l->server->Patch(".*", handler);
      l->server->Delete(".*", handler);
      l->server->Options(".*", handler);
      if (spec.port != 0) {
        // errno is cleared first so that a failure that sets no errno is reported as a taken port,
        // as EADDRINUSE is.
        errno = 0;
        if (!l->server->bind_to_port("127.0.0.1", spec.port)) {
          const int why = errno;
          fail("cannot listen on 127.0.0.1:" + std::to_string(spec.port) + " for " + l->name + " (" +
               (why == EADDRINUSE || why == 0 ? std::string("the port is taken") : std::string(std::strerror(why))) +
               ")");
        }
        l->port = spec.port;
      } else {
        // bind_to_any_port returns the port the kernel chose, or a non-positive value on failure.
        l->port = l->server->bind_to_any_port("127.0.0.1");
        if (l->port <= 0) fail("cannot bind a loopback port for " + l->name);
      }
      l->server->widenBacklog();
      httplib::SSLServer* server = l->server.get();
      l->thread = std::thread([server] { server->listen_after_bind(); });
      // stop() is only heard once the accept loop runs.
      while (!server->is_running()) std::this_thread::yield();
      // A listener is stored only once its accept loop runs, so the catch's stop() stops every
      // stored listener. Before this point a failure is thrown before the thread starts.
      state_->listeners.push_back(std::move(l));
    }
  } catch (...) {
    // Listeners started by earlier iterations are stopped and joined before the error propagates,
    // since the destructor does not run for a throwing constructor.
    state_->stop();
    throw;
  }
}

LoopbackBackend::~LoopbackBackend() { state_->stop(); }

std::string LoopbackBackend::hostOf(std::string_view url) {
  const std::string_view authority = authorityOf(url);
  return lower(authority.substr(0, authority.find(':')));
}

std::optional<int> LoopbackBackend::portOf(std::string_view url) {
  const std::string_view authority = authorityOf(url);
  const auto colon = authority.find(':');
  // A URL with no port is taken as HTTPS and gives 443.
  if (colon == std::string_view::npos) return 443;
  const std::string_view digits = authority.substr(colon + 1);
  int port = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
  // "host:" with no digits, "host:80x" with trailing text, and ports outside 1–65535 such as 0 or
  // 70000 all give nullopt.
  if (error != std::errc() || end != digits.data() + digits.size() || port < 1 || port > 65535) return std::nullopt;
  return port;
}

int LoopbackBackend::unusedPort() {
  // The socket is bound to port 0 so the kernel picks a free loopback port, which getsockname then
  // reads back.
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) fail("socket failed");
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  socklen_t len = sizeof addr;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    ::close(fd);
    fail("bind failed");
  }
  ::close(fd);  // bound but never listened: connecting to it is refused
  return ntohs(addr.sin_port);
}

void LoopbackBackend::on(std::string method, std::string path, ScriptedAnswer answer) {
  // An empty host makes the route match requests on any listener.
  on(std::string(), std::move(method), std::move(path), std::move(answer));
}

void LoopbackBackend::on(std::string host, std::string method, std::string path, ScriptedAnswer answer) {
  // The answer is captured once, and each request receives a copy of it.
  onRequest(std::move(host), std::move(method), std::move(path),
            [answer = std::move(answer)](const RecordedRequest&) { return answer; });
}

void LoopbackBackend::onRequest(std::string method, std::string path, Responder responder) {
  onRequest(std::string(), std::move(method), std::move(path), std::move(responder));
}

void LoopbackBackend::onRequest(std::string host, std::string method, std::string path, Responder responder) {
  std::lock_guard lock(state_->mutex);
  // Only the host is lowered, since listener names are stored lowered. Method and path are
  // compared as given.
  host = lower(host);
  auto& routes = state_->routes;
  // An existing route with the same host, method and path is replaced, so the newest registration
  // wins.
  routes.erase(std::remove_if(routes.begin(), routes.end(),
                              [&](const Route& r) { return r.host == host && r.method == method && r.path == path; }),
               routes.end());
  routes.push_back(Route{std::move(host), std::move(method), std::move(path), std::move(responder)});
}

void LoopbackBackend::setFallback(Responder responder) {
  std::lock_guard lock(state_->mutex);
  // The fallback is consulted only when no route matches method and path.
  state_->fallback = std::move(responder);
}

void LoopbackBackend::setDefaultAnswer(ScriptedAnswer answer) {
  setFallback([answer = std::move(answer)](const RecordedRequest&) { return answer; });
}

ScriptedAnswer LoopbackBackend::defaultAnswer() {
  // This answer is sent when neither a route nor a fallback applies.
  return ScriptedAnswer::json(404, {{"status", 404}, {"message", "no scripted answer"}});
}

std::vector<RecordedRequest> LoopbackBackend::requests() const {
  std::lock_guard lock(state_->mutex);
  // Returns a copy taken under the lock, so callers can iterate while requests keep arriving.
  return state_->recorded;
}

std::vector<RecordedRequest> LoopbackBackend::requestsTo(std::string_view path) const {
  std::lock_guard lock(state_->mutex);
  std::vector<RecordedRequest> out;
  for (const auto& r : state_->recorded)
    if (r.path == path) out.push_back(r);
  return out;
}

std::size_t LoopbackBackend::requestCount() const {
  std::lock_guard lock(state_->mutex);
  return state_->recorded.size();
}

std::optional<RecordedRequest> LoopbackBackend::lastRequest() const {
  std::lock_guard lock(state_->mutex);
  if (state_->recorded.empty()) return std::nullopt;
  return state_->recorded.back();
}

void LoopbackBackend::clearRequests() {
  std::lock_guard lock(state_->mutex);
  state_->recorded.clear();
}

// Returns 0 for a name that no listener has; the name is lowered before comparing.
int LoopbackBackend::port(std::string_view host) const {
  const std::string wanted = lower(host);
  for (const auto& l : state_->listeners)
    if (l->name == wanted) return l->port;
  return 0;
}

const std::string& LoopbackBackend::caBundlePath() const { return state_->caPath; }

}  // namespace mobrix::sandbox
