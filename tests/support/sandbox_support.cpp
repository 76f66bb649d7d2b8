#include "tests/support/sandbox_support.hpp"

#include <string>
#include <utility>
#include <vector>

namespace mobrix::testsupport {

RoutedSandbox::RoutedSandbox() : RoutedSandbox(sandbox::Sandbox::Options{}) {}

RoutedSandbox::RoutedSandbox(sandbox::Sandbox::Options options)
    : sandbox_(std::make_unique<sandbox::Sandbox>(std::move(options))) {
  std::vector<std::pair<std::string, int>> hostPorts;
  for (sandbox::Backend backend : sandbox::kBackends)
    for (const std::string& origin : sandbox::configuredOrigins(backend))
      hostPorts.emplace_back(sandbox::LoopbackBackend::hostOf(origin), sandbox_->port(backend));
  routing_ = std::make_unique<ScopedLoopbackRouting>(hostPorts, sandbox_->caBundlePath());
}

}  // namespace mobrix::testsupport
