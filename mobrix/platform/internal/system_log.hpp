// The platform's system log: syslog (facility user), which journald keeps. Not installed. The
// framework writes little there: the Bluetooth stack's events (TbitLog) and a report that found no
// delegate (delegate_holder.hpp).
#pragma once

#include <functional>
#include <string_view>

namespace mobrix::platform::internal {

enum class LogPriority { debug, warning };

// One line, from any thread.
void writeSystemLog(std::string_view line, LogPriority priority = LogPriority::debug);

// The tests' seam: lines go to `sink` instead of syslog (an empty sink: syslog again); hands back
// the sink it replaced. The sink runs under the log's lock and must not write to the log itself.
using SystemLogSink = std::function<void(std::string_view line)>;
SystemLogSink exchangeSystemLogSink(SystemLogSink sink);

}  // namespace mobrix::platform::internal
