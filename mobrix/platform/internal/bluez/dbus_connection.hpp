// A D-Bus connection (sd-bus) driven from the main queue. Not installed.
//
// Every sd-bus call, every reply handler and every signal handler runs on the main queue. The
// connection keeps one watcher thread that only waits: it polls the bus descriptor (and the
// timeout of the earliest pending call) and, when there is something to do, posts one processing
// task to the main queue; it never touches the bus itself. A connection is created, used and
// destroyed on the main queue.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "mobrix/error.hpp"
#include "mobrix/platform/internal/bluez/dbus_value.hpp"
#include "mobrix/response.hpp"

struct sd_bus;

namespace mobrix::platform::bluez {

// Errors carry the D-Bus error name as their domain ("org.bluez.Error.InProgress"), the errno
// sd-bus maps the name to as their code, and the error message as their description.
namespace dbus_errors {
inline constexpr const char* kNoReply = "org.freedesktop.DBus.Error.NoReply";
inline constexpr const char* kDisconnected = "org.freedesktop.DBus.Error.Disconnected";
inline constexpr const char* kServiceUnknown = "org.freedesktop.DBus.Error.ServiceUnknown";
inline constexpr const char* kNameHasNoOwner = "org.freedesktop.DBus.Error.NameHasNoOwner";
inline constexpr const char* kUnknownObject = "org.freedesktop.DBus.Error.UnknownObject";
inline constexpr const char* kUnknownMethod = "org.freedesktop.DBus.Error.UnknownMethod";
inline constexpr const char* kInvalidArgs = "org.freedesktop.DBus.Error.InvalidArgs";
inline constexpr const char* kInvalidSignature = "org.freedesktop.DBus.Error.InvalidSignature";
inline constexpr const char* kPropertyReadOnly = "org.freedesktop.DBus.Error.PropertyReadOnly";
}  // namespace dbus_errors

Error dbusError(const std::string& name, const std::string& message, int errnoValue = 0);

struct MethodCall {
  std::string destination;  // empty: none (peer-to-peer)
  std::string path;
  std::string interface;
  std::string member;
  Arguments arguments;
  std::chrono::milliseconds timeout{0};  // 0: sd-bus's default (25 s)
};

struct MethodReply {
  std::string sender;  // the unique name that answered
  Arguments values;
};

struct Signal {
  std::string sender;  // unique name of the emitter ("org.freedesktop.DBus" for the bus itself)
  std::string path;
  std::string interface;
  std::string member;
  Arguments arguments;
};

// A match rule for signals; empty fields match anything. Values must not contain quotes or
// backslashes (subscribe refuses them).
struct SignalRule {
  std::string sender;
  std::string path;
  std::string pathNamespace;
  std::string interface;
  std::string member;
  std::string arg0;
};

class DBusConnection {
 public:
  using ReplyHandler = std::function<void(Response<MethodReply>)>;
  using SignalHandler = std::function<void(const Signal&)>;
  using SubscriptionId = std::uint64_t;

  // The system bus (DBUS_SYSTEM_BUS_ADDRESS when set, else the standard socket).
  static Response<std::shared_ptr<DBusConnection>> openSystemBus();
  // A bus at a D-Bus address ("unix:path=/run/x/bus").
  static Response<std::shared_ptr<DBusConnection>> openBus(const std::string& address);

  ~DBusConnection();
  DBusConnection(const DBusConnection&) = delete;
  DBusConnection& operator=(const DBusConnection&) = delete;

  // Calls a method; the handler runs once on the main queue, never inside this call: with the
  // reply, the error reply, a timeout error or a connection error. Not at all once the
  // connection is destroyed.
  void call(MethodCall call, ReplyHandler handler);

  // Subscribes to matching signals (AddMatch is sent without waiting). Answers 0 for a rule the
  // bus could not take.
  SubscriptionId subscribe(const SignalRule& rule, SignalHandler handler);
  void unsubscribe(SubscriptionId id);

  // Runs (once, on the main queue) when the connection to the bus breaks. Pending calls fail
  // with an error first.
  void setClosedHandler(std::function<void(const Error&)> handler);
  bool isOpen() const;

  // For code that speaks sd-bus itself on this connection (a service exporting objects): the
  // bus, and rewatch(), to call after sending on it directly so that the watcher waits for what
  // the bus now needs (a queued write, a new call timeout).
  sd_bus* bus() const;
  void rewatch();

 private:
  struct Core;
  explicit DBusConnection(std::shared_ptr<Core> core);
  static Response<std::shared_ptr<DBusConnection>> adopt(sd_bus* bus);

  std::shared_ptr<Core> core_;
};

}  // namespace mobrix::platform::bluez
