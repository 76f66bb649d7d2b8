#include "mobrix/platform/notification_center.hpp"

#include <atomic>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

namespace mobrix::platform {

namespace {

// The background thread: a run loop of its own, started on first use and kept for the life of
// the process (leaky, like every shared object here).
Executor& backgroundLoop() {
  static RunLoop* loop = [] {
    auto* l = new RunLoop;
    std::thread([l] { l->run(); }).detach();
    return l;
  }();
  return *loop;
}

}  // namespace

DeliveryQueue DeliveryQueue::main() { return DeliveryQueue(Kind::main, nullptr); }
DeliveryQueue DeliveryQueue::background() { return DeliveryQueue(Kind::background, nullptr); }
DeliveryQueue DeliveryQueue::executor(std::shared_ptr<Executor> executor) {
  if (!executor) return main();
  return DeliveryQueue(Kind::executor, std::move(executor));
}

void DeliveryQueue::dispatch(Task task) const {
  switch (kind_) {
    case Kind::main:
      MainQueue::post(std::move(task));
      break;
    case Kind::background:
      backgroundLoop().post(std::move(task));
      break;
    case Kind::executor:
      executor_->post(std::move(task));
      break;
  }
}

struct NotificationCenter::State {
  struct Registration {
    std::uint64_t id = 0;
    std::string name;
    bool hasSender = false;
    const void* senderAddress = nullptr;
    std::weak_ptr<const void> sender;
    std::optional<DeliveryQueue> queue;
    Handler handler;
    std::atomic<bool> removed{false};

    bool matches(const Sender& postSender) const {
      if (!hasSender) return true;
      if (!postSender || postSender.get() != senderAddress) return false;
      // Same address and same owner: the very object (an address reused by a new object after
      // the registered sender died has another control block).
      return !sender.owner_before(postSender) && !postSender.owner_before(sender);
    }
  };

  std::mutex mutex;
  std::uint64_t nextId = 1;
  std::unordered_map<std::string, std::vector<std::shared_ptr<Registration>>> byName;
  std::unordered_map<std::uint64_t, std::string> names;  // registration id -> its name
};

NotificationCenter& NotificationCenter::defaultCenter() {
  static auto* center = new NotificationCenter;  // leaky: deliveries may still be queued at exit
  return *center;
}

NotificationCenter::NotificationCenter() : state_(std::make_unique<State>()) {}
NotificationCenter::~NotificationCenter() = default;

ObserverToken NotificationCenter::addObserver(const std::string& name, Sender sender,
                                              std::optional<DeliveryQueue> queue, Handler handler) {
  auto reg = std::make_shared<State::Registration>();
  reg->name = name;
  if (sender) {
    reg->hasSender = true;
    reg->senderAddress = sender.get();
    reg->sender = sender;
  }
  reg->queue = std::move(queue);
  reg->handler = std::move(handler);
  std::lock_guard lock(state_->mutex);
  reg->id = state_->nextId++;
  state_->names.emplace(reg->id, name);
  state_->byName[name].push_back(reg);
  return ObserverToken(reg->id);
}

void NotificationCenter::removeObserver(const ObserverToken& token) {
  if (!token.isValid()) return;
  std::shared_ptr<State::Registration> removed;
  {
    std::lock_guard lock(state_->mutex);
    auto nameIt = state_->names.find(token.id());
    if (nameIt == state_->names.end()) return;
    auto listIt = state_->byName.find(nameIt->second);
    if (listIt != state_->byName.end()) {
      auto& list = listIt->second;
      for (auto it = list.begin(); it != list.end(); ++it) {
        if ((*it)->id == token.id()) {
          removed = *it;
          removed->removed.store(true);
          list.erase(it);
          break;
        }
      }
      if (list.empty()) state_->byName.erase(listIt);
    }
    state_->names.erase(nameIt);
  }
  // The handler (and whatever it captured) is released here, outside the lock, unless a
  // dispatch in flight still holds the registration.
}

void NotificationCenter::post(const std::string& name, Sender sender, std::optional<UserInfo> userInfo) {
  std::vector<std::shared_ptr<State::Registration>> targets;
  {
    std::lock_guard lock(state_->mutex);
    auto it = state_->byName.find(name);
    if (it == state_->byName.end()) return;
    for (auto& reg : it->second)
      if (reg->matches(sender)) targets.push_back(reg);
  }
  if (targets.empty()) return;
  auto notification = std::make_shared<const Notification>(Notification{name, std::move(sender), std::move(userInfo)});
  for (auto& reg : targets) {
    if (reg->queue) {
      reg->queue->dispatch([reg, notification] {
        if (!reg->removed.load() && reg->handler) reg->handler(*notification);
      });
    } else if (!reg->removed.load() && reg->handler) {
      reg->handler(*notification);
    }
  }
}

}  // namespace mobrix::platform
