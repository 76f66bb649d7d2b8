/*
 * Tests for NotificationCenter. Observers are registered by notification name, an optional sender
 * and an optional delivery queue. With no queue, matching handlers run in registration order
 * inside post(); with a queue they are handed to the main queue, to a given executor, or to a
 * background thread. The tests cover removal during dispatch, sender matching by object identity
 * and liveness, and concurrent add, post and remove. Cases with queued delivery use
 * ScopedMainQueue and drain or run it to make those deliveries happen.
 */
#include "mobrix/platform/notification_center.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/main_queue_support.hpp"

using mobrix::platform::DeliveryQueue;
using mobrix::platform::Notification;
using mobrix::platform::NotificationCenter;
using mobrix::platform::ObserverToken;
using mobrix::platform::Sender;
using mobrix::testsupport::onMainQueue;
using mobrix::testsupport::ScopedMainQueue;

namespace {

TEST(NotificationCenter, PostWithoutQueueRunsObserversInOrderInsideThePost) {
  NotificationCenter center;
  std::vector<std::string> calls;
  // A nullptr sender accepts posts from any sender, and std::nullopt as queue means delivery
  // inside post().
  center.addObserver("e", nullptr, std::nullopt, [&](const Notification& n) {
    calls.push_back("first:" + n.name);
    EXPECT_FALSE(n.object);
    EXPECT_FALSE(n.userInfo.has_value());
  });
  center.addObserver("e", nullptr, std::nullopt, [&](const Notification&) { calls.push_back("second"); });
  center.addObserver("other", nullptr, std::nullopt, [&](const Notification&) { calls.push_back("other"); });
  center.post("e");
  EXPECT_EQ(calls, (std::vector<std::string>{"first:e", "second"}));
  // Posting a name with no observers calls nothing.
  center.post("nobody-listens");
  EXPECT_EQ(calls.size(), 2u);
}

TEST(NotificationCenter, UserInfoAndSenderReachTheHandler) {
  NotificationCenter center;
  auto sender = std::make_shared<int>(5);
  std::optional<Notification> got;
  center.addObserver("e", nullptr, std::nullopt, [&](const Notification& n) { got = n; });
  // The handler gets back the same sender object, which is checked by pointer, along with both
  // userInfo entries.
  center.post("e", sender, mobrix::platform::UserInfo{{"code", -1004}, {"name", "box"}});
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(got->object.get(), sender.get());
  ASSERT_TRUE(got->userInfo.has_value());
  EXPECT_EQ(got->userInfo->at("code"), -1004);
  EXPECT_EQ(got->userInfo->at("name"), "box");
}

// The first observer removes the second during the very dispatch that would call it next. The
// second must be skipped even on that first post.
TEST(NotificationCenter, ObserverRemovedByAnEarlierObserverOfTheSameDispatchIsNotCalled) {
  NotificationCenter center;
  ObserverToken second;
  int secondCalls = 0, firstCalls = 0;
  center.addObserver("e", nullptr, std::nullopt, [&](const Notification&) {
    ++firstCalls;
    center.removeObserver(second);
  });
  // second is assigned before any post, so the first handler's by-reference capture sees the real
  // token.
  second = center.addObserver("e", nullptr, std::nullopt, [&](const Notification&) { ++secondCalls; });
  center.post("e");
  center.post("e");
  EXPECT_EQ(firstCalls, 2);
  EXPECT_EQ(secondCalls, 0);
}

TEST(NotificationCenter, HandlerMayRemoveItselfAddObserversAndPost) {
  NotificationCenter center;
  ObserverToken self;
  int selfCalls = 0, nestedCalls = 0;
  // self is captured by reference and assigned before the first post, so the handler can remove
  // itself. It then registers a new observer and posts to it from inside the dispatch.
  self = center.addObserver("e", nullptr, std::nullopt, [&](const Notification&) {
    ++selfCalls;
    center.removeObserver(self);
    center.addObserver("nested", nullptr, std::nullopt, [&](const Notification&) { ++nestedCalls; });
    center.post("nested");
  });
  center.post("e");
  center.post("e");
  // The second post finds no observer for "e", and the nested observer hears only the one post
  // made to it.
  EXPECT_EQ(selfCalls, 1);
  EXPECT_EQ(nestedCalls, 1);
}

TEST(NotificationCenter, QueuedDeliveryOfARemovedObserverIsDropped) {
  ScopedMainQueue queue;
  NotificationCenter center;
  int calls = 0;
  auto token = center.addObserver("e", nullptr, DeliveryQueue::main(), [&](const Notification&) {
    EXPECT_TRUE(onMainQueue());
    ++calls;
  });
  center.post("e");
  EXPECT_EQ(calls, 0);  // not inside the post
  queue.drain();
  EXPECT_EQ(calls, 1);
  // This delivery is already queued when the observer is removed. The drain must drop it rather
  // than run it.
  center.post("e");
  center.removeObserver(token);
  center.removeObserver(token);  // twice is harmless
  queue.drain();
  EXPECT_EQ(calls, 1);
}

// Two ints of equal value are still two objects; only posts from a itself reach the observer
// registered for a.
TEST(NotificationCenter, SenderIsMatchedByIdentity) {
  NotificationCenter center;
  auto a = std::make_shared<int>(1);
  auto b = std::make_shared<int>(1);
  int forA = 0, forAll = 0;
  center.addObserver("e", a, std::nullopt, [&](const Notification&) { ++forA; });
  center.addObserver("e", nullptr, std::nullopt, [&](const Notification&) { ++forAll; });
  center.post("e", a);
  center.post("e", b);
  center.post("e");
  EXPECT_EQ(forA, 1);
  EXPECT_EQ(forAll, 3);
  // Same address, another object (another owner): not the registered sender.
  Sender impostor(std::make_shared<char>('x'), static_cast<const void*>(a.get()));
  center.post("e", impostor);
  EXPECT_EQ(forA, 1);
}

// Once the registered sender is gone, neither a post from another sender nor one with no sender
// reaches the observer.
TEST(NotificationCenter, ObserverOfADeadSenderReceivesNothingMore) {
  NotificationCenter center;
  auto sender = std::make_shared<int>(1);
  int calls = 0;
  center.addObserver("e", sender, std::nullopt, [&](const Notification&) { ++calls; });
  sender.reset();
  center.post("e", std::make_shared<int>(2));
  center.post("e");
  EXPECT_EQ(calls, 0);
}

// Executor delivery goes to the given RunLoop. Draining the main queue runs nothing for it; only
// loop->runPending() does.
TEST(NotificationCenter, ExecutorDeliveryRunsOnThatExecutor) {
  ScopedMainQueue queue;
  auto loop = std::make_shared<mobrix::platform::RunLoop>();
  NotificationCenter center;
  int calls = 0;
  center.addObserver("e", nullptr, DeliveryQueue::executor(loop), [&](const Notification&) {
    EXPECT_TRUE(loop->isCurrent());
    ++calls;
  });
  center.post("e");
  queue.drain();
  EXPECT_EQ(calls, 0);
  loop->runPending();
  EXPECT_EQ(calls, 1);
}

// Background deliveries are awaited by polling the atomic count; onMain records any delivery that
// ran on the main queue.
TEST(NotificationCenter, BackgroundDeliveryRunsOffTheMainQueue) {
  ScopedMainQueue queue;
  NotificationCenter center;
  std::atomic<int> calls{0};
  std::atomic<bool> onMain{false};
  center.addObserver("e", nullptr, DeliveryQueue::background(), [&](const Notification&) {
    if (onMainQueue()) onMain = true;
    ++calls;
  });
  center.post("e");
  center.post("e");
  EXPECT_TRUE(queue.runUntil([&] { return calls == 2; }));
  EXPECT_FALSE(onMain);
}

// Four threads each add a main-queue observer, post and remove it 200 times. The synchronous
// observer hears every post: 4 × 200 = 800.
TEST(NotificationCenter, ConcurrentPostsAddsAndRemovesAreSafe) {
  ScopedMainQueue queue;
  NotificationCenter center;
  std::atomic<int> stable{0};
  center.addObserver("e", nullptr, std::nullopt, [&](const Notification&) { ++stable; });
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 200; ++i) {
        auto token = center.addObserver("e", nullptr, DeliveryQueue::main(), [](const Notification&) {});
        center.post("e");
        center.removeObserver(token);
      }
    });
  for (auto& th : threads) th.join();
  queue.drain();
  EXPECT_EQ(stable, 800);
}

}  // namespace
