// The weakly held delegate of a manager, and the posting of its reports to the main queue. Not
// installed.
#pragma once

#include <memory>
#include <mutex>
#include <utility>

#include "mobrix/platform/main_queue.hpp"

namespace mobrix::platform {

template <class Delegate>
class DelegateHolder {
 public:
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

  // Every report runs on the main queue, after the call that caused it has returned, and reads
  // the delegate present at that moment. The holder must outlive the posted report (the managers
  // that own one are never destroyed).
  template <class F>
  void report(F&& call) {
    MainQueue::post([this, call = std::forward<F>(call)]() {
      if (auto d = current()) call(*d);
    });
  }

 private:
  mutable std::mutex mutex_;
  std::weak_ptr<Delegate> delegate_;
};

}  // namespace mobrix::platform
