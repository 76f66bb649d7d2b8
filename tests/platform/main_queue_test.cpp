#include <gtest/gtest.h>
#include <poll.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "mobrix/platform/main_queue.hpp"
#include "tests/support/main_queue_support.hpp"

using namespace std::chrono_literals;
using mobrix::platform::MainQueue;
using mobrix::testsupport::ScopedMainQueue;

TEST(MainQueue, RunsPostedTasksInOrderOnTheDrainingThread) {
  ScopedMainQueue queue;
  std::vector<int> order;
  for (int i = 0; i < 5; ++i) MainQueue::post([&, i] {
    EXPECT_TRUE(MainQueue::isCurrent());
    order.push_back(i);
  });
  EXPECT_TRUE(order.empty());
  queue.drain();
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
}

TEST(MainQueue, TasksPostedFromOtherThreadsAllRun) {
  ScopedMainQueue queue;
  std::atomic<int> count{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      EXPECT_FALSE(MainQueue::isCurrent());
      for (int i = 0; i < 250; ++i) MainQueue::post([&] { ++count; });
    });
  for (auto& t : threads) t.join();
  EXPECT_TRUE(queue.runUntil([&] { return count == 1000; }));
}

// On the main queue the task runs inside the call; from another thread it is posted and runs
// on the main queue when that drains. A thread is the run loop's own only once it ran the loop's
// pending work: before, runOrPost posts there too.
TEST(MainQueue, RunOrPostRunsAtOnceOnlyOnTheMainQueue) {
  ScopedMainQueue queue;
  bool ran = false;
  MainQueue::runOrPost([&] { ran = true; });
  EXPECT_TRUE(ran);

  std::atomic<bool> ranOnMain{false};
  std::thread([&] { MainQueue::runOrPost([&] { ranOnMain = MainQueue::isCurrent(); }); }).join();
  EXPECT_FALSE(ranOnMain);
  queue.drain();
  EXPECT_TRUE(ranOnMain);

  mobrix::platform::RunLoop fresh;
  EXPECT_FALSE(fresh.isCurrent());
  fresh.runPending();
  EXPECT_TRUE(fresh.isCurrent());
}

TEST(MainQueue, TimersFollowTheManualClock) {
  ScopedMainQueue queue(true);
  std::vector<std::string> fired;
  auto& q = MainQueue::shared();
  q.schedule(3s, [&] { fired.push_back("3s"); });
  q.schedule(1s, [&] { fired.push_back("1s"); });
  auto cancelled = q.schedule(2s, [&] { fired.push_back("2s"); });
  q.cancel(cancelled);
  queue.advance(999ms);
  EXPECT_TRUE(fired.empty());
  queue.advance(1ms);
  EXPECT_EQ(fired, (std::vector<std::string>{"1s"}));
  queue.advance(150s, 1s);
  EXPECT_EQ(fired, (std::vector<std::string>{"1s", "3s"}));
}

TEST(MainQueue, RepeatingTimerStopsWhenItCancelsItself) {
  ScopedMainQueue queue(true);
  int ticks = 0;
  mobrix::platform::TimerId id = 0;
  id = MainQueue::shared().schedule(1s, [&] {
    if (++ticks == 3) MainQueue::shared().cancel(id);
  }, true);
  queue.advance(10s, 100ms);
  EXPECT_EQ(ticks, 3);
}

TEST(MainQueue, DescriptorSignalsPendingWork) {
  ScopedMainQueue queue;
  int fd = queue.loop().descriptor();
  ASSERT_GE(fd, 0);
  std::thread([] { MainQueue::post([] {}); }).join();
  fd_set set;
  FD_ZERO(&set);
  FD_SET(fd, &set);
  timeval tv{1, 0};
  EXPECT_EQ(select(fd + 1, &set, nullptr, nullptr, &tv), 1);
  EXPECT_EQ(queue.loop().runPending(), 1u);
}

