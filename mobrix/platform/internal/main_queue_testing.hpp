// Test hook: replaces the main queue's executor at any time. Not installed; defined in the test
// build only (tests/support/hooks, library mobrix_test_hooks), never in libmobrix.
#pragma once

#include <memory>

#include "mobrix/platform/main_queue.hpp"

namespace mobrix::platform::testing {

// Replaces the shared executor (nullptr: back to a fresh default run loop). The replaced one is
// no longer kept alive by the main queue. Only for tests, with no task in flight on the old
// executor.
void replaceMainQueue(std::shared_ptr<Executor> executor);

}  // namespace mobrix::platform::testing
