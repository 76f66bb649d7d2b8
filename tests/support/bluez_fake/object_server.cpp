/*
 * Serves D-Bus method calls for every path under "/" through one sd-bus fallback handler, routing
 * each call to the ObjectManager listing, the Properties interface, or a handler registered by
 * interface and member. Exported objects live only in objects_, a map of path to interfaces to
 * properties, and addObject, removeObject and changeProperties update it and emit the matching
 * signal. Each incoming call is wrapped in a PendingReply that holds its own reference on the
 * message, so a handler can keep it and answer later. A PendingReply destroyed or assigned over
 * while unanswered fails its call with NoReply. Replies and signals are sent only while the
 * connection is open, and each send is followed by rewatch on the connection.
 */
#include "tests/support/bluez_fake/object_server.hpp"

#include <systemd/sd-bus.h>

#include <stdexcept>

namespace mobrix::testsupport::bluez {

namespace dbus_errors = platform::bluez::dbus_errors;

namespace {

constexpr const char* kProperties = "org.freedesktop.DBus.Properties";
constexpr const char* kObjectManager = "org.freedesktop.DBus.ObjectManager";

// sd-bus getters return null for absent fields, such as a call with no interface; an empty string
// keeps the comparisons in dispatch well defined.
std::string text(const char* s) { return s ? std::string(s) : std::string(); }

}  // namespace

// ---- PendingReply ----

PendingReply::PendingReply(std::weak_ptr<DBusConnection> connection, sd_bus_message* call)
    : connection_(std::move(connection)), call_(sd_bus_message_ref(call)) {}

// The moved-from object is left with a null call, so its destructor sends nothing.
PendingReply::PendingReply(PendingReply&& other) noexcept
    : connection_(std::move(other.connection_)), call_(other.call_) {
  other.call_ = nullptr;
}

PendingReply& PendingReply::operator=(PendingReply&& other) noexcept {
  if (this != &other) {
    // The call being overwritten is answered with NoReply first, as the destructor would answer
    // it, so its caller is not left waiting.
    if (call_) fail(dbus_errors::kNoReply, "Message recipient disconnected from message bus without replying");
    connection_ = std::move(other.connection_);
    call_ = other.call_;
    other.call_ = nullptr;
  }
  return *this;
}

PendingReply::~PendingReply() {
  if (call_) fail(dbus_errors::kNoReply, "Message recipient disconnected from message bus without replying");
}

// Clearing call_ makes any later reply, fail or destruction a no-op, so each call is answered at
// most once.
void PendingReply::release() {
  sd_bus_message_unref(call_);
  call_ = nullptr;
}

void PendingReply::reply(const Arguments& values) {
  if (!call_) return;
  auto connection = connection_.lock();
  // With the connection gone or closed nothing is sent, but the message reference is still
  // released below.
  if (connection && connection->isOpen()) {
    sd_bus_message* m = nullptr;
    if (sd_bus_message_new_method_return(call_, &m) >= 0) {
      // A null bus makes sd_bus_send use the bus the call arrived on.
      if (platform::bluez::appendArguments(m, values) >= 0) sd_bus_send(nullptr, m, nullptr);
      sd_bus_message_unref(m);
    }
    connection->rewatch();
  }
  release();
}

void PendingReply::fail(const std::string& name, const std::string& message) {
  if (!call_) return;
  auto connection = connection_.lock();
  if (connection && connection->isOpen()) {
    // SD_BUS_ERROR_MAKE_CONST spelled out: the macro's compound literal is not C++.
    sd_bus_error e{name.c_str(), message.c_str(), 0};
    sd_bus_reply_method_error(call_, &e);
    connection->rewatch();
  }
  release();
}

// ---- ObjectServer ----

struct ObjectServerDispatch {
  static int onMessage(sd_bus_message* message, void* userdata, sd_bus_error*) {
    // Returning 0 leaves the message to other handlers; dispatch returns 1 once it has answered or
    // taken over the call.
    if (!sd_bus_message_is_method_call(message, nullptr, nullptr)) return 0;
    return static_cast<ObjectServer*>(userdata)->dispatch(message);
  }
};

ObjectServer::ObjectServer(std::shared_ptr<DBusConnection> connection) : connection_(std::move(connection)) {
  // A fallback on "/" receives calls to every path, including paths not in objects_, which is how
  // unknown paths get the UnknownObject error.
  if (sd_bus_add_fallback(connection_->bus(), &slot_, "/", &ObjectServerDispatch::onMessage, this) < 0)
    throw std::runtime_error("could not export objects");
}

ObjectServer::~ObjectServer() { sd_bus_slot_unref(slot_); }

int ObjectServer::dispatch(sd_bus_message* m) {
  CallInfo call;
  call.sender = text(sd_bus_message_get_sender(m));
  call.path = text(sd_bus_message_get_path(m));
  call.interface = text(sd_bus_message_get_interface(m));
  call.member = text(sd_bus_message_get_member(m));
  // The second argument asks for the complete signature of the arguments, so it can be compared
  // exactly, for example "ss" for Get.
  call.signature = text(sd_bus_message_get_signature(m, 1));
  // Introspection and Peer are answered by sd-bus itself.
  if (call.interface == "org.freedesktop.DBus.Introspectable" || call.interface == "org.freedesktop.DBus.Peer")
    return 0;
  // Built only after the Introspectable and Peer check, because a PendingReply dropped unanswered
  // would send NoReply in place of sd-bus's own answer.
  PendingReply reply(connection_, m);
  if (platform::bluez::readArguments(m, call.arguments) < 0) {
    reply.fail(dbus_errors::kInvalidArgs, "Invalid arguments in method call");
    return 1;
  }
  // Handled before the object lookup because "/" need not be an exported object.
  if (call.interface == kObjectManager && call.member == "GetManagedObjects" && call.path == "/") {
    std::vector<std::pair<DBusValue, DBusValue>> entries;
    for (auto& [path, interfaces] : objects_)
      entries.emplace_back(DBusValue::objectPath(path), platform::bluez::fromInterfaceMap(interfaces));
    reply.reply({DBusValue::dict("o", "a{sa{sv}}", std::move(entries))});
    return 1;
  }
  // Properties calls skip the lookup below; answerProperties does its own lookup.
  if (call.interface == kProperties) {
    answerProperties(call, std::move(reply));
    return 1;
  }
  auto object = objects_.find(call.path);
  if (object == objects_.end()) {
    reply.fail(dbus_errors::kUnknownObject, "Unknown object '" + call.path + "'.");
    return 1;
  }
  auto handler = methods_.find({call.interface, call.member});
  // Handlers are keyed by interface and member only, so one handler serves every object, but only
  // objects that export that interface reach it.
  if (!object->second.count(call.interface) || handler == methods_.end()) {
    reply.fail(dbus_errors::kUnknownMethod, "Method \"" + call.member + "\" with signature \"" + call.signature +
                                                "\" on interface \"" + call.interface + "\" doesn't exist\n");
    return 1;
  }
  // A handler that calls onMethod for its own key would otherwise overwrite the function while it
  // runs.
  auto run = handler->second;  // the handler may register others
  run(call, std::move(reply));
  return 1;
}

void ObjectServer::answerProperties(const CallInfo& call, PendingReply reply) {
  auto object = objects_.find(call.path);
  if (object == objects_.end()) return reply.fail(dbus_errors::kUnknownObject, "Unknown object '" + call.path + "'.");
  auto& args = call.arguments;
  auto interfaceNamed = [&](const std::string& name) -> const PropertyMap* {
    auto it = object->second.find(name);
    return it == object->second.end() ? nullptr : &it->second;
  };
  if (call.member == "GetAll" && call.signature == "s") {
    // The signature check above guarantees that args[0] is a string.
    auto* props = interfaceNamed(*args[0].asString());
    if (!props) return reply.fail(dbus_errors::kInvalidArgs, "No such interface '" + *args[0].asString() + "'");
    return reply.reply({platform::bluez::fromPropertyMap(*props)});
  }
  if ((call.member == "Get" && call.signature == "ss") || (call.member == "Set" && call.signature == "ssv")) {
    auto& interface = *args[0].asString();
    auto& name = *args[1].asString();
    auto* props = interfaceNamed(interface);
    if (!props) return reply.fail(dbus_errors::kInvalidArgs, "No such interface '" + interface + "'");
    auto value = props->find(name);
    if (call.member == "Get") {
      if (value == props->end()) return reply.fail(dbus_errors::kInvalidArgs, "No such property '" + name + "'");
      return reply.reply({DBusValue::variant(value->second)});
    }
    // Setters are keyed by interface and property, not by path; with no setter, a property absent
    // from the map gives InvalidArgs and a present one gives PropertyReadOnly.
    auto setter = setters_.find({interface, name});
    if (setter == setters_.end()) {
      if (value == props->end()) return reply.fail(dbus_errors::kInvalidArgs, "No such property '" + name + "'");
      return reply.fail(dbus_errors::kPropertyReadOnly, "Property '" + name + "' is not writable");
    }
    auto set = setter->second;
    // The stored value is not changed here; the setter receives the unwrapped variant and must
    // call changeProperties itself.
    if (auto error = set(call.path, *args[2].variantValue()))
      return reply.fail(error->domain, error->description.value_or(""));
    return reply.reply();
  }
  // Any other member, or a known member with another signature such as Get with "s", ends here.
  reply.fail(dbus_errors::kUnknownMethod, "Method \"" + call.member + "\" with signature \"" + call.signature +
                                              "\" on interface \"" + call.interface + "\" doesn't exist\n");
}

void ObjectServer::addObject(const std::string& path, InterfaceMap interfaces) {
  // Replaces any object already at the path, and InterfacesAdded is emitted either way.
  objects_[path] = interfaces;
  emitSignal("/", kObjectManager, "InterfacesAdded",
             {DBusValue::objectPath(path), platform::bluez::fromInterfaceMap(interfaces)});
}

void ObjectServer::removeObject(const std::string& path) {
  auto object = objects_.find(path);
  // Unknown paths are ignored and emit no signal.
  if (object == objects_.end()) return;
  std::vector<std::string> names;
  // The interface names are collected before the erase, because the signal needs them after the
  // entry is gone.
  for (auto& [name, props] : object->second) names.push_back(name);
  objects_.erase(object);
  emitSignal("/", kObjectManager, "InterfacesRemoved", {DBusValue::objectPath(path), DBusValue::stringArray(names)});
}

const PropertyMap* ObjectServer::properties(const std::string& path, const std::string& interface) const {
  auto object = objects_.find(path);
  if (object == objects_.end()) return nullptr;
  auto it = object->second.find(interface);
  return it == object->second.end() ? nullptr : &it->second;
}

void ObjectServer::changeProperties(const std::string& path, const std::string& interface, PropertyMap changed,
                                    std::vector<std::string> invalidated) {
  auto object = objects_.find(path);
  // A missing path or interface returns without a signal.
  if (object == objects_.end()) return;
  auto props = object->second.find(interface);
  if (props == object->second.end()) return;
  // Changed values are merged into the stored map and invalidated names are erased, so a later Get
  // of an invalidated name fails.
  for (auto& [name, value] : changed) props->second[name] = value;
  for (auto& name : invalidated) props->second.erase(name);
  emitSignal(path, kProperties, "PropertiesChanged",
             {DBusValue::string(interface), platform::bluez::fromPropertyMap(changed),
              DBusValue::stringArray(invalidated)});
}

void ObjectServer::onMethod(const std::string& interface, const std::string& member, MethodHandler handler) {
  // Registering the same interface and member again replaces the earlier handler.
  methods_[{interface, member}] = std::move(handler);
}

void ObjectServer::onSet(const std::string& interface, const std::string& property, PropertySetter setter) {
  setters_[{interface, property}] = std::move(setter);
}

void ObjectServer::emitSignal(const std::string& path, const std::string& interface, const std::string& member,
                              const Arguments& arguments) {
  // Signals on a closed connection are dropped without error.
  if (!connection_->isOpen()) return;
  sd_bus_message* m = nullptr;
  if (sd_bus_message_new_signal(connection_->bus(), &m, path.c_str(), interface.c_str(), member.c_str()) < 0) return;
  if (platform::bluez::appendArguments(m, arguments) >= 0) sd_bus_send(connection_->bus(), m, nullptr);
  sd_bus_message_unref(m);
  connection_->rewatch();
}

}  // namespace mobrix::testsupport::bluez
