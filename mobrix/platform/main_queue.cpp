/*
 * Runs a serial executor, RunLoop, and keeps the process-wide slot that MainQueue hands out.
 * RunLoop keeps posted tasks in a deque and timers in a map keyed by id, all under one mutex in a
 * shared State. post and schedule may be called from any thread; they wake waiters through a
 * condition variable and an eventfd, and the eventfd and a timerfd sit in one epoll set.
 * runPending runs a snapshot of the queued tasks, then runs due timers one at a time with the lock
 * released, then re-arms the timerfd; run and runFor alternate it with waitForWork.
 * MainQueue::install succeeds only before any other access to the slot marks it used.
 */
#include "mobrix/platform/main_queue.hpp"

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "mobrix/platform/internal/main_queue_slot.hpp"

namespace mobrix::platform {

struct RunLoop::State {
  struct Timer {
    Clock::time_point due;
    Clock::duration interval;
    bool repeating = false;
    std::shared_ptr<Task> task;
  };

  std::shared_ptr<Clock> clock;
  mutable std::mutex mutex;
  std::condition_variable wake;
  std::deque<Task> tasks;
  std::map<TimerId, Timer> timers;
  TimerId nextId = 1;
  std::uint64_t timerGeneration = 0;  // bumped by schedule(), so a waiting loop looks again
  // Atomic because isCurrent reads it from any thread without taking the mutex.
  std::atomic<std::thread::id> owner{};
  bool stopRequested = false;
  // Posted work signals eventFd; timerFd is armed for the earliest timer (real clocks only); the
  // host polls pollFd, an epoll set of both, so one descriptor covers both kinds of work.
  int eventFd = -1;
  int timerFd = -1;
  int pollFd = -1;

  // Writing 1 adds to the eventfd counter and makes pollFd readable; the notify wakes a thread
  // blocked in waitForWork.
  void signal() {
    if (eventFd >= 0) {
      std::uint64_t one = 1;
      [[maybe_unused]] auto n = ::write(eventFd, &one, sizeof one);
    }
    wake.notify_all();
  }
  // Without EFD_SEMAPHORE, one read resets the whole counter to zero, however many posts signalled
  // it; on a non-blocking eventfd that is unsignalled, the read just fails.
  void clearSignal() {
    if (eventFd >= 0) {
      std::uint64_t value;
      [[maybe_unused]] auto n = ::read(eventFd, &value, sizeof value);
    }
  }

  // Arms timerFd for the earliest timer, or disarms it when there is none. Caller holds mutex.
  void armTimer() {
    // On a clock that is not real-time, timers fire only when runPending finds them due, so no
    // timerfd is armed.
    if (timerFd < 0 || !clock->isRealTime()) return;
    std::uint64_t expirations;
    [[maybe_unused]] auto n = ::read(timerFd, &expirations, sizeof expirations);  // clears readiness
    itimerspec spec{};
    if (!timers.empty()) {
      auto due = timers.begin()->second.due;
      // The map is ordered by id, not by due time, so every timer is scanned.
      for (const auto& [id, timer] : timers) due = std::min(due, timer.due);
      // A zero value would disarm the timer: a timer already due fires after one nanosecond.
      const auto delay = std::max<Clock::duration>(due - clock->now(), std::chrono::nanoseconds(1));
      const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(delay).count();
      // For example, a delay of 1.5 s gives ns 1500000000, so tv_sec 1 and tv_nsec 500000000;
      // flags 0 makes it relative, and an all-zero spec disarms.
      spec.it_value.tv_sec = static_cast<time_t>(ns / 1000000000);
      spec.it_value.tv_nsec = static_cast<long>(ns % 1000000000);
    }
    ::timerfd_settime(timerFd, 0, &spec, nullptr);
  }

  void openDescriptors() {
    eventFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    timerFd = ::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    pollFd = ::epoll_create1(EPOLL_CLOEXEC);
    // A descriptor that failed to open stays -1 and is left out of the set.
    for (int fd : {eventFd, timerFd}) {
      if (fd < 0 || pollFd < 0) continue;
      epoll_event event{};
      event.events = EPOLLIN;
      event.data.fd = fd;
      ::epoll_ctl(pollFd, EPOLL_CTL_ADD, fd, &event);
    }
  }

