// Main-queue helpers for tests: a fresh run loop per test (on a manual or real clock), running
// until a condition holds, and recording whether callbacks ran on the main queue.
#pragma once

#include <chrono>
#include <functional>
#include <memory>

#include "mobrix/platform/clock.hpp"
#include "mobrix/platform/main_queue.hpp"

namespace mobrix::testsupport {

// Installs a fresh run loop as the main queue for the lifetime of the object and adopts the
// calling thread as its main thread.
class ScopedMainQueue {
 public:
  // With a manual clock, timers fire only when advance() moves the clock.
  explicit ScopedMainQueue(bool manualClock = false);
  // On a clock of the test's own (nullptr: the steady clock).
  explicit ScopedMainQueue(std::shared_ptr<platform::Clock> clock);
  ~ScopedMainQueue();
  ScopedMainQueue(const ScopedMainQueue&) = delete;
  ScopedMainQueue& operator=(const ScopedMainQueue&) = delete;

  platform::RunLoop& loop() { return *loop_; }
  // Present only with a manual clock.
  platform::ManualClock* manualClock() { return manual_.get(); }

  // Runs everything that is ready until nothing is left (tasks posted by tasks included).
  void drain();
  // Moves the manual clock in steps no larger than `step`, draining after each, so timers fire
  // in order and timers they schedule fire too.
  void advance(std::chrono::milliseconds by, std::chrono::milliseconds step = std::chrono::milliseconds(10));
  // Runs the loop (real time) until pred holds or timeout passes; returns pred().
  bool runUntil(const std::function<bool()>& pred,
                std::chrono::milliseconds timeout = std::chrono::milliseconds(10000));

 private:
  std::shared_ptr<platform::ManualClock> manual_;
  std::shared_ptr<platform::RunLoop> loop_;
};

// A real-time clock that runs `factor` times as fast as the steady clock: for tests over real I/O
// (D-Bus) whose timers count in seconds. Timers may fire late, never early.
class FastClock final : public platform::Clock {
 public:
  explicit FastClock(int factor) : factor_(factor) {}
  time_point now() const override { return origin_ + (std::chrono::steady_clock::now() - origin_) * factor_; }

 private:
  int factor_;
  time_point origin_ = std::chrono::steady_clock::now();
};

// True when called on the main queue's thread; use inside callbacks:
//   EXPECT_TRUE(onMainQueue());
bool onMainQueue();

}  // namespace mobrix::testsupport
