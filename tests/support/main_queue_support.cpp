/*
 * ScopedMainQueue installs a fresh RunLoop, optionally on a manual clock, as the main queue on the
 * current thread. The helpers pump it. drain runs ready work, advance moves manual time in steps,
 * and runUntil polls a predicate. The destructor drains, removes the loop, and returns the thread
 * to the default main queue's loop.
 */
#include "tests/support/main_queue_support.hpp"

#include "mobrix/platform/internal/main_queue_testing.hpp"

namespace mobrix::testsupport {

ScopedMainQueue::ScopedMainQueue(bool manualClock) {
  if (manualClock) {
    manual_ = std::make_shared<platform::ManualClock>();
    loop_ = std::make_shared<platform::RunLoop>(manual_);
  } else {
    loop_ = std::make_shared<platform::RunLoop>();
  }
  loop_->adoptCurrentThread();
  platform::testing::replaceMainQueue(loop_);
}

ScopedMainQueue::ScopedMainQueue(std::shared_ptr<platform::Clock> clock)
    : loop_(clock ? std::make_shared<platform::RunLoop>(std::move(clock)) : std::make_shared<platform::RunLoop>()) {
  loop_->adoptCurrentThread();
  platform::testing::replaceMainQueue(loop_);
}

ScopedMainQueue::~ScopedMainQueue() {
  drain();
  platform::testing::replaceMainQueue(nullptr);
  platform::MainQueue::runLoop()->adoptCurrentThread();
}

void ScopedMainQueue::drain() {
  // Stops when a pass runs nothing, or after 10000 passes, so self-requeuing work cannot hang a
  // test.
  for (int i = 0; i < 10000 && loop_->runPending() > 0; ++i) {
  }
}

void ScopedMainQueue::advance(std::chrono::milliseconds by, std::chrono::milliseconds step) {
  drain();
  if (!manual_) return;
  // Moving 250 ms in 100 ms steps advances by 100, 100, then 50, draining after each step so
  // timers fire in order. With a real clock, only the first drain happens.
  while (by.count() > 0) {
    auto d = std::min(by, step);
    manual_->advance(d);
    by -= d;
    drain();
  }
}

bool ScopedMainQueue::runUntil(const std::function<bool()>& pred, std::chrono::milliseconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    drain();
    if (pred()) return true;
    auto now = std::chrono::steady_clock::now();
    // Checks the predicate once more at the deadline; waits are capped at 50 ms so work queued
    // from other threads is noticed.
    if (now >= end) return pred();
    loop_->waitForWork(std::min(std::chrono::duration_cast<std::chrono::milliseconds>(end - now),
                                std::chrono::milliseconds(50)));
  }
}

bool onMainQueue() { return platform::MainQueue::isCurrent(); }

}  // namespace mobrix::testsupport
