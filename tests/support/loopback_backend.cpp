#include "tests/support/loopback_backend.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <httplib.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cctype>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "mobrix/config.hpp"
#include "mobrix/platform/internal/url_session_testing.hpp"
#include "mobrix/platform/url_session.hpp"

namespace mobrix::testsupport {

namespace {

std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

[[noreturn]] void fail(const std::string& what) { throw std::runtime_error("loopback backend: " + what); }

struct KeyDeleter {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct CertDeleter {
  void operator()(X509* c) const { X509_free(c); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyDeleter>;
using Cert = std::unique_ptr<X509, CertDeleter>;

Key makeKey() {
  Key key(EVP_EC_gen("P-256"));
  if (!key) fail("key generation failed");
  return key;
}

void addExtension(X509* cert, X509V3_CTX& ctx, int nid, const std::string& value) {
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
  if (!ext) fail("bad certificate extension " + value);
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

// A certificate for `key`, signed by issuer (self-signed when issuer is null).
Cert makeCert(EVP_PKEY* key, const std::string& commonName, X509* issuerCert, EVP_PKEY* issuerKey,
              const std::vector<std::string>& dnsNames) {
  Cert cert(X509_new());
  X509* x = cert.get();
  X509_set_version(x, 2);
  unsigned char serial[16];
  RAND_bytes(serial, sizeof serial);
  serial[0] &= 0x7f;
  BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
  BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(x));
  BN_free(bn);
  X509_gmtime_adj(X509_getm_notBefore(x), -3600);
  X509_gmtime_adj(X509_getm_notAfter(x), 7 * 24 * 3600);
  X509_set_pubkey(x, key);
  X509_NAME* name = X509_get_subject_name(x);
  X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("Mobrix tests"), -1, -1, 0);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName.c_str()), -1,
                             -1, 0);
  X509_set_issuer_name(x, issuerCert ? X509_get_subject_name(issuerCert) : name);

  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuerCert ? issuerCert : x, x, nullptr, nullptr, 0);
  if (!issuerCert) {
    addExtension(x, ctx, NID_basic_constraints, "critical,CA:TRUE");
    addExtension(x, ctx, NID_key_usage, "critical,keyCertSign,cRLSign");
    addExtension(x, ctx, NID_subject_key_identifier, "hash");
  } else {
    std::string san = "IP:127.0.0.1";
    for (const auto& dns : dnsNames) san += ",DNS:" + dns;
    addExtension(x, ctx, NID_basic_constraints, "critical,CA:FALSE");
    addExtension(x, ctx, NID_key_usage, "critical,digitalSignature,keyEncipherment");
    addExtension(x, ctx, NID_ext_key_usage, "serverAuth");
    addExtension(x, ctx, NID_subject_alt_name, san);
  }
  if (X509_sign(x, issuerKey ? issuerKey : key, EVP_sha256()) == 0) fail("signing failed");
  return cert;
}

struct Authority {
  Key key;
  Cert cert;
  explicit Authority(const std::string& name) : key(makeKey()), cert(makeCert(key.get(), name, nullptr, nullptr, {})) {}
};

bool isServerAddedHeader(const std::string& name) {
  // cpp-httplib files the peer's addresses among the request headers.
  return name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" || name == "LOCAL_PORT";
}

// A fresh private directory with the CA certificate in it; returns the PEM path.
std::string writeCaBundle(X509* caCert, std::filesystem::path& directory) {
  std::string pattern = (std::filesystem::temp_directory_path() / "mobrix-loopback-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) fail("mkdtemp failed");
  directory = pattern;
  const std::string path = (directory / "ca.pem").string();
  FILE* f = std::fopen(path.c_str(), "w");
  if (!f) fail("cannot write the CA bundle");
  PEM_write_X509(f, caCert);
  std::fclose(f);
  return path;
}

void resetSeam() {
  platform::testing::clearHostMappings();
  platform::testing::setCaBundle("");
  platform::testing::setTimeoutOverride(std::nullopt);
  platform::testing::setBodyCap(platform::UrlSession::kDefaultBodyCap);
}

struct Route {
  std::string host;  // empty: any host
  std::string method;
  std::string path;
  Responder responder;
};

// cpp-httplib listens with a backlog of 5; a burst of parallel connections would overflow it and
// stall on SYN retransmission (a second each), so the backlog is raised after binding.
class TlsServer : public httplib::SSLServer {
 public:
  using httplib::SSLServer::SSLServer;
  void widenBacklog() { ::listen(svr_sock_, 128); }
};

struct Listener {
  std::string host;
  Key key;
  Cert cert;
  std::unique_ptr<TlsServer> server;
  std::thread thread;
  int port = 0;
};

}  // namespace

struct LoopbackBackend::State {
  mutable std::mutex mutex;
  std::condition_variable stopping;
  bool stopped = false;
  std::vector<Route> routes;
  ScriptedAnswer fallback = LoopbackBackend::defaultAnswer();
  std::vector<RecordedRequest> recorded;

