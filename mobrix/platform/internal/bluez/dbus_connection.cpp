/*
 * Runs an sd-bus connection from the main queue, with a helper thread that only waits. Core holds
 * the bus, an eventfd that wakes the watcher, and mutex-guarded state that the watcher and the
 * main queue share. Each main-queue operation on the bus ends in rewatch, which publishes the
 * events and deadline sd-bus wants and wakes the watcher. When the descriptor is ready or the
 * deadline passes, the watcher disarms and posts one process task, which runs sd_bus_process up to
 * a budget and then rewatches or reposts itself. Reply and signal userdata hold only a weak
 * pointer to Core, and a broken bus fails every pending call before the closed handler runs.
 */
#include "mobrix/platform/internal/bluez/dbus_connection.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <systemd/sd-bus.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <utility>

#include "mobrix/platform/main_queue.hpp"

namespace mobrix::platform::bluez {

// The D-Bus error name becomes the Error's domain, the errno its code and the message its
// description, so the argument order differs from Error's constructor.
Error dbusError(const std::string& name, const std::string& message, int errnoValue) {
  return Error(name, errnoValue, message);
}

namespace {

// Messages handled per processing task before the rest waits behind other main-queue work.
constexpr int kProcessBudget = 64;

// Takes the negative errno that sd-bus functions return. sd_bus_error_set_errno maps its positive
// value to a D-Bus error name and message; for example, r = -ENOENT gives code ENOENT and the
// description "what: <message>", with "System.Error" used when no name comes back.
Error errnoError(int negativeErrno, const char* what) {
  sd_bus_error e{};  // SD_BUS_ERROR_NULL, whose compound literal is not C++
  sd_bus_error_set_errno(&e, -negativeErrno);
  Error out(e.name ? e.name : "System.Error", -negativeErrno,
            std::string(what) + ": " + (e.message ? e.message : "error"));
  sd_bus_error_free(&e);
  return out;
}

// Used for calls made after the close, for pending calls when the bus breaks, and for the closed
// handler.
Error connectionLost() {
  return dbusError(dbus_errors::kDisconnected, "The connection to the bus was lost.", ECONNRESET);
}

// sd-bus getters may return null; null becomes the empty string.
std::string text(const char* s) { return s ? std::string(s) : std::string(); }

// An error reply becomes an Error built from its name, message and errno, or EIO when no error
// object is attached. Otherwise every body argument is read into values, and an unreadable body is
// reported as InvalidSignature with EBADMSG.
Response<MethodReply> decodeReply(sd_bus_message* m) {
  if (sd_bus_message_is_method_error(m, nullptr)) {
    const sd_bus_error* e = sd_bus_message_get_error(m);
    return Response<MethodReply>::error(
        dbusError(text(e ? e->name : nullptr), text(e ? e->message : nullptr), e ? sd_bus_error_get_errno(e) : EIO));
  }
  MethodReply reply;
  reply.sender = text(sd_bus_message_get_sender(m));
  if (readArguments(m, reply.values) < 0)
    return Response<MethodReply>::error(
        dbusError(dbus_errors::kInvalidSignature, "The reply could not be read.", EBADMSG));
  return Response<MethodReply>::object(std::move(reply));
}

// This uses the same clock and unit (microseconds) as the absolute deadline that
// sd_bus_get_timeout reports, so the two can be compared directly.
std::uint64_t monotonicMicroseconds() {
  timespec ts{};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::uint64_t>(ts.tv_sec) * 1000000u + static_cast<std::uint64_t>(ts.tv_nsec) / 1000u;
}

// An empty value adds nothing, so that key matches anything. A quote or backslash cannot be placed
// inside the quoted value, so the whole rule is refused. For example, key "member" with value
// "InterfacesAdded" appends ",member='InterfacesAdded'".
bool appendRule(std::string& rule, const char* key, const std::string& value) {
  if (value.empty()) return true;
  if (value.find_first_of("'\\") != std::string::npos) return false;
  rule += ",";
  rule += key;
  rule += "='";
  rule += value;
  rule += "'";
  return true;
}

}  // namespace

struct DBusConnection::Core : std::enable_shared_from_this<Core> {
  // The userdata of one async call's slot. The handler is moved out on its first use, so it runs
  // at most once, and destroyCall deletes the struct when sd-bus releases the slot.
  struct PendingCall {
    std::weak_ptr<Core> core;
    ReplyHandler handler;
  };
  // The slot userdata holds the id, not the handler, so erasing the map entry in unsubscribe stops
  // delivery even while sd-bus still holds the slot.
  struct SubscriptionEntry {
    std::weak_ptr<Core> core;
    SubscriptionId id = 0;
  };
  // The handler is kept in a shared_ptr so that onSignal can keep it alive while it runs, even if
  // it unsubscribes itself.
  struct Subscription {
    sd_bus_slot* slot = nullptr;
    std::shared_ptr<SignalHandler> handler;
  };

