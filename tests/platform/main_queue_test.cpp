#include <gtest/gtest.h>

#include <atomic>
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
