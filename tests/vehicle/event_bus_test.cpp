/*
 * Tests a process-wide event bus where handlers are registered per owner and event name, with an
 * optional sender filter. A handler runs inside the post call, later on the main queue, or on a
 * background thread. Each test installs a ScopedMainQueue and drives main-queue deliveries with
 * drain or runUntil. The tests pin down delivery order, unregistering by name or owner, scoped
 * Subscription tokens, and dropping deliveries that are still queued. They also check what happens
 * when an owner dies or its handlers change the bus during dispatch, filtering by sender object,
 * and registering and posting from several threads at once.
 */
#include "mobrix/vehicle/event_bus.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/main_queue_support.hpp"

using mobrix::EventBus;
using mobrix::testsupport::onMainQueue;
using mobrix::testsupport::ScopedMainQueue;

namespace {

// Event names are unique per test: the bus and the notification centre are process-wide.
std::string unique(const std::string& base) {
  // For example "e" in SenderFiltersRegistrations becomes "e-SenderFiltersRegistrations".
  return base + "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
}

TEST(EventBus, PostToMainThreadIsDeliveredLaterOnTheMainQueueInCallOrder) {
  ScopedMainQueue queue(true);
  EventBus::Owner host;
  const auto tbit = unique("bt_event_request_connect_tbit");
  const auto pin = unique("network_event_enter_pin_to_connect");
  std::vector<std::string> seen;
  auto record = [&](const EventBus::Notification& n) {
    EXPECT_TRUE(onMainQueue());
    EXPECT_FALSE(n.object);
    EXPECT_FALSE(n.userInfo.has_value());
    seen.push_back(n.name);
  };
  // record checks that delivery happens on the main queue and carries neither a sender object nor
  // user info.
  EventBus::onMainThread(host, tbit, nullptr, record);
  EventBus::onMainThread(host, pin, nullptr, record);

  // Posted pin before tbit, the reverse of the registration order, so the expected order follows
  // the posts.
  EventBus::postToMainThread(pin, nullptr);
  EventBus::postToMainThread(tbit, nullptr);
  EXPECT_TRUE(seen.empty());  // returned before any handler ran, although on the main thread
  queue.drain();
  EXPECT_EQ(seen, (std::vector<std::string>{pin, tbit}));
  // Unregistering keeps the handlers, which capture locals of this test, from being reached by
  // later posts.
  EventBus::unregister(host);
}

TEST(EventBus, PostRunsQueuelessHandlersInsideTheCallAndMainThreadOnesLater) {
  ScopedMainQueue queue(true);
  EventBus::Owner owner;
  const auto name = unique("pnp_bt_event_state_connected");
  int direct = 0, onMain = 0;
  // A nullopt queue means the handler runs inside post on the posting thread.
  EventBus::on(owner, name, nullptr, std::nullopt, [&](const EventBus::Notification&) { ++direct; });
  EventBus::onMainThread(owner, name, nullptr, [&](const EventBus::Notification&) {
    EXPECT_TRUE(onMainQueue());
    ++onMain;
  });
  // The direct handler must have run on this thread by join, while the main-thread handler is only
  // queued until drain.
  std::thread poster([&] { EventBus::post(name, nullptr, EventBus::UserInfo{{"state", 2}}); });
  poster.join();
  EXPECT_EQ(direct, 1);  // ran on the posting thread
  EXPECT_EQ(onMain, 0);
  queue.drain();
  EXPECT_EQ(onMain, 1);
  // Posting a name nobody registered must neither throw nor deliver anything.
  EventBus::post(unique("nobody"), nullptr);  // nothing registered: nothing happens
}

TEST(EventBus, UnregisterByNameAndByOwner) {
  ScopedMainQueue queue(true);
  EventBus::Owner a, b, never;
  const auto x = unique("x"), y = unique("y");
  int ax = 0, ay = 0, bx = 0;
  EventBus::on(a, x, nullptr, std::nullopt, [&](const EventBus::Notification&) { ++ax; });
  // Registering the same name twice keeps both registrations, so one post counts two.
  EventBus::on(a, x, nullptr, std::nullopt, [&](const EventBus::Notification&) { ++ax; });  // twice
  EventBus::on(a, y, nullptr, std::nullopt, [&](const EventBus::Notification&) { ++ay; });
  EventBus::on(b, x, nullptr, std::nullopt, [&](const EventBus::Notification&) { ++bx; });

  EventBus::post(x, nullptr);
  EXPECT_EQ(ax, 2);  // one post, two registrations
  // Unregistering a name never registered, or an owner with nothing registered, changes nothing:
  // the next post still takes ax from 2 to 4.
  EventBus::unregister(a, unique("never-registered"));
  EventBus::unregister(never);
  EventBus::unregister(never, x);
  EventBus::post(x, nullptr);
  EXPECT_EQ(ax, 4);

  // Removes both of a's registrations of x at once, while a's y and b's x stay; bx reaches 3 over
  // the three posts of x so far.
  EventBus::unregister(a, x);  // both registrations of x
  EventBus::post(x, nullptr);
  EventBus::post(y, nullptr);
  EXPECT_EQ(ax, 4);
  EXPECT_EQ(ay, 1);
  EXPECT_EQ(bx, 3);

  // Removes everything a still has; b's x registration keeps counting.
  EventBus::unregister(a);
  EventBus::post(x, nullptr);
  EventBus::post(y, nullptr);
  EXPECT_EQ(ay, 1);
  EXPECT_EQ(bx, 4);  // other owners keep working
}

TEST(EventBus, SubscriptionUnregistersWhenDestroyedAndReleaseHandsBackToTheOwner) {
  ScopedMainQueue queue(true);
  EventBus::Owner owner;
  const auto name = unique("e");
  int scoped = 0, released = 0;
  {
    EventBus::Subscription sub(EventBus::on(owner, name, nullptr, std::nullopt,
                                            [&](const EventBus::Notification&) { ++scoped; }));
    // After the move only `moved` holds the registration: the post inside counts once and, once
    // the scope ends, later posts count nothing.
    EventBus::Subscription moved = std::move(sub);
    EventBus::post(name, nullptr);
    EXPECT_EQ(scoped, 1);
  }
  EventBus::post(name, nullptr);
  EXPECT_EQ(scoped, 1);

  EventBus::ObserverToken kept;
  {
    EventBus::Subscription sub(EventBus::on(owner, name, nullptr, std::nullopt,
                                            [&](const EventBus::Notification&) { ++released; }));
    // release hands the token back, so the registration outlives sub and stays with owner until
    // unregister(owner, name).
    kept = sub.release();
  }
  EventBus::post(name, nullptr);
  EXPECT_EQ(released, 1);
  EXPECT_TRUE(kept.isValid());
  EventBus::unregister(owner, name);
  EventBus::post(name, nullptr);
  EXPECT_EQ(released, 1);
}

TEST(EventBus, PendingMainQueueDeliveryIsDroppedAfterUnregister) {
  ScopedMainQueue queue(true);
  EventBus::Owner owner;
  const auto name = unique("e");
  int calls = 0;
  EventBus::onMainThread(owner, name, nullptr, [&](const EventBus::Notification&) { ++calls; });
  // Queued, not yet run; unregistering before the drain must drop that queued delivery, leaving
  // calls at 0.
  EventBus::post(name, nullptr);  // queued for the main queue
  EventBus::unregister(owner);
  queue.drain();
  EXPECT_EQ(calls, 0);
}

TEST(EventBus, ADeadOwnersRegistrationsAreGoneAndNotInheritedByItsSuccessor) {
  ScopedMainQueue queue(true);
  const auto name = unique("e");
  struct Listener {
    EventBus::Owner owner;
    int calls = 0;
  };
  std::optional<Listener> slot;
  slot.emplace();
  // Kept to read the first listener's counter, since slot->calls later names the successor's.
  int* firstCalls = &slot->calls;
  EventBus::on(slot->owner, name, nullptr, std::nullopt, [&slot](const EventBus::Notification&) { ++slot->calls; });
  EventBus::post(name, nullptr);
  EXPECT_EQ(*firstCalls, 1);
  const auto deadId = slot->owner.id();
  // The handler captures slot by reference, so if it ran again it would count into the successor.
  slot.reset();  // its handler would now touch a dead object: it must never run again

  slot.emplace();  // the very same address
  // The new owner at the same address must get a fresh id and must not hear the dead owner's
  // handler: slot->calls stays 0.
  EXPECT_NE(slot->owner.id(), deadId);
  int successor = 0;
  EventBus::on(slot->owner, name, nullptr, std::nullopt, [&](const EventBus::Notification&) { ++successor; });
  EventBus::post(name, nullptr);
  EXPECT_EQ(slot->calls, 0);
  EXPECT_EQ(successor, 1);
  EventBus::unregister(slot->owner);
  EventBus::post(name, nullptr);
  EXPECT_EQ(successor, 1);
}

TEST(EventBus, HandlersMayUnregisterAndRegisterWhileBeingDispatched) {
  ScopedMainQueue queue(true);
  EventBus::Owner first, second, late;
  const auto name = unique("e");
  int firstCalls = 0, secondCalls = 0, lateCalls = 0;
  // During one dispatch the handler removes second and itself and adds late. second must not run
  // in this same dispatch, and late only runs from the next post.
  EventBus::on(first, name, nullptr, std::nullopt, [&](const EventBus::Notification&) {
    ++firstCalls;
    EventBus::unregister(second);  // second must not run, even within this dispatch
    EventBus::unregister(first);
    EventBus::on(late, name, nullptr, std::nullopt, [&](const EventBus::Notification&) { ++lateCalls; });
  });
  EventBus::on(second, name, nullptr, std::nullopt, [&](const EventBus::Notification&) { ++secondCalls; });
  EventBus::post(name, nullptr);
  EXPECT_EQ(firstCalls, 1);
  EXPECT_EQ(secondCalls, 0);
  EXPECT_EQ(lateCalls, 0);
  // The second post skips first, which removed itself, and reaches late once.
  EventBus::post(name, nullptr);
  EXPECT_EQ(firstCalls, 1);
  EXPECT_EQ(lateCalls, 1);
  EventBus::unregister(late);
}

TEST(EventBus, DroppingAHandlerThatOwnsItsOwnerDoesNotDeadlock) {
  ScopedMainQueue queue(true);
  const auto name = unique("e");
  struct Listener {
    EventBus::Owner owner;
  };
  auto listener = std::make_shared<Listener>();
  const std::weak_ptr<Listener> watch = listener;
  // The reference stays usable after listener.reset only because the handler keeps the listener
  // alive; unregister then destroys the owner inside its own call.
  EventBus::Owner& owner = listener->owner;
  int heard = 0;
  EventBus::on(owner, name, nullptr, std::nullopt,
               [keep = listener, &heard](const EventBus::Notification&) { ++heard; });
  listener.reset();
  ASSERT_FALSE(watch.expired()) << "the handler alone keeps the listener";

  // Dropping the handler releases the last reference: ~Owner runs inside unregister and comes
  // back to the bus, which must not hold its lock then.
  EventBus::unregister(owner);
  EXPECT_TRUE(watch.expired()) << "the handler was dropped, and the listener with it";
  EventBus::post(name, nullptr);
  EXPECT_EQ(heard, 0);

  // The bus took no harm: a new owner registers and hears the event.
  EventBus::Owner next;
  int nextHeard = 0;
  EventBus::on(next, name, nullptr, std::nullopt, [&](const EventBus::Notification&) { ++nextHeard; });
  EventBus::post(name, nullptr);
  EXPECT_EQ(nextHeard, 1);
  EXPECT_EQ(heard, 0);
}

TEST(EventBus, SenderFiltersRegistrations) {
  ScopedMainQueue queue(true);
  EventBus::Owner owner;
  const auto name = unique("e");
  // Two distinct objects with equal contents: filtering is by the object pointer, so posting
  // `other` does not reach the box-filtered handler.
  auto box = std::make_shared<int>(1);
  auto other = std::make_shared<int>(1);
  int fromBox = 0, fromAny = 0;
  EventBus::on(owner, name, box, std::nullopt, [&](const EventBus::Notification& n) {
    EXPECT_EQ(n.object, box);
    ++fromBox;
  });
  EventBus::on(owner, name, nullptr, std::nullopt, [&](const EventBus::Notification&) { ++fromAny; });
  EventBus::post(name, box);
  EventBus::post(name, other);
  EventBus::post(name, nullptr);
  EventBus::postToMainThread(name, box, EventBus::UserInfo{{"k", "v"}});
  queue.drain();
  // fromBox counts the direct and the queued post from box, 2; fromAny counts all four posts.
  EXPECT_EQ(fromBox, 2);
  EXPECT_EQ(fromAny, 4);
  EventBus::unregister(owner);
}

TEST(EventBus, BackgroundHandlersRunOffTheMainQueue) {
  ScopedMainQueue queue;
  EventBus::Owner owner;
  const auto name = unique("e");
  std::atomic<int> calls{0};
  std::atomic<bool> onMain{false};
  // Background handlers must never run on the main queue; runUntil pumps until the handler has
  // counted once.
  EventBus::onBackgroundThread(owner, name, nullptr, [&](const EventBus::Notification&) {
    if (onMainQueue()) onMain = true;
    ++calls;
  });
  EventBus::post(name, nullptr);
  EXPECT_TRUE(queue.runUntil([&] { return calls == 1; }));
  EXPECT_FALSE(onMain);
  EventBus::unregister(owner);
}

TEST(EventBus, ConcurrentRegistrationsAndPostsFromSeveralThreads) {
  ScopedMainQueue queue;
  constexpr int kThreads = 4;
  constexpr int kPosts = 50;
  const auto shared = unique("shared");
  std::vector<std::unique_ptr<EventBus::Owner>> owners;
  for (int t = 0; t < kThreads; ++t) owners.push_back(std::make_unique<EventBus::Owner>());
  std::atomic<int> own{0}, everyone{0}, offMain{0};
  // The barrier makes every thread's shared registration exist before any thread posts, so each
  // shared post reaches all four owners.
  std::barrier allRegistered(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      const auto mine = shared + "-" + std::to_string(t);
      auto count = [&](std::atomic<int>& n) {
        return [&](const EventBus::Notification&) {
          if (!onMainQueue()) ++offMain;
          ++n;
        };
      };
      EventBus::onMainThread(*owners[t], mine, nullptr, count(own));
      EventBus::onMainThread(*owners[t], shared, nullptr, count(everyone));
      allRegistered.arrive_and_wait();
      for (int i = 0; i < kPosts; ++i) EventBus::postToMainThread(mine, nullptr);
      EventBus::postToMainThread(shared, nullptr);
    });
  for (auto& th : threads) th.join();
  // own expects 4 × 50 = 200 deliveries and everyone 4 shared posts × 4 owners = 16.
  EXPECT_TRUE(queue.runUntil([&] { return own == kThreads * kPosts && everyone == kThreads * kThreads; }));
  EXPECT_EQ(offMain, 0);
  // Destroying the owners removes their registrations, so the next shared post leaves everyone at
  // 16.
  owners.clear();  // on the main thread, after every delivery
  EventBus::postToMainThread(shared, nullptr);
  queue.drain();
  EXPECT_EQ(everyone, kThreads * kThreads);
}

}  // namespace
