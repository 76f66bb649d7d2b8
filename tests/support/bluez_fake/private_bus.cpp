/*
 * Runs a dbus-daemon of its own for the test process and hands out its address. start writes a
 * session config with an open policy into directory_, forks and execs the daemon with a pipe as fd
 * 3, and reads the address that --print-address=3 writes there. shared() starts one bus lazily for
 * the whole process. stop sends SIGTERM, then SIGKILL if needed, reaps the child and releases
 * directory_.
 */
#include "tests/support/bluez_fake/private_bus.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace mobrix::testsupport::bluez {

namespace {

// Bounds the whole wait for the address line; kStopTimeoutMs bounds each of the two reaping waits
// in stop.
constexpr int kStartTimeoutMs = 10000;
constexpr int kStopTimeoutMs = 5000;

// Used only to put the daemon's log into the error message; a file that cannot be opened gives an
// empty string.
std::string readFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Waits for the child to exit, at most timeoutMs; true when it was reaped.
bool reap(pid_t pid, int timeoutMs) {
  // A pidfd allows a timed wait; if pidfd_open fails, the code falls through to a waitpid that
  // blocks with no timeout.
  int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (pidfd >= 0) {
    pollfd p{pidfd, POLLIN, 0};
    int n;
    do {
      n = ::poll(&p, 1, timeoutMs);
    } while (n < 0 && errno == EINTR);
    ::close(pidfd);
    // Zero means the timeout passed and negative means poll failed; in both cases the child has
    // not been reaped.
    if (n <= 0) return false;
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    // ECHILD means the child was already reaped, which counts as success.
    if (errno != EINTR) return errno == ECHILD;
  }
  return true;
}

}  // namespace

std::unique_ptr<PrivateBus> PrivateBus::start() {
  std::unique_ptr<PrivateBus> bus(new PrivateBus);
  bus->directory_.emplace("mobrix-dbus");
  const std::string directory = bus->directory_->path().string();
  const std::string config = directory + "/bus.conf";
  const std::string log = directory + "/dbus-daemon.log";
  {
    std::ofstream out(config);
    // The policy lets any client own any name, send anywhere and eavesdrop.
    out << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
           " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
           "<busconfig>\n"
           "  <type>session</type>\n"
           "  <listen>unix:path="
        << directory
        << "/bus</listen>\n"
           "  <auth>EXTERNAL</auth>\n"
           "  <policy context=\"default\">\n"
           "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
           "    <allow eavesdrop=\"true\"/>\n"
           "    <allow own=\"*\"/>\n"
           "  </policy>\n"
           "</busconfig>\n";
  }

  int pipeFds[2];
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  // If the log cannot be opened, logFd is -1 and the child keeps the inherited stdout and stderr.
  int logFd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  // Everything the child needs is built before fork: after it, only async-signal-safe calls.
  std::string configArg = "--config-file=" + config;
  std::vector<char*> argv{const_cast<char*>("dbus-daemon"), configArg.data(), const_cast<char*>("--nofork"),
                          const_cast<char*>("--print-address=3"), nullptr};
  // Taken before fork so the child can tell whether the parent died before prctl took effect.
  pid_t parent = ::getpid();
  pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    // The daemon dies with the test program, even when the program crashes.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // A parent that died before prctl would never send the death signal, so the child exits at
    // once.
    if (::getppid() != parent) ::_exit(127);
    if (logFd >= 0) {
      ::dup2(logFd, 1);
      ::dup2(logFd, 2);
    }
    // If the write end already is fd 3, dup2 onto itself would leave O_CLOEXEC set, so only the
    // flag is cleared; otherwise dup2 gives a descriptor without O_CLOEXEC.
    if (pipeFds[1] == 3 ? ::fcntl(3, F_SETFD, 0) < 0 : ::dup2(pipeFds[1], 3) < 0) ::_exit(127);
    ::syscall(SYS_close_range, 4u, ~0u, 0u);
    ::execvp("dbus-daemon", argv.data());
    ::_exit(127);
  }
  ::close(pipeFds[1]);
  // The parent drops its write end so read returns 0 once the daemon exits or closes fd 3.
  if (logFd >= 0) ::close(logFd);
  bus->pid_ = pid;

  // The address is one line on the pipe.
  std::string line;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStartTimeoutMs);
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd p{pipeFds[0], POLLIN, 0};
    int n = ::poll(&p, 1, static_cast<int>(left.count()));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    char buffer[256];
    auto got = ::read(pipeFds[0], buffer, sizeof buffer);
    // End of file or a read error means no address will come.
    if (got <= 0) break;
    line.append(buffer, static_cast<std::size_t>(got));
    // Stops at the first newline; any bytes after it are dropped by the substr below.
    if (line.find('\n') != std::string::npos) break;
  }
  ::close(pipeFds[0]);
  auto newline = line.find('\n');
  if (newline == std::string::npos) {
    // Kills and reaps the child before throwing, so a failed start leaves no process behind.
    bus->stop();
    throw std::runtime_error("dbus-daemon did not start: " + readFile(log));
  }
  bus->address_ = line.substr(0, newline);
  return bus;
}

PrivateBus& PrivateBus::shared() {
  // Started on the first call; the static is destroyed at exit, which stops the daemon.
  static std::unique_ptr<PrivateBus> bus = start();
  return *bus;
}

void PrivateBus::stop() {
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    if (!reap(pid_, kStopTimeoutMs)) {
      ::kill(pid_, SIGKILL);
      reap(pid_, kStopTimeoutMs);
    }
    // Resetting pid_ makes a second stop, such as the destructor's after a failed start, skip the
    // kill.
    pid_ = -1;
  }
  directory_.reset();
}

PrivateBus::~PrivateBus() { stop(); }

}  // namespace mobrix::testsupport::bluez
