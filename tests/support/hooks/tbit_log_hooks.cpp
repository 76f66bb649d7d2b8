/*
 * Test hook that installs the probes the Tbit logging reports to.
 */
#include "mobrix/tbit/internal/log_testing.hpp"

namespace mobrix::testing {

void setTbitLogProbes(tbit::internal::TbitLogProbes probes) { tbit::internal::tbitLogProbes() = std::move(probes); }

}  // namespace mobrix::testing
