/*
 * Logs, once per lost delegate, that a report found no delegate to receive it. lost() remembers
 * under a mutex the weak pointer it last logged and stays silent while later losses name the same
 * owner. Then it writes one warning that tells an unset delegate apart from one the host let
 * expire.
 */
#include "mobrix/platform/internal/delegate_holder.hpp"

#include <string>

#include "mobrix/platform/internal/system_log.hpp"

namespace mobrix::platform {

namespace {

// Two weak pointers share an owner when neither orders before the other; this still holds after
// both expired.
bool sameOwner(const std::weak_ptr<const void>& a, const std::weak_ptr<const void>& b) {
  return !a.owner_before(b) && !b.owner_before(a);
}

}  // namespace

void LostDelegateLog::lost(const std::weak_ptr<const void>& delegate, std::string_view report) {
  {
    std::lock_guard lock(mutex_);
    if (logged_ && sameOwner(*logged_, delegate)) return;
    logged_ = delegate;
  }
  std::string line = "Mobrix " + std::string(manager_) + ": the report " + std::string(report) +
                     " found no delegate and is lost: ";
  // Only an empty pointer shares its owner with a default one, so this branch means no delegate
  // was set.
  if (sameOwner(delegate, {})) {
    line += "none is set.";
  } else {
    line += std::string(manager_) +
            " holds its delegate weakly and the host kept no reference to the one it set; keep the "
            "std::shared_ptr you pass to the setter alive as long as you want the reports.";
  }
  line += " (Logged once for each delegate lost.)";
  internal::writeSystemLog(line, internal::LogPriority::warning);
}

}  // namespace mobrix::platform
