/*
 * Finds a Node.js interpreter on PATH and checks that the peer's npm packages are installed. It
 * then spawns the peer GraphQL script with TLS certificate files and reads the script's first
 * output line as a JSON hello that carries its port and, optionally, sample variables. A missing
 * prerequisite is recorded in unavailableReason_ and a failed start in startFailure_, instead of
 * being thrown. The pipe ends and child process live until the destructor closes them, then
 * terminates and reaps the child.
 */
#include "tests/peer/peer_server.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <vector>

#include "mobrix/config.hpp"

extern char** environ;

namespace mobrix::testsupport {

namespace {

// Splits PATH at each colon, skips empty entries and returns the first dir/program that access
// reports as executable. For example, PATH "/usr/bin::/bin" tries /usr/bin/node, then /bin/node.
// The last segment has no colon, so it is taken whole and ends the loop.
std::optional<std::string> findOnPath(std::string_view program) {
  const char* path = std::getenv("PATH");
  if (!path) return std::nullopt;
  std::string_view rest(path);
  while (!rest.empty()) {
    const std::size_t colon = rest.find(':');
    const std::string_view dir = rest.substr(0, colon);
    rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
    if (dir.empty()) continue;
    std::string candidate = std::string(dir) + "/" + std::string(program);
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return std::nullopt;
}

}  // namespace

PeerServer::PeerServer() {
  std::optional<std::string> node = findOnPath("node");
  if (!node) node = findOnPath("nodejs");
  if (!node) {
    unavailableReason_ = "Node.js is not installed (scripts/setup.sh installs it)";
    return;
  }
  if (!std::filesystem::exists(std::filesystem::path(MOBRIX_PEER_DIR) / "node_modules/@apollo/server/package.json")) {
    unavailableReason_ = "the npm packages of tests/peer are not installed (scripts/setup.sh installs them)";
    return;
  }
  start(*node);
}

void PeerServer::start(const std::string& node) {
  // The TLS files are made before spawning because their paths are passed on the command line.
  tls_ = std::make_unique<ExternalTlsServerFiles>(LoopbackBackend::hostOf(config::kGraphQLUrl));

  int input[2];
  int output[2];
  // O_CLOEXEC keeps the parent's pipe ends out of the child. dup2 clears the flag on the child's
  // stdin and stdout copies, so those two stay open.
  if (::pipe2(input, O_CLOEXEC) != 0 || ::pipe2(output, O_CLOEXEC) != 0) {
    startFailure_ = "cannot make the pipes to the GraphQL peer";
    return;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
  const std::string script = std::string(MOBRIX_PEER_DIR) + "/server.mjs";
  std::vector<std::string> args = {node,       script,  "--schema", MOBRIX_SCHEMA_DIR, "--cert", tls_->certificatePath(),
                                   "--key", tls_->privateKeyPath()};
  std::vector<char*> argv;
  // argv points into the strings in args, so args must outlive the posix_spawn call.
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  const int spawned = ::posix_spawn(&pid_, node.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(input[0]);
  ::close(output[1]);
  // The descriptors are stored before the error check so the destructor closes them even when the
  // spawn fails.
  stdinFd_ = input[1];
  stdoutFd_ = output[0];
  if (spawned != 0) {
    // Setting pid_ to -1 keeps the destructor from signalling or waiting on a process that never
    // started.
    pid_ = -1;
    startFailure_ = "cannot start " + node;
    return;
  }

  // The server's first line, written once it listens. Its standard output stays open after it
  // (a later write must not fail there).
  std::string line;
  // Reads one byte at a time, retrying on EINTR, until a newline, end-of-file or an error, so no
  // byte after the first line is consumed.
  char c = 0;
  for (;;) {
    const ssize_t n = ::read(stdoutFd_, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0 || c == '\n') break;
    line.push_back(c);
  }
  // Parsing with exceptions off returns a discarded value for invalid text, which the check below
  // treats as a failed start.
  const nlohmann::json hello = nlohmann::json::parse(line, nullptr, false);
  if (hello.is_discarded() || !hello.is_object() || !hello.contains("port") || !hello["port"].is_number_integer()) {
    startFailure_ = "the GraphQL peer did not start (its own output above tells why)";
    return;
  }
  if (hello.contains("variables") && hello["variables"].is_object()) sampleVariables_ = hello["variables"];
  tls_->mapToLoopback(hello["port"].get<int>());
}

PeerServer::~PeerServer() {
  if (stdinFd_ >= 0) ::close(stdinFd_);
  if (stdoutFd_ >= 0) ::close(stdoutFd_);
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    int status = 0;
    // Retries on EINTR so the terminated child is always reaped.
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
  }
}

}  // namespace mobrix::testsupport
