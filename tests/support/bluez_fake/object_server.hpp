// A small D-Bus object server for tests: objects with interfaces and properties under one
// ObjectManager at "/", org.freedesktop.DBus.Properties (Get, GetAll, Set, PropertiesChanged),
// InterfacesAdded/Removed, and method handlers that may answer later. Runs on the main queue.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "mobrix/error.hpp"
#include "mobrix/platform/internal/bluez/dbus_connection.hpp"
#include "mobrix/platform/internal/bluez/dbus_value.hpp"

struct sd_bus_message;
struct sd_bus_slot;

namespace mobrix::testsupport::bluez {

using platform::bluez::Arguments;
using platform::bluez::Bytes;
using platform::bluez::DBusConnection;
using platform::bluez::DBusValue;
using platform::bluez::InterfaceMap;
using platform::bluez::PropertyMap;

struct CallInfo {
  std::string sender;
  std::string path;
  std::string interface;
  std::string member;
  std::string signature;  // of the arguments
  Arguments arguments;
};

// A method call waiting for its answer. Move-only. One dropped unanswered is answered with the
// error the bus gives when a service leaves without answering.
class PendingReply {
 public:
  PendingReply() = default;
  PendingReply(std::weak_ptr<DBusConnection> connection, sd_bus_message* call);
  PendingReply(PendingReply&& other) noexcept;
  PendingReply& operator=(PendingReply&& other) noexcept;
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;
  ~PendingReply();

  bool pending() const { return call_ != nullptr; }
  void reply(const Arguments& values = {});
  void fail(const std::string& name, const std::string& message);

 private:
  void release();
  std::weak_ptr<DBusConnection> connection_;
  sd_bus_message* call_ = nullptr;
};

class ObjectServer {
 public:
  using MethodHandler = std::function<void(const CallInfo&, PendingReply)>;
  // Answers nullopt when the value was taken (the setter reports the change itself), else the
  // error to answer with (domain: the D-Bus error name).
  using PropertySetter = std::function<std::optional<Error>(const std::string& path, const DBusValue& value)>;

  explicit ObjectServer(std::shared_ptr<DBusConnection> connection);
  ~ObjectServer();
  ObjectServer(const ObjectServer&) = delete;
  ObjectServer& operator=(const ObjectServer&) = delete;

  DBusConnection& connection() { return *connection_; }

  // Exports an object and announces it (InterfacesAdded at "/").
  void addObject(const std::string& path, InterfaceMap interfaces);
  // Withdraws an object and announces it (InterfacesRemoved).
  void removeObject(const std::string& path);
  bool hasObject(const std::string& path) const { return objects_.count(path) > 0; }
  const PropertyMap* properties(const std::string& path, const std::string& interface) const;
  // Applies and announces a change (one PropertiesChanged), even when the values are the same.
  void changeProperties(const std::string& path, const std::string& interface, PropertyMap changed,
                        std::vector<std::string> invalidated = {});

  void onMethod(const std::string& interface, const std::string& member, MethodHandler handler);
  void onSet(const std::string& interface, const std::string& property, PropertySetter setter);
  void emitSignal(const std::string& path, const std::string& interface, const std::string& member,
                  const Arguments& arguments);

 private:
  friend struct ObjectServerDispatch;
  int dispatch(sd_bus_message* message);
  void answerProperties(const CallInfo& call, PendingReply reply);

  std::shared_ptr<DBusConnection> connection_;
  sd_bus_slot* slot_ = nullptr;
  std::map<std::string, InterfaceMap> objects_;
  std::map<std::pair<std::string, std::string>, MethodHandler> methods_;
  std::map<std::pair<std::string, std::string>, PropertySetter> setters_;
};

}  // namespace mobrix::testsupport::bluez
