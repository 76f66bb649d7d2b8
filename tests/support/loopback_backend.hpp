// Loopback HTTPS backend for tests: real TLS servers on 127.0.0.1 that stand in for the backend
// hosts, reached through the URL loading's test seam so that the framework's URLs stay exactly as
// configured.
//
// What it does when constructed:
//   - makes a throw-away CA (EC P-256) and, per listener, a server certificate signed by it whose
//     subject alternative names hold the host name (and 127.0.0.1);
//   - starts one cpp-httplib SSLServer per host on 127.0.0.1 (ephemeral port);
//   - writes the CA certificate to a PEM file in a fresh mkdtemp directory and points the URL
//     loading at it (testing::setCaBundle, which sets SSL_CERT_FILE), and maps every host to its
//     listener (testing::mapHostToLoopback); Options::useHooks = false leaves both out.
// The destructor stops the listeners, undoes the seam settings (CA bundle, host mappings, timeout
// override, body cap) and removes the temporary directory. One backend at a time per process.
//
// Typical use (with a ScopedMainQueue for the completions):
//
//   LoopbackBackend backend;                       // every configured host
//   backend.on("POST", "/user/login/open", ScriptedAnswer::json(200, {{"status", 200}}));
//   ... run the code under test, queue.runUntil(...) ...
//   auto req = backend.lastRequest();              // method, path, query, headers, body
//   EXPECT_EQ(req->headerValues("token"), std::vector<std::string>{"app"});
//
// Caveat: cpp-httplib drops header fields with an empty value and percent-decodes header values
// before they are recorded here. To see a request head byte for byte, use RawTlsCapture below.
//
// Routes match method + path (the path without its query, percent-decoded as the server sees it);
// a route given for a host wins over one for any host. Unscripted requests get defaultAnswer()
// (404 with a small JSON body). Every request is recorded before it is answered, so it is visible
// by the time the client's completion runs.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace mobrix::testsupport {

using HeaderPairs = std::vector<std::pair<std::string, std::string>>;

struct RecordedRequest {
  std::string host;    // the backend host the request reached (the listener's host name)
  std::string method;
  std::string path;    // without the query
  std::string query;   // raw, without the leading '?'; empty when there is none
  std::string target;  // the request target exactly as sent (path and query, still encoded)
  HeaderPairs headers; // values of one field keep their order; names as sent
  std::string body;

  // Every value of a header field, in the order sent (case-insensitive name).
  std::vector<std::string> headerValues(std::string_view name) const;
  // The first value of a header field.
  std::optional<std::string> header(std::string_view name) const;
  // The body parsed as JSON; nullopt when it is not JSON.
  std::optional<nlohmann::json> jsonBody() const;
};

// How a route answers.
struct ScriptedAnswer {
  int status = 200;
  std::string body;
  std::string contentType = "application/json";
  HeaderPairs headers;                  // extra response headers
  std::chrono::milliseconds delay{0};   // wait before answering (cut short by teardown)
  bool dropConnection = false;          // close the connection without any answer
  bool truncateBody = false;            // send the headers and half of the body, then close

  static ScriptedAnswer json(int status, const nlohmann::json& body);
  static ScriptedAnswer text(int status, std::string body, std::string contentType = "text/plain");
  // A body that claims to be JSON but is not.
  static ScriptedAnswer malformedJson(int status = 200);
  // Status without content (e.g. 204).
  static ScriptedAnswer empty(int status = 204);
  static ScriptedAnswer redirect(std::string location, int status = 302);
  static ScriptedAnswer drop();
};

using Responder = std::function<ScriptedAnswer(const RecordedRequest&)>;

class LoopbackBackend {
 public:
  struct Options {
    // Hosts served with a certificate from the trusted throw-away CA. Empty: configuredHosts().
    std::vector<std::string> hosts;
    // Hosts served with a certificate from another CA that the client does not trust.
    std::vector<std::string> foreignCaHosts;
    // Keep connections open between requests (benchmarks); off in tests so teardown is quick.
    bool keepAlive = false;
    // Map every host to its listener and trust the CA through the test hooks. Off: nothing is
    // changed, and a test reaches a listener by a URL that names its port (host "localhost") and
    // trusts caBundlePath() itself, as a host program would.
    bool useHooks = true;
  };

  LoopbackBackend();
  explicit LoopbackBackend(Options options);
  ~LoopbackBackend();
  LoopbackBackend(const LoopbackBackend&) = delete;
  LoopbackBackend& operator=(const LoopbackBackend&) = delete;

  // The hosts of every configured origin (GraphQL, authentication, bookings, payments, vehicle
  // API, data feed; production and development).
  static std::vector<std::string> configuredHosts();
  // "https://auth-dev.mobrix.example/x" -> "auth-dev.mobrix.example".
  static std::string hostOf(std::string_view url);
  // A loopback port with no listener (for connection-refused tests).
  static int unusedPort();

  // Scripts a route for every host / for one host. A later script for the same route replaces
  // the earlier one.
  void on(std::string method, std::string path, ScriptedAnswer answer);
  void on(std::string host, std::string method, std::string path, ScriptedAnswer answer);
  void onRequest(std::string method, std::string path, Responder responder);
  void onRequest(std::string host, std::string method, std::string path, Responder responder);
  void setDefaultAnswer(ScriptedAnswer answer);
  static ScriptedAnswer defaultAnswer();

  std::vector<RecordedRequest> requests() const;
  std::vector<RecordedRequest> requestsTo(std::string_view path) const;
  std::size_t requestCount() const;
  std::optional<RecordedRequest> lastRequest() const;
  void clearRequests();

  int port(std::string_view host) const;
  const std::string& caBundlePath() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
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
// fresh mkdtemp directory for that server to read; the URL loading trusts only that CA.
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
  std::filesystem::path directory_;
  std::string certificatePath_;
  std::string privateKeyPath_;
};

}  // namespace mobrix::testsupport
