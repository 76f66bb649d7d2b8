// Test seam of the URL loading: a CA bundle and host-to-loopback mapping, so tests reach real TLS
// servers on 127.0.0.1 while the framework's URLs stay exactly as configured. Not installed.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>

namespace mobrix::platform::testing {

// Trust only the CA in this PEM file (empty: the system store again).
void setCaBundle(const std::string& pemPath);
// Connect to 127.0.0.1:port whenever a URL names host:443 (like curl's CONNECT_TO); the TLS
// name check still uses host.
void mapHostToLoopback(const std::string& host, int port);
void clearHostMappings();
// Overrides every request's timeout (nullopt: each request's own).
void setTimeoutOverride(std::optional<std::chrono::milliseconds> timeout);
void setBodyCap(std::size_t bytes);

}  // namespace mobrix::platform::testing