  std::filesystem::path directory;
  std::string caPath;
  std::vector<std::unique_ptr<Listener>> listeners;
  bool usesHooks = true;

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
      if (!best) return fallback;
      responder = best->responder;
    }
    return responder(request);
  }

  void handle(const std::string& host, const httplib::Request& req, httplib::Response& res) {
    RecordedRequest rec;
    rec.host = host;
    rec.method = req.method;
    rec.path = req.path;
    rec.target = req.target;
    if (auto q = req.target.find('?'); q != std::string::npos) rec.query = req.target.substr(q + 1);
    for (const auto& [name, value] : req.headers)
      if (!isServerAddedHeader(name)) rec.headers.emplace_back(name, value);
    rec.body = req.body;

    ScriptedAnswer answer = answerFor(rec);
    if (answer.delay.count() > 0) {
      std::unique_lock lock(mutex);
      stopping.wait_for(lock, answer.delay, [&] { return stopped; });
    }
    if (answer.dropConnection) {
      if (req.ssl) ::shutdown(SSL_get_fd(req.ssl), SHUT_RDWR);
      return;
    }
    res.status = answer.status;
    for (const auto& [name, value] : answer.headers) res.headers.emplace(name, value);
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
};

// ---- RecordedRequest ----

std::vector<std::string> RecordedRequest::headerValues(std::string_view name) const {
  std::vector<std::string> values;
  const std::string wanted = lower(name);
  for (const auto& [n, v] : headers)
    if (lower(n) == wanted) values.push_back(v);
  return values;
}

std::optional<std::string> RecordedRequest::header(std::string_view name) const {
  auto values = headerValues(name);
  if (values.empty()) return std::nullopt;
  return values.front();
}

std::optional<nlohmann::json> RecordedRequest::jsonBody() const {
  auto parsed = nlohmann::json::parse(body, nullptr, false);
  if (parsed.is_discarded()) return std::nullopt;
  return parsed;
}

// ---- ScriptedAnswer ----

