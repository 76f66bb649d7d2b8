// The weakly held delegate of a manager, and the posting of its reports to the main queue. Not
// installed.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>

#include "mobrix/platform/main_queue.hpp"

namespace mobrix::platform {

// Says in the system log that a report found no delegate, naming the manager and the report:
// delegates are held weakly, so a host that keeps no reference of its own (setDelegate with a
// std::make_shared straight in) loses every report in silence otherwise. Once per delegate lost
// (and once while none is set): the first line names the cause, later ones would only repeat it.
class LostDelegateLog {
 public:
  // `manager` is a literal ("VehicleManager").
  explicit LostDelegateLog(std::string_view manager) : manager_(manager) {}

  // The delegate, or nullptr after the log line (when it is the first for this delegate).
  template <class Delegate>
  std::shared_ptr<Delegate> lock(const std::weak_ptr<Delegate>& delegate, std::string_view report) {
    auto present = delegate.lock();
    if (!present) lost(delegate, report);
    return present;
  }

 private:
  void lost(const std::weak_ptr<const void>& delegate, std::string_view report);

  std::string_view manager_;
  std::mutex mutex_;
  // The delegate the last line was about (its control block, kept by this weak reference).
  std::optional<std::weak_ptr<const void>> logged_;
};

template <class Delegate>
class DelegateHolder {
 public:
  // `manager` names the manager in the log line of a lost report (a literal).
  explicit DelegateHolder(std::string_view manager) : lost_(manager) {}

  // The delegate present now, or nullptr once the host has dropped it.
  std::shared_ptr<Delegate> current() const {
    std::lock_guard lock(mutex_);
    return delegate_.lock();
  }

  // Held weakly: the host keeps its delegate alive.
  void set(const std::shared_ptr<Delegate>& delegate) {
    std::lock_guard lock(mutex_);
    delegate_ = delegate;
  }

  // The delegate that hears the report named `report` ("onPinVerified"), or nullptr: the report
  // is lost, which the system log says (see LostDelegateLog).
  std::shared_ptr<Delegate> forReport(std::string_view report) {
    std::weak_ptr<Delegate> held;
    {
      std::lock_guard lock(mutex_);
      held = delegate_;
    }
    return lost_.lock(held, report);
  }

  // Every report runs on the main queue, after the call that caused it has returned, and reads
  // the delegate present at that moment. `name` names the report (a literal). The holder must
  // outlive the posted report (the managers that own one are never destroyed).
  template <class F>
  void report(std::string_view name, F&& call) {
    MainQueue::post([this, name, call = std::forward<F>(call)]() {
      if (auto d = forReport(name)) call(*d);
    });
  }

 private:
  mutable std::mutex mutex_;
  std::weak_ptr<Delegate> delegate_;
  LostDelegateLog lost_;
};

}  // namespace mobrix::platform
