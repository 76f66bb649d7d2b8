/*
 * Records every EventBus registration under its owner's id in one process-wide map guarded by a
 * mutex, on top of the default notification centre. Registering adds the observer to the centre
 * first and then records its token. Unregistering does the reverse: it collects and erases the
 * tokens while holding the lock, and removes them from the centre only after releasing it. Owner
 * destructors and Subscription resets both end up in these unregister paths, so a handler's
 * captures can be destroyed without re-entering a held lock.
 */
#include "mobrix/vehicle/event_bus.hpp"

#include <atomic>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "mobrix/platform/main_queue.hpp"

namespace mobrix {

namespace {

struct NamedObserver {
  platform::ObserverToken observer;
  std::string name;
};

// Which registrations each owner holds, in registration order. Observers are removed from the
// centre after the lock is released: dropping a handler may destroy what it captured, and that
// may be an Owner or a Subscription that comes back to the bus.
struct Bus {
  std::mutex mutex;
  std::unordered_map<std::uint64_t, std::vector<NamedObserver>> cache;
};

Bus& bus() {
  static auto* instance = new Bus;  // leaky: owners may unregister until the process ends
  return *instance;
}

platform::NotificationCenter& center() { return platform::NotificationCenter::defaultCenter(); }

// Ids start at 1 and only grow. The first Owner gets 1 and the next gets 2, so a dead owner's id
// is never handed out again.
std::atomic<std::uint64_t> nextOwnerId{1};

// In registration order.
void removeAll(const std::vector<platform::ObserverToken>& tokens) {
  for (const auto& token : tokens) center().removeObserver(token);
}

}  // namespace

EventBus::Owner::Owner() : id_(nextOwnerId.fetch_add(1)) {}

EventBus::Owner::~Owner() { EventBus::unregisterOwner(id_); }

void EventBus::Subscription::reset() {
  // Tokens of default-constructed, moved-from or released subscriptions are invalid, so reset does
  // nothing for them. Clearing the token before unregistering makes a second reset a no-op.
  if (!token_.isValid()) return;
  EventBus::unregisterToken(std::exchange(token_, ObserverToken()));
}

void EventBus::post(const std::string& name, Sender sender) { center().post(name, std::move(sender)); }

void EventBus::post(const std::string& name, Sender sender, std::optional<UserInfo> userInfo) {
  center().post(name, std::move(sender), std::move(userInfo));
}

void EventBus::postToMainThread(const std::string& name, Sender sender) {
  // The name is copied into the task because the caller's string may be gone by the time the main
  // queue runs it.
  platform::MainQueue::post([name, sender = std::move(sender)]() mutable { post(name, std::move(sender)); });
}

void EventBus::postToMainThread(const std::string& name, Sender sender, std::optional<UserInfo> userInfo) {
  platform::MainQueue::post([name, sender = std::move(sender), userInfo = std::move(userInfo)]() mutable {
    post(name, std::move(sender), std::move(userInfo));
  });
}

EventBus::ObserverToken EventBus::on(Owner& target, const std::string& name, Sender sender,
                                     std::optional<DeliveryQueue> queue, Handler handler) {
  // Added to the centre before the bus lock is taken. Registering twice yields two tokens and two
  // records.
  auto token = center().addObserver(name, std::move(sender), std::move(queue), std::move(handler));
  auto& b = bus();
  std::lock_guard lock(b.mutex);
  // operator[] creates the owner's list on its first registration.
  b.cache[target.id()].push_back(NamedObserver{token, name});
  return token;
}

EventBus::ObserverToken EventBus::onMainThread(Owner& target, const std::string& name, Sender sender,
                                               Handler handler) {
  return on(target, name, std::move(sender), DeliveryQueue::main(), std::move(handler));
}

EventBus::ObserverToken EventBus::onBackgroundThread(Owner& target, const std::string& name, Sender sender,
                                                     Handler handler) {
  return on(target, name, std::move(sender), DeliveryQueue::background(), std::move(handler));
}

void EventBus::unregister(Owner& target) { unregisterOwner(target.id()); }

void EventBus::unregister(Owner& target, const std::string& name) {
  std::vector<platform::ObserverToken> removed;
  {
    auto& b = bus();
    std::lock_guard lock(b.mutex);
    auto it = b.cache.find(target.id());
    if (it == b.cache.end()) return;
    // Rebuilding the list keeps the other registrations in their order. An owner left with none
    // keeps an empty entry.
    std::vector<NamedObserver> kept;
    for (auto& record : it->second) {
      if (record.name == name) {
        removed.push_back(record.observer);
      } else {
        kept.push_back(std::move(record));
      }
    }
    it->second = std::move(kept);
  }
  // Removal happens after the lock is released, for the reason given on Bus.
  removeAll(removed);
}

void EventBus::unregisterOwner(std::uint64_t ownerId) {
  std::vector<platform::ObserverToken> removed;
  {
    auto& b = bus();
    std::lock_guard lock(b.mutex);
    auto it = b.cache.find(ownerId);
    if (it == b.cache.end()) return;
    for (const auto& record : it->second) removed.push_back(record.observer);
    b.cache.erase(it);
  }
  removeAll(removed);
}

void EventBus::unregisterToken(const ObserverToken& token) {
  {
    auto& b = bus();
    std::lock_guard lock(b.mutex);
    bool found = false;
    // Searches every owner and stops at the first matching record.
    for (auto& [owner, observers] : b.cache) {
      for (auto it = observers.begin(); it != observers.end(); ++it) {
        if (it->observer == token) {
          observers.erase(it);
          found = true;
          break;
        }
      }
      if (found) break;
    }
  }
  // Runs even when no owner listed the token, for example after its owner already unregistered it.
  center().removeObserver(token);
}

}  // namespace mobrix
