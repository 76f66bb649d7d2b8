// The sandbox for tests of the SDK built with its placeholder hosts: the sandbox on free ports,
// and the URL loading pointed at it through the test hooks (each configured host of a backend
// maps to that backend's listener; its CA is trusted). The sandbox itself knows nothing of the
// hooks; a host program reaches it through its build settings instead (scripts/demo.sh).
#pragma once

#include <map>
#include <memory>

#include "mobrix/sandbox/sandbox.hpp"
#include "tests/support/loopback_backend.hpp"

namespace mobrix::testsupport {

// A sandbox the test reaches its own way (by origin(), or through RoutedSandbox): on free ports
// unless `ports` names them, whatever hosts this build of the SDK has.
sandbox::Sandbox::Options sandboxOnFreePorts(std::map<sandbox::Backend, int> ports = {});

class RoutedSandbox {
 public:
  RoutedSandbox();
  explicit RoutedSandbox(sandbox::Sandbox::Options options);

  sandbox::Sandbox& operator*() { return *sandbox_; }
  sandbox::Sandbox* operator->() { return sandbox_.get(); }

 private:
  std::unique_ptr<sandbox::Sandbox> sandbox_;
  std::unique_ptr<ScopedLoopbackRouting> routing_;
};

}  // namespace mobrix::testsupport