ScriptedAnswer ScriptedAnswer::json(int status, const nlohmann::json& body) {
  ScriptedAnswer a;
  a.status = status;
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

LoopbackBackend::LoopbackBackend() : LoopbackBackend(Options{}) {}

LoopbackBackend::LoopbackBackend(Options options) : state_(std::make_shared<State>()) {
  if (options.hosts.empty() && options.foreignCaHosts.empty()) options.hosts = configuredHosts();

  Authority trusted("Mobrix loopback test CA");
  Authority foreign("Mobrix foreign test CA");
  state_->caPath = writeCaBundle(trusted.cert.get(), state_->directory);

  auto start = [&](const std::string& host, Authority& ca) {
    auto l = std::make_unique<Listener>();
    l->host = lower(host);
    l->key = makeKey();
    l->cert = makeCert(l->key.get(), l->host, ca.cert.get(), ca.key.get(), {l->host});
    l->server = std::make_unique<TlsServer>(l->cert.get(), l->key.get());
    if (!l->server->is_valid()) fail("TLS server set-up failed");
    l->server->new_task_queue = [] { return new httplib::ThreadPool(4); };
    l->server->set_tcp_nodelay(true);  // headers and body go out in separate writes
    if (options.keepAlive) {
      l->server->set_keep_alive_max_count(1000000);
      l->server->set_keep_alive_timeout(1);
    } else {
      l->server->set_keep_alive_max_count(1);
    }
    State* state = state_.get();
    const std::string name = l->host;
    // Plain route handlers (not the pre-routing hook) so that the body has been read.
    auto handler = [state, name](const httplib::Request& req, httplib::Response& res) { state->handle(name, req, res); };
    l->server->Get(".*", handler);
    l->server->Post(".*", handler);
    l->server->Put(".*", handler);
    l->server->Patch(".*", handler);
    l->server->Delete(".*", handler);
    l->server->Options(".*", handler);
    l->port = l->server->bind_to_any_port("127.0.0.1");
    if (l->port <= 0) fail("cannot bind a loopback port");
    l->server->widenBacklog();
    httplib::SSLServer* server = l->server.get();
    l->thread = std::thread([server] { server->listen_after_bind(); });
    // stop() is only heard once the accept loop runs.
    while (!server->is_running()) std::this_thread::yield();
    if (options.useHooks) platform::testing::mapHostToLoopback(l->host, l->port);
    state_->listeners.push_back(std::move(l));
  };
  state_->usesHooks = options.useHooks;
  for (const auto& host : options.hosts) start(host, trusted);
  for (const auto& host : options.foreignCaHosts) start(host, foreign);
  if (options.useHooks) platform::testing::setCaBundle(state_->caPath);
}

LoopbackBackend::~LoopbackBackend() {
  {
    std::lock_guard lock(state_->mutex);
    state_->stopped = true;
  }
  state_->stopping.notify_all();
  for (auto& l : state_->listeners) l->server->stop();
  for (auto& l : state_->listeners)
    if (l->thread.joinable()) l->thread.join();
  state_->listeners.clear();
  if (state_->usesHooks) resetSeam();
  std::error_code ignored;
  std::filesystem::remove_all(state_->directory, ignored);
}

std::string LoopbackBackend::hostOf(std::string_view url) {
  if (auto scheme = url.find("://"); scheme != std::string_view::npos) url.remove_prefix(scheme + 3);
  url = url.substr(0, url.find_first_of("/?#"));
  if (auto at = url.rfind('@'); at != std::string_view::npos) url.remove_prefix(at + 1);
  url = url.substr(0, url.find(':'));
  return lower(url);
}

std::vector<std::string> LoopbackBackend::configuredHosts() {
  std::vector<std::string> hosts;
  for (const char* origin :
       {config::kGraphQLUrl, config::kAuthHostProduction, config::kAuthHostDevelopment, config::kBookingsHostProduction,
        config::kBookingsHostDevelopment, config::kPaymentsHostProduction, config::kPaymentsHostDevelopment,
        config::kVehicleApiHost, config::kDataFeedHost}) {
    std::string host = hostOf(origin);
    if (!host.empty() && std::find(hosts.begin(), hosts.end(), host) == hosts.end()) hosts.push_back(host);
  }
  return hosts;
}

int LoopbackBackend::unusedPort() {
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
  on(std::string(), std::move(method), std::move(path), std::move(answer));
}

void LoopbackBackend::on(std::string host, std::string method, std::string path, ScriptedAnswer answer) {
  onRequest(std::move(host), std::move(method), std::move(path),
            [answer = std::move(answer)](const RecordedRequest&) { return answer; });
}

void LoopbackBackend::onRequest(std::string method, std::string path, Responder responder) {
  onRequest(std::string(), std::move(method), std::move(path), std::move(responder));
}

void LoopbackBackend::onRequest(std::string host, std::string method, std::string path, Responder responder) {
  std::lock_guard lock(state_->mutex);
  host = lower(host);
  auto& routes = state_->routes;
  routes.erase(std::remove_if(routes.begin(), routes.end(),
                              [&](const Route& r) { return r.host == host && r.method == method && r.path == path; }),
               routes.end());
  routes.push_back(Route{std::move(host), std::move(method), std::move(path), std::move(responder)});
}

void LoopbackBackend::setDefaultAnswer(ScriptedAnswer answer) {
  std::lock_guard lock(state_->mutex);
  state_->fallback = std::move(answer);
}

ScriptedAnswer LoopbackBackend::defaultAnswer() {
  return ScriptedAnswer::json(404, {{"status", 404}, {"message", "no scripted answer"}});
}

std::vector<RecordedRequest> LoopbackBackend::requests() const {
  std::lock_guard lock(state_->mutex);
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

int LoopbackBackend::port(std::string_view host) const {
  const std::string wanted = lower(host);
  for (const auto& l : state_->listeners)
    if (l->host == wanted) return l->port;
  return 0;
}

const std::string& LoopbackBackend::caBundlePath() const { return state_->caPath; }

// ---- RawTlsCapture ----

struct RawTlsCapture::State {
  mutable std::mutex mutex;
  std::vector<std::string> heads;
  std::atomic<bool> stopping{false};
  int listenFd = -1;
  SSL_CTX* ctx = nullptr;
  std::thread thread;
  std::filesystem::path directory;

  void serve(int fd) {
    timeval timeout{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    SSL* ssl = SSL_new(ctx);
    SSL_set_fd(ssl, fd);
    if (SSL_accept(ssl) == 1) {
      std::string data;
      char buffer[4096];
      std::size_t headEnd = std::string::npos;
      while ((headEnd = data.find("\r\n\r\n")) == std::string::npos) {
        int n = SSL_read(ssl, buffer, sizeof buffer);
        if (n <= 0) break;
        data.append(buffer, static_cast<std::size_t>(n));
      }
      if (headEnd != std::string::npos) {
        const std::string head = data.substr(0, headEnd);
        std::size_t contentLength = 0;
        const std::string lowered = lower(head);
        if (auto at = lowered.find("\r\ncontent-length:"); at != std::string::npos)
          contentLength = std::strtoul(head.c_str() + at + 17, nullptr, 10);
        while (data.size() < headEnd + 4 + contentLength) {
          int n = SSL_read(ssl, buffer, sizeof buffer);
          if (n <= 0) break;
          data.append(buffer, static_cast<std::size_t>(n));
        }
        {
          std::lock_guard lock(mutex);
          heads.push_back(head);
        }
        static const char kReply[] =
            "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}";
        SSL_write(ssl, kReply, sizeof kReply - 1);
        SSL_shutdown(ssl);
      }
    }
    SSL_free(ssl);
    ::close(fd);
  }
};

RawTlsCapture::RawTlsCapture(std::string host) : state_(std::make_shared<State>()) {
  host = lower(host);
  Authority ca("Mobrix raw capture test CA");
  const std::string caPath = writeCaBundle(ca.cert.get(), state_->directory);
  Key key = makeKey();
  Cert cert = makeCert(key.get(), host, ca.cert.get(), ca.key.get(), {host});
  state_->ctx = SSL_CTX_new(TLS_server_method());
  if (!state_->ctx || SSL_CTX_use_certificate(state_->ctx, cert.get()) != 1 ||
      SSL_CTX_use_PrivateKey(state_->ctx, key.get()) != 1)
    fail("TLS context set-up failed");

  state_->listenFd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (state_->listenFd < 0 || ::bind(state_->listenFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(state_->listenFd, 16) != 0 ||
      ::getsockname(state_->listenFd, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
    fail("cannot listen on loopback");
  State* state = state_.get();
  state_->thread = std::thread([state] {
    for (;;) {
      int fd = ::accept(state->listenFd, nullptr, nullptr);
      if (state->stopping) {
        if (fd >= 0) ::close(fd);
        return;
      }
      if (fd >= 0) state->serve(fd);
    }
  });
  platform::testing::mapHostToLoopback(host, ntohs(addr.sin_port));
  platform::testing::setCaBundle(caPath);
}

RawTlsCapture::~RawTlsCapture() {
  state_->stopping = true;
  ::shutdown(state_->listenFd, SHUT_RDWR);
  if (state_->thread.joinable()) state_->thread.join();
  ::close(state_->listenFd);
  SSL_CTX_free(state_->ctx);
  resetSeam();
  std::error_code ignored;
  std::filesystem::remove_all(state_->directory, ignored);
}

std::vector<std::string> RawTlsCapture::heads() const {
  std::lock_guard lock(state_->mutex);
  return state_->heads;
}

// ---- ExternalTlsServerFiles ----

ExternalTlsServerFiles::ExternalTlsServerFiles(std::string host) : host_(lower(host)) {
  Authority ca("Mobrix external server test CA");
  const std::string caPath = writeCaBundle(ca.cert.get(), directory_);
  Key key = makeKey();
  Cert cert = makeCert(key.get(), host_, ca.cert.get(), ca.key.get(), {host_});
  certificatePath_ = (directory_ / "server.pem").string();
  privateKeyPath_ = (directory_ / "server-key.pem").string();
  FILE* certFile = std::fopen(certificatePath_.c_str(), "w");
  if (!certFile) fail("cannot write the server certificate");
  const bool certWritten = PEM_write_X509(certFile, cert.get()) == 1;
  std::fclose(certFile);
  FILE* keyFile = std::fopen(privateKeyPath_.c_str(), "w");
  if (!keyFile) fail("cannot write the server key");
  const bool keyWritten = PEM_write_PrivateKey(keyFile, key.get(), nullptr, nullptr, 0, nullptr, nullptr) == 1;
  std::fclose(keyFile);
  if (!certWritten || !keyWritten) fail("cannot write the server's PEM files");
  platform::testing::setCaBundle(caPath);
}

ExternalTlsServerFiles::~ExternalTlsServerFiles() {
  resetSeam();
  std::error_code ignored;
  std::filesystem::remove_all(directory_, ignored);
}

void ExternalTlsServerFiles::mapToLoopback(int port) const { platform::testing::mapHostToLoopback(host_, port); }

}  // namespace mobrix::testsupport