  sd_bus* bus = nullptr;
  int busFd = -1;
  // An eventfd whose readability interrupts the watcher's poll.
  int wakeFd = -1;
  std::thread watcher;

  // Shared with the watcher.
  std::mutex mutex;
  // The poll events that sd_bus_get_events last asked for.
  short events = 0;
  std::uint64_t deadline = UINT64_MAX;  // CLOCK_MONOTONIC microseconds
  // The watcher may post a process task only while this is set. rewatch sets it and the watcher
  // clears it before posting, so at most one task is queued at a time.
  bool armed = false;
  // Set while a process task is queued, so that rewatch does not re-arm the watcher. The queued
  // task's own rewatch arms it instead.
  bool processPosted = false;
  bool stopping = false;

  // Main queue only.
  bool closed = false;
  // Calls still waiting for a reply, kept so that broken can fail them.
  std::set<PendingCall*> pending;
  std::map<SubscriptionId, Subscription> subscriptions;
  // Numbering starts at 1 so that 0 stays free as subscribe's failure answer.
  SubscriptionId nextSubscription = 1;
  std::function<void(const Error&)> closedHandler;

  // The watcher is joined first so the thread never reads freed state. Subscription slots are
  // released, and sd_bus_close_unref frees the bus.
  ~Core() {
    shutdown();
    for (auto& [id, sub] : subscriptions) sd_bus_slot_unref(sub.slot);
    subscriptions.clear();
    // Frees the floating call slots too; their destroy callbacks delete the pending calls.
    if (bus) sd_bus_close_unref(bus);
    if (wakeFd >= 0) ::close(wakeFd);
  }

  void start() {
    std::weak_ptr<Core> weak = weak_from_this();
    // The watcher uses this directly, but it checks the weak pointer before it posts, so it does
    // not post work for a Core that is going away.
    watcher = std::thread([this, weak] { watch(weak); });
    // Publishes the first events and arms the watcher.
    rewatch();
  }

  // Stops the watcher; nothing is dispatched afterwards.
  void shutdown() {
    // From here on, process, onReply, onSignal and rewatch all return without acting.
    closed = true;
    {
      std::lock_guard lock(mutex);
      stopping = true;
    }
    // The watcher may be blocked in poll with no timeout, so it must be woken before the join can
    // finish.
    wake();
    if (watcher.joinable()) watcher.join();
  }

  void wake() {
    if (wakeFd < 0) return;
    std::uint64_t one = 1;
    // Adds 1 to the eventfd counter, making it readable. The result is ignored, because a counter
    // that is already nonzero stays readable.
    [[maybe_unused]] auto n = ::write(wakeFd, &one, sizeof one);
  }

  void postProcess() {
    std::weak_ptr<Core> weak = weak_from_this();
    // The weak capture makes a task that is still queued after Core is destroyed do nothing.
    MainQueue::post([weak] {
      if (auto core = weak.lock()) core->process();
    });
  }

