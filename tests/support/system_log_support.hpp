// What the framework writes to the system log, read back by a test: the lines go to the capture
// instead of syslog while it lives.
#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "mobrix/platform/internal/system_log.hpp"

namespace mobrix::testsupport {

class CapturedSystemLog {
 public:
  CapturedSystemLog() {
    previous_ = platform::internal::exchangeSystemLogSink([this](std::string_view line) {
      std::lock_guard lock(mutex_);
      lines_.emplace_back(line);
    });
  }
  ~CapturedSystemLog() { platform::internal::exchangeSystemLogSink(std::move(previous_)); }
  CapturedSystemLog(const CapturedSystemLog&) = delete;
  CapturedSystemLog& operator=(const CapturedSystemLog&) = delete;

  std::vector<std::string> lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
  }
  // The lines that contain `text`.
  std::vector<std::string> linesWith(std::string_view text) const {
    std::vector<std::string> found;
    for (const std::string& line : lines())
      if (line.find(text) != std::string::npos) found.push_back(line);
    return found;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
  platform::internal::SystemLogSink previous_;
};

}  // namespace mobrix::testsupport
