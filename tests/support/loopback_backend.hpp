// The sandbox's loopback HTTPS backend (mobrix/sandbox/loopback_backend.hpp) wired into the URL
// loading through the test build's hooks, so that the framework's URLs stay exactly as configured.
//
// What the wiring adds to the sandbox backend: one listener per host, named and certified by the
// host name; the URL loading maps every host to its listener (testing::mapHostToLoopback) and
// trusts the backend's CA (testing::setCaBundle, which sets SSL_CERT_FILE). Options::useHooks =
// false leaves both out: a test then reaches a listener by a URL that names its port (host
// "localhost") and trusts caBundlePath() itself, as a host program would. The destructor undoes
// the seam settings (CA bundle, host mappings, timeout override, body cap). One backend at a time
// per process.
//
// Typical use (with a ScopedMainQueue for the completions):
//
//   LoopbackBackend backend;                       // every configured host
//   backend.on("POST", "/user/login/open", ScriptedAnswer::json(200, {{"status", 200}}));
//   ... run the code under test, queue.runUntil(...) ...
//   auto req = backend.lastRequest();              // method, path, query, headers, body
//   EXPECT_EQ(req->headerValues("token"), std::vector<std::string>{"app"});
//
// To see a request head byte for byte (cpp-httplib drops empty header values and decodes the
// others), use RawTlsCapture below.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "mobrix/sandbox/certificate_authority.hpp"
#include "mobrix/sandbox/loopback_backend.hpp"

namespace mobrix::testsupport {

using sandbox::HeaderPairs;
using sandbox::RecordedRequest;
using sandbox::Responder;
using sandbox::ScriptedAnswer;

class LoopbackBackend : public sandbox::LoopbackBackend {
 public:
  struct Options {
    // Hosts served with a certificate from the trusted throw-away CA. Empty: configuredHosts().
    std::vector<std::string> hosts;
    // Hosts served with a certificate from another CA that the client does not trust.
    std::vector<std::string> foreignCaHosts;
    // Keep connections open between requests (benchmarks); off in tests so teardown is quick.
    bool keepAlive = false;
    // Map every host to its listener and trust the CA through the test hooks.
    bool useHooks = true;
  };

  LoopbackBackend();
  explicit LoopbackBackend(Options options);
  ~LoopbackBackend() override;

  // The hosts of every configured origin (GraphQL, authentication, bookings, payments, vehicle
  // API, data feed; production and development).
  static std::vector<std::string> configuredHosts();

 private:
  LoopbackBackend(const Options& options, sandbox::LoopbackBackend::Options listeners);
  bool usesHooks_;
};

// Points the URL loading at listeners that serve other names (the sandbox's, say): maps each host
// to its port and trusts the CA bundle, through the test hooks; the destructor undoes it.
class ScopedLoopbackRouting {
 public:
  ScopedLoopbackRouting(const std::vector<std::pair<std::string, int>>& hostPorts, const std::string& caBundlePath);
  ~ScopedLoopbackRouting();
  ScopedLoopbackRouting(const ScopedLoopbackRouting&) = delete;
  ScopedLoopbackRouting& operator=(const ScopedLoopbackRouting&) = delete;
};

// A one-host TLS listener (same throw-away CA scheme, wired through the same seam) that records
// each request head exactly as received, for checks that cpp-httplib's parsing would hide (empty
// header values, duplicate fields, header order). Every request is answered 200 with "{}" and the
// connection is closed. Do not combine with a LoopbackBackend serving the same host.
class RawTlsCapture {
 public:
  explicit RawTlsCapture(std::string host);
  ~RawTlsCapture();
  RawTlsCapture(const RawTlsCapture&) = delete;
  RawTlsCapture& operator=(const RawTlsCapture&) = delete;

  // Request heads (request line and header lines, CRLF-separated, without the blank line) in
  // arrival order.
  std::vector<std::string> heads() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

// TLS for a server that runs in another process (the GraphQL peer from npm): a throw-away CA, and
// a certificate for `host` (and 127.0.0.1) signed by it, written with its key as PEM files to a
// fresh private directory for that server to read; the URL loading trusts only that CA.
// mapToLoopback(port) sends the host's requests to the server's loopback port. The destructor undoes
// the seam settings and removes the files. Do not combine with a LoopbackBackend.
class ExternalTlsServerFiles {
 public:
  explicit ExternalTlsServerFiles(std::string host);
  ~ExternalTlsServerFiles();
  ExternalTlsServerFiles(const ExternalTlsServerFiles&) = delete;
  ExternalTlsServerFiles& operator=(const ExternalTlsServerFiles&) = delete;

  const std::string& certificatePath() const { return certificatePath_; }
  const std::string& privateKeyPath() const { return privateKeyPath_; }
  void mapToLoopback(int port) const;

 private:
  std::string host_;
  sandbox::ScratchDirectory directory_;
  std::string certificatePath_;
  std::string privateKeyPath_;
};

}  // namespace mobrix::testsupport
