/*
 * Connects the sandbox loopback backend and two standalone TLS helpers to the URL-loading seam.
 * Each type applies host-to-port mappings and a trusted CA bundle in its constructor, and
 * resetSeam in its destructor clears every seam setting. If two of them were alive at once,
 * whichever ends first would undo the other's settings. LoopbackBackend turns test options into
 * sandbox listeners. RawTlsCapture runs its own OpenSSL listener on a background thread and
 * records request heads under a mutex. ExternalTlsServerFiles only writes certificate files for a
 * server in another process.
 */
#include "tests/support/loopback_backend.hpp"

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <openssl/bio.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdlib>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "mobrix/platform/internal/url_session_testing.hpp"
#include "mobrix/platform/url_session.hpp"
#include "mobrix/sandbox/sandbox.hpp"

namespace mobrix::testsupport {

namespace {

[[noreturn]] void fail(const std::string& what) { throw std::runtime_error("loopback test support: " + what); }

// Puts every seam setting back to its default. The empty CA path makes setCaBundle restore
// SSL_CERT_FILE to its value before the first hook call.
void resetSeam() {
  platform::testing::clearHostMappings();
  platform::testing::setCaBundle("");
  platform::testing::setTimeoutOverride(std::nullopt);
  platform::testing::setBodyCap(platform::UrlSession::kDefaultBodyCap);
}

// When both host lists are empty, every configured host is served. When only foreignCaHosts is
// given, only those are served. The last listener field marks a host whose certificate comes from
// the untrusted CA.
sandbox::LoopbackBackend::Options listenersFor(const LoopbackBackend::Options& options) {
  sandbox::LoopbackBackend::Options out;
  out.keepAlive = options.keepAlive;
  std::vector<std::string> hosts = options.hosts;
  if (hosts.empty() && options.foreignCaHosts.empty()) hosts = LoopbackBackend::configuredHosts();
  for (const auto& host : hosts) out.listeners.push_back({host, {}, 0, false});
  for (const auto& host : options.foreignCaHosts) out.listeners.push_back({host, {}, 0, true});
  return out;
}

}  // namespace

// ---- LoopbackBackend ----

LoopbackBackend::LoopbackBackend() : LoopbackBackend(Options{}) {}

// The listeners are computed once and passed on, so the base binds them and the hooks map the same
// names.
LoopbackBackend::LoopbackBackend(Options options) : LoopbackBackend(options, listenersFor(options)) {}

LoopbackBackend::LoopbackBackend(const Options& options, sandbox::LoopbackBackend::Options listeners)
    : sandbox::LoopbackBackend(listeners), usesHooks_(options.useHooks) {
  // Without hooks the seam is never touched, and the destructor leaves it alone as well.
  if (!usesHooks_) return;
  // Each listener name is mapped to the port the base bound for that name.
  for (const auto& listener : listeners.listeners) platform::testing::mapHostToLoopback(listener.name, port(listener.name));
  platform::testing::setCaBundle(caBundlePath());
}

LoopbackBackend::~LoopbackBackend() {
  if (usesHooks_) resetSeam();
}

// Hosts are collected in first-seen order without duplicates; origins whose host comes out empty
// are skipped.
std::vector<std::string> LoopbackBackend::configuredHosts() {
  std::vector<std::string> hosts;
  for (sandbox::Backend backend : sandbox::kBackends)
    for (const std::string& origin : sandbox::configuredOrigins(backend)) {
      std::string host = hostOf(origin);
      if (!host.empty() && std::find(hosts.begin(), hosts.end(), host) == hosts.end()) hosts.push_back(host);
    }
  return hosts;
}

// ---- ScopedLoopbackRouting ----

ScopedLoopbackRouting::ScopedLoopbackRouting(const std::vector<std::pair<std::string, int>>& hostPorts,
                                             const std::string& caBundlePath) {
  for (const auto& [host, port] : hostPorts) platform::testing::mapHostToLoopback(host, port);
  platform::testing::setCaBundle(caBundlePath);
}

ScopedLoopbackRouting::~ScopedLoopbackRouting() { resetSeam(); }

// ---- RawTlsCapture ----

struct RawTlsCapture::State {
  // The thread captures a raw State pointer; the destructor joins it before state_ can be
  // released.
  mutable std::mutex mutex;
  std::vector<std::string> heads;
  std::atomic<bool> stopping{false};
  int listenFd = -1;
  SSL_CTX* ctx = nullptr;
  std::thread thread;
  std::unique_ptr<sandbox::ScratchDirectory> directory;

