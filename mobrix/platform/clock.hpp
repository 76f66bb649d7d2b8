// Time source of the main queue's timers. Injectable so tests can run long timers instantly.
#pragma once

#include <chrono>
#include <memory>
#include <mutex>

namespace mobrix::platform {

class Clock {
 public:
  using duration = std::chrono::steady_clock::duration;
  using time_point = std::chrono::steady_clock::time_point;
  virtual ~Clock() = default;
  virtual time_point now() const = 0;
  // True when the clock advances by itself; a run loop may then sleep until the next timer.
  virtual bool isRealTime() const { return true; }
};

class SteadyClock final : public Clock {
 public:
  time_point now() const override { return std::chrono::steady_clock::now(); }
};

// A clock that moves only when told to.
class ManualClock final : public Clock {
 public:
  time_point now() const override {
    std::lock_guard lock(mutex_);
    return now_;
  }
  bool isRealTime() const override { return false; }
  void advance(duration d) {
    std::lock_guard lock(mutex_);
    now_ += d;
  }

 private:
  mutable std::mutex mutex_;
  time_point now_{};
};

}  // namespace mobrix::platform