  void closeDescriptors() {
    for (int* fd : {&pollFd, &timerFd, &eventFd}) {
      if (*fd >= 0) ::close(*fd);
      *fd = -1;
    }
  }
};

RunLoop::RunLoop(std::shared_ptr<Clock> clock) : state_(std::make_shared<State>()) {
  // A null clock falls back to a steady clock.
  state_->clock = clock ? std::move(clock) : std::make_shared<SteadyClock>();
  state_->openDescriptors();
}

RunLoop::~RunLoop() { state_->closeDescriptors(); }

void RunLoop::post(Task task) {
  // An empty task is dropped and signals nothing.
  if (!task) return;
  {
    std::lock_guard lock(state_->mutex);
    state_->tasks.push_back(std::move(task));
  }
  state_->signal();
}

bool RunLoop::isCurrent() const { return state_->owner.load() == std::this_thread::get_id(); }

TimerId RunLoop::schedule(Clock::duration delay, Task task, bool repeating) {
  if (delay < Clock::duration::zero()) delay = Clock::duration::zero();
  TimerId id;
  {
    std::lock_guard lock(state_->mutex);
    // Ids start at 1 and only grow, so a cancelled id is never handed out again by this loop.
    id = state_->nextId++;
    state_->timers.emplace(id, State::Timer{state_->clock->now() + delay, delay, repeating,
                                            std::make_shared<Task>(std::move(task))});
    ++state_->timerGeneration;
    state_->armTimer();
  }
  // Wakes waitForWork, which then sleeps until the new timer if it is the earliest.
  state_->wake.notify_all();
  return id;
}

void RunLoop::cancel(TimerId id) {
  std::lock_guard lock(state_->mutex);
  // Unknown ids change nothing; a timer already taken by runPending still finishes its current
  // call.
  if (state_->timers.erase(id) > 0) state_->armTimer();
}

const Clock& RunLoop::clock() const { return *state_->clock; }

void RunLoop::adoptCurrentThread() { state_->owner.store(std::this_thread::get_id()); }

std::size_t RunLoop::runPending() {
  // From here on, isCurrent is true on this thread, which is what runOrPost relies on.
  adoptCurrentThread();
  std::deque<Task> batch;
  {
    std::lock_guard lock(state_->mutex);
    // Tasks posted by these tasks land in the emptied deque and run on the next call, so a task
    // that reposts itself cannot starve timers.
    batch.swap(state_->tasks);
    state_->clearSignal();
  }
  std::size_t ran = 0;
  for (auto& task : batch) {
    task();
    ++ran;
  }
  // Timers due now, earliest first; one that a task cancels or reschedules is looked up afresh.
  const auto now = state_->clock->now();
  for (;;) {
    std::shared_ptr<Task> task;
    {
      std::lock_guard lock(state_->mutex);
      auto best = state_->timers.end();
      for (auto it = state_->timers.begin(); it != state_->timers.end(); ++it) {
        if (it->second.due <= now && (best == state_->timers.end() || it->second.due < best->second.due))
          best = it;
      }
      if (best == state_->timers.end()) break;
      // A copy of the shared pointer keeps the task alive even if it cancels its own timer while
      // running.
      task = best->second.task;
      if (best->second.repeating) {
        auto interval = best->second.interval > Clock::duration::zero() ? best->second.interval
                                                                         : Clock::duration(1);
        best->second.due += interval;
        if (best->second.due <= now) best->second.due = now + interval;  // never catch up in a burst
      } else {
        state_->timers.erase(best);
      }
    }
    (*task)();
    ++ran;
  }
  {
    std::lock_guard lock(state_->mutex);
    // Re-arms for whatever is left after the timers that ran were moved or erased.
    state_->armTimer();
  }
  return ran;
}

bool RunLoop::nextTimerDue(Clock::time_point& due) const {
  std::lock_guard lock(state_->mutex);
  bool any = false;
  for (auto& [id, timer] : state_->timers) {
    // The first timer seeds due; later ones only lower it.
    if (!any || timer.due < due) due = timer.due;
    any = true;
  }
  return any;
}

void RunLoop::waitForWork(std::chrono::milliseconds timeout) {
  std::unique_lock lock(state_->mutex);
  // The timeout runs on the steady clock whatever Clock the loop uses.
  const auto end = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (!state_->tasks.empty() || state_->stopRequested) return;
    auto limit = end;
    if (state_->clock->isRealTime() && !state_->timers.empty()) {
      auto due = state_->timers.begin()->second.due;
      for (auto& [id, timer] : state_->timers) due = std::min(due, timer.due);
      const auto untilTimer = due - state_->clock->now();
      // A timer already due returns at once so that the caller can run it.
      if (untilTimer <= Clock::duration::zero()) return;
      limit = std::min(limit, std::chrono::steady_clock::now() + untilTimer);
    }
    if (std::chrono::steady_clock::now() >= limit) return;
    // The predicate compares against this snapshot, so a schedule() call made while waiting ends
    // the wait and the limit is computed again.
    const std::uint64_t seen = state_->timerGeneration;
    // A timer scheduled meanwhile from another thread may be due earlier: look again.
    if (!state_->wake.wait_until(lock, limit, [&] {
          return !state_->tasks.empty() || state_->stopRequested || state_->timerGeneration != seen;
        }))
      return;
  }
}

