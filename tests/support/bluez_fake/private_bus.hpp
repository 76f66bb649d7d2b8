// A private dbus-daemon for tests: its own configuration and socket in a fresh temporary folder,
// nothing shared with the machine's system or session bus.
#pragma once

#include <sys/types.h>

#include <memory>
#include <optional>
#include <string>

#include "tests/support/temporary_directory.hpp"

namespace mobrix::testsupport::bluez {

class PrivateBus {
 public:
  // Starts dbus-daemon and waits (bounded) until it prints its address. Throws std::runtime_error
  // with the daemon's own output when it cannot start.
  static std::unique_ptr<PrivateBus> start();
  // One bus for the whole test program, started on first use and stopped at exit.
  static PrivateBus& shared();

  // Stops the daemon (SIGTERM, reaped; SIGKILL when it does not go within seconds) and removes
  // its folder.
  ~PrivateBus();
  PrivateBus(const PrivateBus&) = delete;
  PrivateBus& operator=(const PrivateBus&) = delete;

  void stop();
  const std::string& address() const { return address_; }
  pid_t pid() const { return pid_; }
  bool running() const { return pid_ > 0; }

 private:
  PrivateBus() = default;

  std::optional<TemporaryDirectory> directory_;
  std::string address_;
  pid_t pid_ = -1;
};

}  // namespace mobrix::testsupport::bluez
