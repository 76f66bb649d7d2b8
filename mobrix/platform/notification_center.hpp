// Notification centre: named events with an optional sender and user info, delivered to every
// matching observer either synchronously on the posting thread or through an executor.
//
// Thread-safe: any thread may post, add or remove. Handlers never run under a lock of the centre,
// so a handler may itself post, add or remove observers. Once removeObserver returns, the
// observer's handler is not started again, not even by a post already being dispatched or by a
// delivery already queued on an executor; only a call that another thread was starting at that
// very moment may still run (remove observers on the thread that delivers to them to rule that
// out).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "mobrix/platform/main_queue.hpp"

namespace mobrix::platform {

// The sender of a notification. Senders are matched by identity: an observer registered with a
// sender receives only posts that pass that very object. The centre holds an observer's sender
// weakly; an observer whose sender has gone away receives nothing more. Any value can be a
// sender once boxed: std::make_shared<std::any>(value).
using Sender = std::shared_ptr<const void>;

// User info: a JSON object (string keys, any JSON values).
using UserInfo = nlohmann::json::object_t;

struct Notification {
  std::string name;
  Sender object;                    // the sender; null when the post named none
  std::optional<UserInfo> userInfo; // absent when the post carried none
};

// Where an observer's handler runs.
class DeliveryQueue {
 public:
  // The main queue as it is at delivery time (MainQueue::shared()).
  static DeliveryQueue main();
  // A serial background thread of the platform layer, started on first use.
  static DeliveryQueue background();
  // The given executor (kept alive by the registration).
  static DeliveryQueue executor(std::shared_ptr<Executor> executor);

  void dispatch(Task task) const;

 private:
  enum class Kind { main, background, executor };
  DeliveryQueue(Kind kind, std::shared_ptr<Executor> executor) : kind_(kind), executor_(std::move(executor)) {}
  Kind kind_;
  std::shared_ptr<Executor> executor_;
};

// Names one registration; copyable. A default-constructed token names none.
class ObserverToken {
 public:
  ObserverToken() = default;
  bool isValid() const { return id_ != 0; }
  std::uint64_t id() const { return id_; }
  friend bool operator==(const ObserverToken&, const ObserverToken&) = default;

 private:
  friend class NotificationCenter;
  explicit ObserverToken(std::uint64_t id) : id_(id) {}
  std::uint64_t id_ = 0;
};

class NotificationCenter {
 public:
  using Handler = std::function<void(const Notification&)>;

  // The process-wide centre.
  static NotificationCenter& defaultCenter();

  NotificationCenter();
  ~NotificationCenter();
  NotificationCenter(const NotificationCenter&) = delete;
  NotificationCenter& operator=(const NotificationCenter&) = delete;

  // Observes the event `name` (exact, byte-wise match). With a sender, only that sender's posts
  // are delivered; without one, posts of every sender and posts without a sender. Without a queue
  // the handler runs on the posting thread inside post(). Observers of one name are called in
  // the order they were added.
  ObserverToken addObserver(const std::string& name, Sender sender, std::optional<DeliveryQueue> queue,
                            Handler handler);
  // Removes the observer; unknown or already removed tokens are ignored.
  void removeObserver(const ObserverToken& token);

  void post(const std::string& name, Sender sender = nullptr, std::optional<UserInfo> userInfo = std::nullopt);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace mobrix::platform