// A host loop that follows the README: it sleeps in poll() on descriptor() and calls runPending()
// when it wakes. Timers on the real clock must wake it; the poll timeout is only a safety net that
// fails the test instead of hanging it.
TEST(MainQueue, PollLoopOnTheDescriptorRunsTimersWhenTheyFallDue) {
  ScopedMainQueue queue;
  auto& loop = queue.loop();
  std::vector<std::string> fired;
  int ticks = 0;
  mobrix::platform::TimerId repeating = 0;
  MainQueue::shared().schedule(30ms, [&] { fired.push_back("once"); });
  repeating = MainQueue::shared().schedule(10ms, [&] {
    fired.push_back("tick");
    if (++ticks == 3) MainQueue::shared().cancel(repeating);
  }, true);

  pollfd p{loop.descriptor(), POLLIN, 0};
  ASSERT_GE(p.fd, 0);
  EXPECT_EQ(::poll(&p, 1, 0), 0) << "nothing is due yet";
  while (fired.size() < 4) {
    ASSERT_EQ(::poll(&p, 1, 10000), 1) << "a due timer did not make the descriptor readable";
    loop.runPending();
  }
  EXPECT_EQ(ticks, 3);
  EXPECT_NE(std::find(fired.begin(), fired.end(), "once"), fired.end());
  // Everything ran: the descriptor is quiet again.
  EXPECT_EQ(::poll(&p, 1, 0), 0);
}

// Replacing the main queue again and again (every test does it) keeps no descriptor open: under
// a low descriptor limit, many more replacements than the limit still leave a working loop.
TEST(MainQueue, ReplacingTheQueueReleasesItsDescriptors) {
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
  rlimit low = saved;
  low.rlim_cur = std::min<rlim_t>(saved.rlim_cur, 256);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
  bool allWorked = true;
  for (rlim_t i = 0; i < low.rlim_cur * 2; ++i) {
    ScopedMainQueue queue;
    bool ran = false;
    MainQueue::post([&] { ran = true; });
    pollfd p{queue.loop().descriptor(), POLLIN, 0};
    allWorked = allWorked && p.fd >= 0 && ::poll(&p, 1, 0) == 1;
    queue.drain();
    allWorked = allWorked && ran;
  }
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);
  EXPECT_TRUE(allWorked) << "descriptors ran out";
}

TEST(MainQueue, RunStopsWhenATaskStopsIt) {
  ScopedMainQueue queue;
  bool ran = false;
  MainQueue::post([&] {
    ran = true;
    queue.loop().stop();
  });
  queue.loop().run();
  EXPECT_TRUE(ran);
}

// A host's own executor, installed before anything used the main queue, receives every task and
// timer; once the queue is in use, nothing can replace it. Runs in a fresh process, where nothing
// has touched the main queue yet.
TEST(MainQueueDeathTest, HostExecutorInstalledBeforeFirstUseTakesEveryTask) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        struct HostExecutor final : mobrix::platform::Executor {
          std::vector<mobrix::platform::Task> tasks;
          int timers = 0;
          mobrix::platform::ManualClock manual;
          void post(mobrix::platform::Task task) override { tasks.push_back(std::move(task)); }
          bool isCurrent() const override { return true; }
          mobrix::platform::TimerId schedule(mobrix::platform::Clock::duration, mobrix::platform::Task,
                                             bool) override {
            return static_cast<mobrix::platform::TimerId>(++timers);
          }
          void cancel(mobrix::platform::TimerId) override {}
          const mobrix::platform::Clock& clock() const override { return manual; }
        };
        auto host = std::make_shared<HostExecutor>();
        bool ok = !MainQueue::install(nullptr) && MainQueue::install(host);
        ok = ok && &MainQueue::shared() == host.get() && MainQueue::runLoop() == nullptr;
        bool ran = false;
        MainQueue::post([&] { ran = true; });
        MainQueue::shared().schedule(1s, [] {});
        ok = ok && host->tasks.size() == 1 && host->timers == 1 && MainQueue::isCurrent();
        if (ok) host->tasks.front()();
        ok = ok && ran && !MainQueue::install(std::make_shared<mobrix::platform::RunLoop>());
        ok = ok && &MainQueue::shared() == host.get();
        std::_Exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}
