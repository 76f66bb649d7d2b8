/*
 * Builds sandbox options that request free ports and drop the SDK-host requirement. RoutedSandbox
 * starts such a sandbox, then maps each configured origin's host of every backend to that
 * backend's listener port and trusts the sandbox's CA bundle.
 */
#include "tests/support/sandbox_support.hpp"

#include <string>
#include <utility>
#include <vector>

namespace mobrix::testsupport {

sandbox::Sandbox::Options sandboxOnFreePorts(std::map<sandbox::Backend, int> ports) {
  sandbox::Sandbox::Options options;
  options.ports = std::move(ports);
  options.requireSdkHosts = false;
  return options;
}

RoutedSandbox::RoutedSandbox() : RoutedSandbox(sandboxOnFreePorts()) {}

RoutedSandbox::RoutedSandbox(sandbox::Sandbox::Options options) {
  // The test hooks route the SDK's configured hosts to the listeners, wherever those are.
  options.requireSdkHosts = false;
  sandbox_ = std::make_unique<sandbox::Sandbox>(std::move(options));
  std::vector<std::pair<std::string, int>> hostPorts;
  // Each configured origin adds one pair, so a backend with two origins yields two hosts routed to
  // the same port.
  for (sandbox::Backend backend : sandbox::kBackends)
    for (const std::string& origin : sandbox::configuredOrigins(backend))
      hostPorts.emplace_back(sandbox::LoopbackBackend::hostOf(origin), sandbox_->port(backend));
  // Built after the sandbox because it needs its ports and CA path; declared after sandbox_, so it
  // is also torn down first.
  routing_ = std::make_unique<ScopedLoopbackRouting>(hostPorts, sandbox_->caBundlePath());
}

}  // namespace mobrix::testsupport