  void serve(int fd) {
    // A five-second receive timeout ends SSL_accept and SSL_read for a client that stalls, so the
    // single accept thread is not held forever.
    timeval timeout{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    SSL* ssl = SSL_new(ctx);
    SSL_set_fd(ssl, fd);
    if (SSL_accept(ssl) == 1) {
      std::string data;
      char buffer[4096];
      std::size_t headEnd = std::string::npos;
      // Reads until the blank line ending the head. An error or a closed connection stops the
      // loop, and then nothing is recorded.
      while ((headEnd = data.find("\r\n\r\n")) == std::string::npos) {
        int n = SSL_read(ssl, buffer, sizeof buffer);
        if (n <= 0) break;
        data.append(buffer, static_cast<std::size_t>(n));
      }
      if (headEnd != std::string::npos) {
        const std::string head = data.substr(0, headEnd);
        std::size_t contentLength = 0;
        std::string lowered = head;
        std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        // The search runs on a lowercased copy, but the number is parsed from the original head at
        // the same offset; 17 is the length of "\r\ncontent-length:". For "\r\nContent-Length:
        // 12", strtoul skips the space and yields 12.
        if (auto at = lowered.find("\r\ncontent-length:"); at != std::string::npos)
          contentLength = std::strtoul(head.c_str() + at + 17, nullptr, 10);
        // The body is read and thrown away so the client has finished sending before the reply
        // goes out.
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
        // sizeof minus one leaves out the array's terminating NUL.
        SSL_write(ssl, kReply, sizeof kReply - 1);
        SSL_shutdown(ssl);
      }
    }
    SSL_free(ssl);
    ::close(fd);
  }
};

RawTlsCapture::RawTlsCapture(std::string host) : state_(std::make_shared<State>()) {
  host = sandbox::LoopbackBackend::hostOf(host);
  const sandbox::CertificateAuthority ca("Mobrix raw capture test CA");
  state_->directory = std::make_unique<sandbox::ScratchDirectory>("mobrix-raw-capture");
  const std::string caPath = state_->directory->write("ca.pem", ca.certificatePem()).string();
  const sandbox::ServerIdentity identity = ca.issue(host, {host});
  const std::string certPath = state_->directory->write("server.pem", identity.certificatePem).string();
  const std::string keyPath = state_->directory->write("server-key.pem", identity.privateKeyPem).string();
  // The server presents a certificate for the host issued by the CA whose PEM is trusted below.
  state_->ctx = SSL_CTX_new(TLS_server_method());
  if (!state_->ctx || SSL_CTX_use_certificate_file(state_->ctx, certPath.c_str(), SSL_FILETYPE_PEM) != 1 ||
      SSL_CTX_use_PrivateKey_file(state_->ctx, keyPath.c_str(), SSL_FILETYPE_PEM) != 1)
    fail("TLS context set-up failed");

  // sin_port stays zero, so bind takes a free port, and getsockname reads that port back into
  // addr.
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
      // The destructor sets stopping and then shuts the socket down, which wakes a blocked accept;
      // the flag tells the loop to exit rather than serve.
      if (state->stopping) {
        if (fd >= 0) ::close(fd);
        return;
      }
      // Connections are served one after another on this same thread.
      if (fd >= 0) state->serve(fd);
    }
  });
  platform::testing::mapHostToLoopback(host, ntohs(addr.sin_port));
  platform::testing::setCaBundle(caPath);
}

RawTlsCapture::~RawTlsCapture() {
  // Order matters here: the flag comes before the shutdown so the woken loop exits. The join comes
  // before close and SSL_CTX_free because serve still uses both.
  state_->stopping = true;
  ::shutdown(state_->listenFd, SHUT_RDWR);
  if (state_->thread.joinable()) state_->thread.join();
  ::close(state_->listenFd);
  SSL_CTX_free(state_->ctx);
  resetSeam();
}

std::vector<std::string> RawTlsCapture::heads() const {
  // Returns a copy taken under the lock, since the thread may append at any time.
  std::lock_guard lock(state_->mutex);
  return state_->heads;
}

// ---- ExternalTlsServerFiles ----

ExternalTlsServerFiles::ExternalTlsServerFiles(std::string host)
    : host_(sandbox::LoopbackBackend::hostOf(host)), directory_("mobrix-external-tls") {
  const sandbox::CertificateAuthority ca("Mobrix external server test CA");
  const sandbox::ServerIdentity identity = ca.issue(host_, {host_});
  certificatePath_ = directory_.write("server.pem", identity.certificatePem).string();
  privateKeyPath_ = directory_.write("server-key.pem", identity.privateKeyPem).string();
  // The CA is trusted at once; the host mapping waits for mapToLoopback, when the external
  // server's port is known.
  platform::testing::setCaBundle(directory_.write("ca.pem", ca.certificatePem()).string());
}

ExternalTlsServerFiles::~ExternalTlsServerFiles() { resetSeam(); }

void ExternalTlsServerFiles::mapToLoopback(int port) const { platform::testing::mapHostToLoopback(host_, port); }

}  // namespace mobrix::testsupport
