// The slot that MainQueue::shared() answers from. Not installed: the test build's hooks replace
// the executor through it (tests/support/hooks).
#pragma once

#include <memory>

#include "mobrix/platform/main_queue.hpp"

namespace mobrix::platform::internal {

// Puts executor in the slot (nullptr: a fresh default run loop) and hands back the one it held,
// which the slot no longer keeps alive. Whoever replaces the queue must make sure nothing is
// still in flight on the old executor.
std::shared_ptr<Executor> exchangeMainQueue(std::shared_ptr<Executor> executor);

}  // namespace mobrix::platform::internal
