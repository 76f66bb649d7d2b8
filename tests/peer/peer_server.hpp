// The GraphQL peer (tests/peer/server.mjs under Node.js) as the tests see it: started once for the
// whole program over loopback TLS with a throw-away CA, and reached through the configured GraphQL
// URL, which the URL loading's test seam sends to the server's port.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <sys/types.h>

#include <nlohmann/json.hpp>

#include "tests/support/loopback_backend.hpp"

namespace mobrix::testsupport {

class PeerServer {
 public:
  // Starts the server. When Node.js or the npm packages are missing, nothing starts and
  // unavailableReason() tells why; when the server fails to start, startFailure() tells.
  PeerServer();
  // Closes the server's standard input, on which it exits, and reaps it.
  ~PeerServer();
  PeerServer(const PeerServer&) = delete;
  PeerServer& operator=(const PeerServer&) = delete;

  bool running() const { return pid_ > 0 && !startFailure_; }
  const std::optional<std::string>& unavailableReason() const { return unavailableReason_; }
  const std::optional<std::string>& startFailure() const { return startFailure_; }

  // Sample variables the server's schema accepts, by operation name (no entry for an operation
  // without variables).
  const nlohmann::json& sampleVariables() const { return sampleVariables_; }

  // Values the server answers with its scripted errors (see server.mjs).
  static constexpr const char* kWrongOldPin = "0000";
  static constexpr const char* kUnknownVin = "VIN-UNKNOWN";
  static constexpr const char* kExpiredToken = "expired-token";

 private:
  void start(const std::string& node);

  std::unique_ptr<ExternalTlsServerFiles> tls_;
  pid_t pid_ = -1;
  int stdinFd_ = -1;
  int stdoutFd_ = -1;
  std::optional<std::string> unavailableReason_;
  std::optional<std::string> startFailure_;
  nlohmann::json sampleVariables_ = nlohmann::json::object();
};

}  // namespace mobrix::testsupport
