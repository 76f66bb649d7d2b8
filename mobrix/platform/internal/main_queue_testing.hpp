// Test seam: replaces the main queue's executor at any time. Not installed.
#pragma once

#include <memory>

#include "mobrix/platform/main_queue.hpp"

namespace mobrix::platform::testing {

// Replaces the shared executor (nullptr: back to a fresh default run loop). Only for tests, with
// no task in flight on the old executor.
void replaceMainQueue(std::shared_ptr<Executor> executor);

}  // namespace mobrix::platform::testing
