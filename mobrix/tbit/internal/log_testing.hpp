// The test hook of the Tbit log. Declared here, defined only in the test build
// (tests/support/hooks), never in libmobrix.
#pragma once

#include "mobrix/tbit/internal/log_probes.hpp"

namespace mobrix::testing {

// Puts probes into the log's file work; a default-made TbitLogProbes takes them out.
void setTbitLogProbes(tbit::internal::TbitLogProbes probes);

}  // namespace mobrix::testing
