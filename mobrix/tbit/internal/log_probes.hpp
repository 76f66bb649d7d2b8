// Test probes into the Tbit log's file work. Not installed; set through the test build's hooks
// only (mobrix/tbit/internal/log_testing.hpp), with no other thread using the log. Empty members
// change nothing.
#pragma once

#include <functional>

namespace mobrix::tbit::internal {

struct TbitLogProbes {
  // Runs between the open of the log file and the check of what was opened.
  std::function<void()> afterOpen;
};
TbitLogProbes& tbitLogProbes();

}  // namespace mobrix::tbit::internal
