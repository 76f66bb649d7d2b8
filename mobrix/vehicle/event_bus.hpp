// EventBus: the named-event channel between Mobrix and the host application, over the default
// notification centre. Events are named by a string; a sender and user info may ride along.
//
// The framework posts its connect requests and its PIN request with postToMainThread (no sender,
// no user info) and hears the host's connection-state events through onMainThread:
//
//   framework -> host: "bt_event_request_connect_tbit", "bt_event_request_connect_iconcox",
//                      "bt_event_request_connect_to_device", "network_event_enter_pin_to_connect"
//   host -> framework: "pnp_bt_event_state_connecting", "pnp_bt_event_state_connected",
//                      "pnp_bt_event_state_disconnected"
//
// Ownership. Every registration belongs to an EventBus::Owner, an identity object that the
// registering party keeps (typically a member). unregister(owner) / unregister(owner, name) drop
// its registrations; so does the owner's destructor, so a handler that captured its owning
// object is never called after that object is gone, and a new object can never inherit a dead
// one's registrations (owners are never reused, unlike addresses). For scoped registrations,
// wrap the returned token in an EventBus::Subscription, which unregisters it when destroyed.
//
// Handlers run outside every lock of the bus and of the notification centre, so a handler may
// post, register or unregister.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "mobrix/platform/notification_center.hpp"

namespace mobrix {

class EventBus {
 public:
  using Sender = platform::Sender;
  using UserInfo = platform::UserInfo;
  using Notification = platform::Notification;
  using ObserverToken = platform::ObserverToken;
  using DeliveryQueue = platform::DeliveryQueue;
  using Handler = std::function<void(const Notification&)>;

  // The identity under which registrations are kept. Not copyable or movable: its identity is
  // what the registrations belong to. Destroying it drops all its registrations; destroy it on
  // the thread that runs its handlers (the main queue for onMainThread) so no call can be in
  // flight at that moment.
  class Owner {
   public:
    Owner();
    ~Owner();
    Owner(const Owner&) = delete;
    Owner& operator=(const Owner&) = delete;
    std::uint64_t id() const { return id_; }

   private:
    std::uint64_t id_;
  };

  // Holds one registration and drops it (from its owner too) when destroyed. Move-only.
  class [[nodiscard]] Subscription {
   public:
    Subscription() = default;
    explicit Subscription(ObserverToken token) : token_(token) {}
    ~Subscription() { reset(); }
    Subscription(Subscription&& other) noexcept : token_(std::exchange(other.token_, ObserverToken())) {}
    Subscription& operator=(Subscription&& other) noexcept {
      if (this != &other) {
        reset();
        token_ = std::exchange(other.token_, ObserverToken());
      }
      return *this;
    }
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;

    const ObserverToken& token() const { return token_; }
    // Unregisters now (nothing when already done).
    void reset();
    // Leaves the registration to its owner and forgets it.
    ObserverToken release() { return std::exchange(token_, ObserverToken()); }

   private:
    ObserverToken token_;
  };

  EventBus() = delete;

  // Posts on the calling thread: observers registered without a queue run inside the call, the
  // others on their queue. A null sender posts without sender.
  static void post(const std::string& name, Sender sender);
  static void post(const std::string& name, Sender sender, std::optional<UserInfo> userInfo);
  // Hands the post to the main queue and returns at once, also on the main thread (the post then
  // happens after the current main-queue task). Posts keep the order of the calls.
  static void postToMainThread(const std::string& name, Sender sender);
  static void postToMainThread(const std::string& name, Sender sender, std::optional<UserInfo> userInfo);

  // Registers handler for `name` under `target`. With a sender, only that sender's posts arrive;
  // without, every post of the name. Without a queue the handler runs on the posting thread.
  // Registering twice registers twice. The token may be ignored: the registration lives until
  // its owner unregisters it or is destroyed.
  static ObserverToken on(Owner& target, const std::string& name, Sender sender, std::optional<DeliveryQueue> queue,
                          Handler handler);
  // on() delivering on the main queue.
  static ObserverToken onMainThread(Owner& target, const std::string& name, Sender sender, Handler handler);
  // on() delivering on the platform's background thread.
  static ObserverToken onBackgroundThread(Owner& target, const std::string& name, Sender sender, Handler handler);

  // Drops every registration of target (nothing when it has none).
  static void unregister(Owner& target);
  // Drops target's registrations of `name` (exact match); the others stay.
  static void unregister(Owner& target, const std::string& name);

 private:
  static void unregisterToken(const ObserverToken& token);
  static void unregisterOwner(std::uint64_t ownerId);
};

}  // namespace mobrix