  // Watcher thread: waits for the bus descriptor, the call deadline or a new state.
  void watch(const std::weak_ptr<Core>& weak) {
    for (;;) {
      short want = 0;
      std::uint64_t due = UINT64_MAX;
      bool active = false;
      {
        std::lock_guard lock(mutex);
        if (stopping) return;
        active = armed;
        want = events;
        due = deadline;
      }
      // The eventfd is always polled. The bus descriptor is polled only while armed, which is why
      // the count below is 2 or 1.
      pollfd fds[2] = {{wakeFd, POLLIN, 0}, {busFd, want, 0}};
      int timeout = -1;
      if (active && due != UINT64_MAX) {
        auto now = monotonicMicroseconds();
        // Remaining microseconds are rounded up to milliseconds so poll does not return just
        // before the deadline and spin. For example, 1500 µs left gives 2 ms, a passed deadline
        // gives 0, and values above INT_MAX are clamped.
        auto left = due > now ? (due - now + 999) / 1000 : 0;
        timeout = left > static_cast<std::uint64_t>(INT_MAX) ? INT_MAX : static_cast<int>(left);
      }
      int n = ::poll(fds, active ? 2 : 1, timeout);
      if (n < 0 && errno == EINTR) continue;
      // A wake means rewatch or shutdown changed the state: the counter is drained and the state
      // is read again.
      if (fds[0].revents & POLLIN) {
        std::uint64_t value;
        [[maybe_unused]] auto r = ::read(wakeFd, &value, sizeof value);
        continue;
      }
      if (!active) continue;
      // With n == 0 the deadline has passed and the code goes on to post. A positive n with
      // nothing on the bus descriptor is not a bus event.
      if (n > 0 && fds[1].revents == 0) continue;
      std::lock_guard lock(mutex);
      if (stopping) return;
      // process or broken may have disarmed the watcher while the lock was released.
      if (!armed) continue;
      // The watcher disarms and marks a task as posted before posting, so a concurrent rewatch
      // cannot cause a second task.
      armed = false;
      processPosted = true;
      if (weak.expired()) return;
      postProcess();
    }
  }

  // Main queue: tells the watcher what the bus waits for now.
  void rewatch() {
    if (closed) return;
    int ev = sd_bus_get_events(bus);
    std::uint64_t due = UINT64_MAX;
    // If the getters fail, events 0 and deadline 0 give the watcher a zero timeout. It then posts
    // process at once, where sd_bus_process reports the failure to broken.
    if (ev < 0 || sd_bus_get_timeout(bus, &due) < 0) {
      // The bus is closing: let processing find out and report it.
      ev = 0;
      due = 0;
    }
    {
      std::lock_guard lock(mutex);
      events = static_cast<short>(ev);
      deadline = due;
      // If a task is already queued, armed is left alone; that task's closing rewatch sets it.
      if (!processPosted) armed = true;
    }
    wake();
  }

  void process() {
    {
      std::lock_guard lock(mutex);
      // This is cleared first so the rewatch at the end can arm the watcher again.
      processPosted = false;
    }
    if (closed) return;
    auto keep = shared_from_this();  // a handler may drop the last owner
    // Each sd_bus_process call handles at most one message. After kProcessBudget messages with
    // work still left, the task reposts itself instead of holding the main queue.
    for (int i = 0; i < kProcessBudget; ++i) {
      int r = sd_bus_process(bus, nullptr);
      // A handler may have destroyed the connection, which runs shutdown and sets closed.
      if (closed) return;
      if (r < 0) {
        broken(r);
        return;
      }
      // Nothing is left to do, so the watcher is told what the bus waits for next.
      if (r == 0) {
        rewatch();
        return;
      }
    }
    {
      std::lock_guard lock(mutex);
      // The repost is already queued, so the watcher must not post a duplicate.
      processPosted = true;
      armed = false;
    }
    postProcess();
  }

  void broken(int) {
    // Once closed is set, onReply ignores any late reply, so each pending handler hears only
    // connectionLost.
    closed = true;
    {
      std::lock_guard lock(mutex);
      armed = false;
    }
    // Calls sd-bus did not answer while closing hear the loss now.
    std::set<PendingCall*> left;
    // The set is swapped out so handlers that make new calls (which fail through call's closed
    // path) do not change the set being iterated.
    left.swap(pending);
    for (auto* p : left) {
      auto handler = std::move(p->handler);
      p->handler = nullptr;
      if (handler) handler(Response<MethodReply>::error(connectionLost()));
    }
    if (auto handler = std::move(closedHandler)) handler(connectionLost());
  }

