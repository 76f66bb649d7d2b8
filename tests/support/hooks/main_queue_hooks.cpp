/*
 * Test hook that swaps the executor serving as the main queue, discarding the one it replaces.
 */
#include "mobrix/platform/internal/main_queue_slot.hpp"
#include "mobrix/platform/internal/main_queue_testing.hpp"

namespace mobrix::platform::testing {

void replaceMainQueue(std::shared_ptr<Executor> executor) {
  (void)internal::exchangeMainQueue(std::move(executor));
}

}  // namespace mobrix::platform::testing
