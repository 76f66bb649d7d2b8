/*
 * Sends log lines to a replaceable sink when one is set, otherwise to syslog. One mutex covers
 * both the sink swap and each write.
 */
#include "mobrix/platform/internal/system_log.hpp"

#include <syslog.h>

#include <mutex>
#include <utility>

namespace mobrix::platform::internal {

namespace {

struct Log {
  std::mutex mutex;
  SystemLogSink sink;
};

Log& theLog() {
  static auto* log = new Log;  // leaky: any thread may still log during exit
  return *log;
}

}  // namespace

void writeSystemLog(std::string_view line, LogPriority priority) {
  Log& log = theLog();
  std::lock_guard lock(log.mutex);
  // A set sink takes the line and the priority is dropped; syslog's precision prints exactly
  // line.size() bytes, since the view need not end in NUL.
  if (log.sink) return log.sink(line);
  ::syslog(LOG_USER | (priority == LogPriority::warning ? LOG_WARNING : LOG_DEBUG), "%.*s",
           static_cast<int>(line.size()), line.data());
}

SystemLogSink exchangeSystemLogSink(SystemLogSink sink) {
  Log& log = theLog();
  std::lock_guard lock(log.mutex);
  return std::exchange(log.sink, std::move(sink));
}

}  // namespace mobrix::platform::internal