  // Does nothing when Core is gone or closed, because broken has already answered the call.
  // Otherwise the handler is moved out, so it runs only once, and the call leaves pending before
  // the handler runs.
  static int onReply(sd_bus_message* m, void* userdata, sd_bus_error*) {
    auto* call = static_cast<PendingCall*>(userdata);
    auto core = call->core.lock();
    if (!core || core->closed) return 0;
    auto handler = std::move(call->handler);
    call->handler = nullptr;
    core->pending.erase(call);
    if (handler) handler(decodeReply(m));
    return 0;
  }

  // Runs when sd-bus releases the floating slot, either after the reply or when ~Core frees the
  // bus. During Core's destruction the weak lock fails, so only the delete happens.
  static void destroyCall(void* userdata) {
    auto* call = static_cast<PendingCall*>(userdata);
    if (auto core = call->core.lock()) core->pending.erase(call);
    delete call;
  }

  // The handler is looked up by id, so a signal for an unsubscribed id is ignored. The shared_ptr
  // copy keeps the handler alive if it unsubscribes itself.
  static int onSignal(sd_bus_message* m, void* userdata, sd_bus_error*) {
    auto* entry = static_cast<SubscriptionEntry*>(userdata);
    auto core = entry->core.lock();
    if (!core || core->closed) return 0;
    auto it = core->subscriptions.find(entry->id);
    if (it == core->subscriptions.end()) return 0;
    auto handler = it->second.handler;  // the handler may unsubscribe itself
    Signal signal;
    signal.sender = text(sd_bus_message_get_sender(m));
    signal.path = text(sd_bus_message_get_path(m));
    signal.interface = text(sd_bus_message_get_interface(m));
    signal.member = text(sd_bus_message_get_member(m));
    if (readArguments(m, signal.arguments) < 0) return 0;  // a signal we cannot read is dropped
    (*handler)(signal);
    return 0;
  }