void RunLoop::runFor(std::chrono::milliseconds duration) {
  const auto end = std::chrono::steady_clock::now() + duration;
  for (;;) {
    runPending();
    auto now = std::chrono::steady_clock::now();
    // Checked after running, so a duration of zero still runs pending work once.
    if (now >= end) break;
    {
      std::lock_guard lock(state_->mutex);
      if (state_->stopRequested) {
        // Clearing the flag lets the same loop be run again after a stop.
        state_->stopRequested = false;
        break;
      }
    }
    // duration_cast truncates: 2.7 ms left becomes 2 ms, and the extra 1 ms keeps the wait from
    // ending just short of end.
    waitForWork(std::chrono::duration_cast<std::chrono::milliseconds>(end - now) + std::chrono::milliseconds(1));
  }
}

void RunLoop::run() {
  for (;;) {
    runPending();
    {
      std::lock_guard lock(state_->mutex);
      if (state_->stopRequested) {
        state_->stopRequested = false;
        return;
      }
    }
    // Waits in slices of at most one second, then runs pending work and checks for stop again.
    waitForWork(std::chrono::milliseconds(1000));
  }
}

void RunLoop::stop() {
  {
    std::lock_guard lock(state_->mutex);
    state_->stopRequested = true;
  }
  state_->signal();
}

int RunLoop::descriptor() const { return state_->pollFd; }

namespace {

// used becomes true on the first access through shared, current, runLoop or exchangeMainQueue, and
// from then on install fails.
struct Installed {
  std::mutex mutex;
  std::shared_ptr<Executor> executor;
  bool used = false;
};

Installed& installed() {
  static auto* instance = new Installed;  // leaky: callbacks may still arrive during exit
  return *instance;
}

}  // namespace

Executor& MainQueue::shared() {
  auto& slot = installed();
  std::lock_guard lock(slot.mutex);
  slot.used = true;
  if (!slot.executor) slot.executor = std::make_shared<RunLoop>();
  return *slot.executor;
}

bool MainQueue::install(std::shared_ptr<Executor> executor) {
  auto& slot = installed();
  std::lock_guard lock(slot.mutex);
  if (slot.used || !executor) return false;
  slot.executor = std::move(executor);
  return true;
}

// nullptr when the installed executor is not a RunLoop; this still marks the slot used.
RunLoop* MainQueue::runLoop() { return dynamic_cast<RunLoop*>(&shared()); }

namespace {

// The executor, kept alive for one call even if it is replaced meanwhile.
std::shared_ptr<Executor> current() {
  auto& slot = installed();
  std::lock_guard lock(slot.mutex);
  slot.used = true;
  if (!slot.executor) slot.executor = std::make_shared<RunLoop>();
  return slot.executor;
}

}  // namespace

void MainQueue::post(Task task) { current()->post(std::move(task)); }

bool MainQueue::isCurrent() { return current()->isCurrent(); }

void MainQueue::runOrPost(Task task) {
  if (!task) return;
  auto executor = current();
  // On a RunLoop, this is false until some thread has called runPending or adoptCurrentThread.
  if (executor->isCurrent()) task();
  else executor->post(std::move(task));
}

namespace internal {

// Ignores used, replaces a null executor with a fresh RunLoop, and returns the previous one so
// that the caller can put it back.
std::shared_ptr<Executor> exchangeMainQueue(std::shared_ptr<Executor> executor) {
  auto& slot = installed();
  std::lock_guard lock(slot.mutex);
  slot.used = true;
  std::shared_ptr<Executor> previous = std::move(slot.executor);
  slot.executor = executor ? std::move(executor) : std::make_shared<RunLoop>();
  return previous;
}

}  // namespace internal
}  // namespace mobrix::platform
