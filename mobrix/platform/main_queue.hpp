// The main queue: the one serial executor on which every delegate callback, event-bus delivery,
// transfer completion and Bluetooth event of Mobrix runs. "The main thread" is whichever thread
// drains it.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

#include "mobrix/platform/clock.hpp"

namespace mobrix::platform {

using Task = std::function<void()>;
using TimerId = std::uint64_t;

// What Mobrix needs of an executor. A host with its own loop (Qt, glib, ...) implements this and
// installs it with MainQueue::install before the first use of Mobrix.
class Executor {
 public:
  virtual ~Executor() = default;
  // Runs task later, in FIFO order with every other posted task. Callable from any thread.
  virtual void post(Task task) = 0;
  // True on the thread that is running the executor's tasks.
  virtual bool isCurrent() const = 0;
  // Runs task after delay (and every delay after that when repeating). Callable from any thread.
  virtual TimerId schedule(Clock::duration delay, Task task, bool repeating = false) = 0;
  // Cancels a timer; unknown or already fired one-shot ids are ignored.
  virtual void cancel(TimerId id) = 0;
  virtual const Clock& clock() const = 0;
};

// The default executor: a run loop the host drives from its main thread.
class RunLoop final : public Executor {
 public:
  explicit RunLoop(std::shared_ptr<Clock> clock = std::make_shared<SteadyClock>());
  ~RunLoop() override;
  RunLoop(const RunLoop&) = delete;
  RunLoop& operator=(const RunLoop&) = delete;

  void post(Task task) override;
  bool isCurrent() const override;
  TimerId schedule(Clock::duration delay, Task task, bool repeating = false) override;
  void cancel(TimerId id) override;
  const Clock& clock() const override;

  // Makes the calling thread the loop's thread without running anything.
  void adoptCurrentThread();
  // Runs every task posted before the call and every timer that is due; returns how many ran.
  std::size_t runPending();
  // Runs tasks and timers as they come for the given wall-clock time.
  void runFor(std::chrono::milliseconds duration);
  // Runs until stop() is called (from any thread or from a task).
  void run();
  void stop();
  // A descriptor for poll/epoll-based host loops (glib, Qt, asio, a plain poll): it becomes
  // readable when a task is posted and, on a real-time clock, when a timer falls due; call
  // runPending() when it is. It stays readable until runPending() has run what made it so.
  // Valid for the life of the loop.
  //
  //   pollfd p{loop->descriptor(), POLLIN, 0};
  //   while (running) {
  //     if (poll(&p, 1, -1) > 0) loop->runPending();
  //   }
  int descriptor() const;
  // Wall-clock wait until work is posted, a timer falls due (real-time clocks) or the timeout
  // passes (no task is run).
  void waitForWork(std::chrono::milliseconds timeout);
  // The earliest due timer, if any.
  bool nextTimerDue(Clock::time_point& due) const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

class MainQueue {
 public:
  // The installed executor; the default RunLoop on the steady clock when none was installed.
  static Executor& shared();
  // Installs the host's executor. Must be called before the first use of shared(); returns
  // false (and changes nothing) afterwards.
  static bool install(std::shared_ptr<Executor> executor);
  // The default run loop, or nullptr when the host installed an executor of another kind.
  static RunLoop* runLoop();

  // Post to / ask the executor installed at the time of the call. Safe from any thread, also
  // while a test replaces the executor.
  static void post(Task task);
  static bool isCurrent();
  // Runs `task` inside the call when called on the main queue, else posts it. The default run
  // loop takes a thread as its own when that thread first runs its pending work: before that,
  // on the host's main thread too, the task is posted.
  static void runOrPost(Task task);
};

}  // namespace mobrix::platform