  static void destroySubscription(void* userdata) { delete static_cast<SubscriptionEntry*>(userdata); }
};

DBusConnection::DBusConnection(std::shared_ptr<Core> core) : core_(std::move(core)) {}

// Stops the watcher. Core may live on briefly through a running process task's keep reference;
// callbacks reach it only through weak pointers.
DBusConnection::~DBusConnection() { core_->shutdown(); }

// Takes ownership of bus. If a step fails, the discarded Core's destructor closes the bus and the
// eventfd; the watcher was never started.
Response<std::shared_ptr<DBusConnection>> DBusConnection::adopt(sd_bus* bus) {
  auto core = std::make_shared<Core>();
  core->bus = bus;
  core->busFd = sd_bus_get_fd(bus);
  if (core->busFd < 0) return Response<std::shared_ptr<DBusConnection>>::error(errnoError(core->busFd, "D-Bus"));
  core->wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (core->wakeFd < 0) return Response<std::shared_ptr<DBusConnection>>::error(errnoError(-errno, "eventfd"));
  core->start();
  return Response<std::shared_ptr<DBusConnection>>::object(std::shared_ptr<DBusConnection>(new DBusConnection(core)));
}

Response<std::shared_ptr<DBusConnection>> DBusConnection::openSystemBus() {
  sd_bus* bus = nullptr;
  int r = sd_bus_open_system(&bus);
  if (r < 0) return Response<std::shared_ptr<DBusConnection>>::error(errnoError(r, "The system bus could not be reached"));
  return adopt(bus);
}

// set_bus_client makes sd-bus perform the Hello exchange with the bus. On any failure the partly
// built bus is closed and freed.
Response<std::shared_ptr<DBusConnection>> DBusConnection::openBus(const std::string& address) {
  sd_bus* bus = nullptr;
  int r = sd_bus_new(&bus);
  if (r >= 0) r = sd_bus_set_address(bus, address.c_str());
  if (r >= 0) r = sd_bus_set_bus_client(bus, 1);
  if (r >= 0) r = sd_bus_start(bus);
  if (r < 0) {
    if (bus) sd_bus_close_unref(bus);
    return Response<std::shared_ptr<DBusConnection>>::error(errnoError(r, "The bus could not be reached"));
  }
  return adopt(bus);
}

void DBusConnection::call(MethodCall call, ReplyHandler handler) {
  auto& core = *core_;
  // Failures are delivered through MainQueue::post, so the handler never runs inside call.
  auto fail = [&](Error e) {
    MainQueue::post([handler = std::move(handler), e = std::move(e)] {
      if (handler) handler(Response<MethodReply>::error(e));
    });
  };
  if (core.closed) return fail(connectionLost());
  sd_bus_message* m = nullptr;
  int r = sd_bus_message_new_method_call(core.bus, &m, call.destination.empty() ? nullptr : call.destination.c_str(),
                                         call.path.c_str(), call.interface.empty() ? nullptr : call.interface.c_str(),
                                         call.member.c_str());
  if (r >= 0) {
    r = appendArguments(m, call.arguments);
    if (r < 0) {
      sd_bus_message_unref(m);
      return fail(dbusError(dbus_errors::kInvalidArgs, "The call's arguments could not be written.", -r));
    }
  }
  if (r < 0) return fail(errnoError(r, "The call could not be made"));
  auto* pending = new Core::PendingCall{core_, std::move(handler)};
  sd_bus_slot* slot = nullptr;
  // Milliseconds become microseconds; 0 stays 0, which sd-bus treats as its default timeout.
  auto usec = static_cast<std::uint64_t>(call.timeout.count()) * 1000u;
  r = sd_bus_call_async(core.bus, &slot, m, &Core::onReply, pending, usec);
  sd_bus_message_unref(m);
  if (r < 0) {
    // The handler is taken back from pending before the delete so that fail can still deliver the
    // error.
    handler = std::move(pending->handler);
    delete pending;
    return fail(errnoError(r, "The call could not be sent"));
  }
  core.pending.insert(pending);
  // The destroy callback and the floating flag are set before the unref, so the bus owns the slot
  // until the reply or close and destroyCall then frees pending.
  sd_bus_slot_set_destroy_callback(slot, &Core::destroyCall);
  sd_bus_slot_set_floating(slot, 1);  // the bus keeps the slot until the reply
  sd_bus_slot_unref(slot);
  // The watcher must learn about the queued outgoing message and the call's new deadline.
  core.rewatch();
}

// Builds a rule such as "type='signal',sender='org.bluez',member='InterfacesAdded'" and sends
// AddMatch without waiting. Returns 0 when closed, when the handler is empty, when a value is
// refused, or when sd-bus rejects the match.
DBusConnection::SubscriptionId DBusConnection::subscribe(const SignalRule& rule, SignalHandler handler) {
  auto& core = *core_;
  if (core.closed || !handler) return 0;
  std::string match = "type='signal'";
  if (!appendRule(match, "sender", rule.sender) || !appendRule(match, "path", rule.path) ||
      !appendRule(match, "path_namespace", rule.pathNamespace) || !appendRule(match, "interface", rule.interface) ||
      !appendRule(match, "member", rule.member) || !appendRule(match, "arg0", rule.arg0))
    return 0;
  auto id = core.nextSubscription++;
  auto* entry = new Core::SubscriptionEntry{core_, id};
  sd_bus_slot* slot = nullptr;
  int r = sd_bus_add_match_async(core.bus, &slot, match.c_str(), &Core::onSignal, nullptr, entry);
  if (r < 0) {
    delete entry;
    return 0;
  }
  // The slot is not floating: it lives until unsubscribe or ~Core releases it, and the destroy
  // callback then deletes the entry.
  sd_bus_slot_set_destroy_callback(slot, &Core::destroySubscription);
  core.subscriptions[id] = {slot, std::make_shared<SignalHandler>(std::move(handler))};
  core.rewatch();
  return id;
}

// Unknown ids, including 0, are ignored. Releasing the slot removes the match.
void DBusConnection::unsubscribe(SubscriptionId id) {
  auto it = core_->subscriptions.find(id);
  if (it == core_->subscriptions.end()) return;
  sd_bus_slot_unref(it->second.slot);
  core_->subscriptions.erase(it);
  core_->rewatch();
}

void DBusConnection::setClosedHandler(std::function<void(const Error&)> handler) {
  core_->closedHandler = std::move(handler);
}

// False after the bus breaks or after shutdown.
bool DBusConnection::isOpen() const { return !core_->closed; }

sd_bus* DBusConnection::bus() const { return core_->bus; }

void DBusConnection::rewatch() { core_->rewatch(); }

}  // namespace mobrix::platform::bluez
