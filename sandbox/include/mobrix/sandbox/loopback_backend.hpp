// Loopback HTTPS backend: real TLS servers on 127.0.0.1 that stand in for backend hosts, with
// scripted answers and every request recorded.
//
// What it does when constructed:
//   - makes a throw-away certificate authority and, per listener, a server certificate signed by
//     it whose subject alternative names hold the listener's certificate names (and 127.0.0.1);
//   - starts one TLS listener (cpp-httplib) per entry of Options::listeners on 127.0.0.1, at the
//     port given or at one the system picks;
//   - writes the CA certificate to a PEM file (caBundlePath()) that a client trusts, for instance
//     through SSL_CERT_FILE.
// It changes nothing in the process: reaching a listener and trusting its CA is the client's
// business (the SDK's test build has hooks for that; a host program names the port in its URLs
// and sets SSL_CERT_FILE). The destructor stops the listeners and removes the files it made.
//
// Routes match method + path (the path without its query, percent-decoded as the server sees it);
// a route given for a listener wins over one for any listener. Unscripted requests get
// defaultAnswer() (404 with a small JSON body). Every request is recorded before it is answered,
// so it is visible by the time the client's completion runs. Responders run on the listeners'
// threads, several at a time, outside every lock of the backend.
//
// Caveat: cpp-httplib drops header fields with an empty value and percent-decodes header values
// before they are recorded here.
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

namespace mobrix::sandbox {

using HeaderPairs = std::vector<std::pair<std::string, std::string>>;

struct RecordedRequest {
  std::string host;    // the name of the listener the request reached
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
  // The value of a query parameter, as sent (not decoded); nullopt when the query lacks it.
  std::optional<std::string> queryValue(std::string_view name) const;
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
  struct Listener {
    // Routes and recorded requests name the listener by it (tests use the host name it stands for).
    std::string name;
    // DNS names in its certificate; empty: the name alone.
    std::vector<std::string> certificateNames;
    // 0: a free port the system picks. A fixed port that cannot be had fails the construction.
    int port = 0;
    // Certificate from another CA, which caBundlePath() does not hold (a host the client must not
    // trust).
    bool foreignCa = false;
  };
  struct Options {
    std::vector<Listener> listeners;
    // Keep connections open between requests (benchmarks); off by default so teardown is quick.
    bool keepAlive = false;
    // Where the CA certificate is written; empty: ca.pem in a fresh private temporary folder.
    std::filesystem::path caFile;
  };

  // Throws SandboxError when a listener cannot start (its port is taken, say) or a file cannot be
  // written; the message names the listener and the port.
  explicit LoopbackBackend(Options options);
  virtual ~LoopbackBackend();
  LoopbackBackend(const LoopbackBackend&) = delete;
  LoopbackBackend& operator=(const LoopbackBackend&) = delete;

  // "https://auth-dev.mobrix.example:8443/x" -> "auth-dev.mobrix.example" (lower case).
  static std::string hostOf(std::string_view url);
  // The port an https URL names: the explicit one, else 443; nullopt for a port that is not a
  // number from 1 to 65535.
  static std::optional<int> portOf(std::string_view url);
  // A loopback port with no listener (for connection-refused tests).
  static int unusedPort();

  // Scripts a route for every listener / for one listener. A later script for the same route
  // replaces the earlier one.
  void on(std::string method, std::string path, ScriptedAnswer answer);
  void on(std::string host, std::string method, std::string path, ScriptedAnswer answer);
  void onRequest(std::string method, std::string path, Responder responder);
  void onRequest(std::string host, std::string method, std::string path, Responder responder);
  // Answers every request that no route takes (a responder may look at any path, for templates
  // such as /vehicles/{vin}); defaultAnswer() when none is set.
  void setFallback(Responder responder);
  void setDefaultAnswer(ScriptedAnswer answer);
  static ScriptedAnswer defaultAnswer();

  std::vector<RecordedRequest> requests() const;
  std::vector<RecordedRequest> requestsTo(std::string_view path) const;
  std::size_t requestCount() const;
  std::optional<RecordedRequest> lastRequest() const;
  void clearRequests();

  // The port of a listener; 0 when there is none of that name.
  int port(std::string_view host) const;
  const std::string& caBundlePath() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace mobrix::sandbox
