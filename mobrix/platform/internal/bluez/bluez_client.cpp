/*
 * Mirrors org.bluez's D-Bus object tree and issues method calls against it. create builds the
 * client, and start subscribes to NameOwnerChanged, InterfacesAdded, InterfacesRemoved,
 * PropertiesChanged and Device Disconnected before it asks for GetManagedObjects, so no change
 * falls between the snapshot and the signals. objects_ holds one property map per object path and
 * per known interface; each signal handler patches it and then forwards the change to the weakly
 * held observer. generation_ lets a load answer that belongs to an earlier owner of the service be
 * discarded. becomeUnavailable empties the mirror, and every call goes through callBluez, which
 * drops the reply once the client is gone.
 */
#include "mobrix/platform/internal/bluez/bluez_client.hpp"

#include <algorithm>
#include <cctype>
#include <utility>

namespace mobrix::platform::bluez {

namespace {

// Serves as both the sender and the interface of NameOwnerChanged, and onNameOwnerChanged checks a
// signal's sender against it.
constexpr const char* kBusName = "org.freedesktop.DBus";
// The Bluetooth base UUID after the first 8 hex digits.
constexpr std::string_view kBaseTail = "-0000-1000-8000-00805f9b34fb";

// Any interface name other than these four yields nullopt, so loaded, onInterfacesAdded,
// onInterfacesRemoved and onPropertiesChanged never store or report it.
std::optional<BluezInterface> interfaceOf(const std::string& name) {
  if (name == interface_names::kAdapter) return BluezInterface::adapter;
  if (name == interface_names::kDevice) return BluezInterface::device;
  if (name == interface_names::kGattService) return BluezInterface::gattService;
  if (name == interface_names::kGattCharacteristic) return BluezInterface::gattCharacteristic;
  return std::nullopt;
}

// The pointer refers into p and stays valid only while p is unchanged.
const DBusValue* find(const PropertyMap& p, const char* name) {
  auto it = p.find(name);
  return it == p.end() ? nullptr : &it->second;
}

// A missing key and a value that is not a string both give the fallback, so a property of the
// wrong type reads as absent.
std::string stringOr(const PropertyMap& p, const char* name, std::string fallback = {}) {
  auto* v = find(p, name);
  auto* s = v ? v->asString() : nullptr;
  return s ? *s : fallback;
}

// Unlike stringOr, this keeps an absent property apart from a present one, which DeviceInfo needs
// for Name and Alias.
std::optional<std::string> optionalString(const PropertyMap& p, const char* name) {
  auto* v = find(p, name);
  auto* s = v ? v->asString() : nullptr;
  return s ? std::optional<std::string>(*s) : std::nullopt;
}

// Gives an empty path when the property is missing or is not an object path, so childrenOf skips
// such an object whenever a parent is asked for.
std::string pathOr(const PropertyMap& p, const char* name) {
  auto* v = find(p, name);
  auto* s = v ? v->asObjectPath() : nullptr;
  return s ? *s : std::string();
}

bool boolOr(const PropertyMap& p, const char* name, bool fallback) {
  auto* v = find(p, name);
  auto* b = v ? v->asBool() : nullptr;
  return b ? *b : fallback;
}

// The signature is checked first, so asStrings is dereferenced only for an array of strings; any
// other shape gives an empty list.
std::vector<std::string> strings(const PropertyMap& p, const char* name) {
  auto* v = find(p, name);
  if (!v || v->signature() != "as") return {};
  return *v->asStrings();
}

// Each char goes through unsigned char because std::tolower on a negative value other than EOF is
// undefined.
std::string lower(std::string_view text) {
  std::string out(text);
  for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Empty text counts as all hex, but canonicalUuid only calls this on texts of length 4, 8 or 32.
bool allHex(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; });
}

// The ObjectPath an object of `child` hangs under, by its property naming the parent.
template <class Info>
std::vector<Info> childrenOf(const std::map<ObjectPath, std::map<BluezInterface, PropertyMap>>& objects,
                             BluezInterface interface, const char* parentProperty, const ObjectPath& parent) {
  std::vector<Info> out;
  for (auto& [path, interfaces] : objects) {
    auto it = interfaces.find(interface);
    if (it == interfaces.end()) continue;
    // An empty parent lists every object that has the interface; adapters() passes {}, so its
    // empty property name is never consulted.
    if (!parent.empty() && pathOr(it->second, parentProperty) != parent) continue;
    out.push_back(Info::from(path, it->second));
  }
  return out;
}

}  // namespace

// Example: "ABCD" becomes "0000abcd-0000-1000-8000-00805f9b34fb", and "0000abcd" gives the same
// result. A 32-digit form gets dashes after digits 8, 12, 16 and 20. A 36-char form must have
// dashes at 8, 13, 18 and 23 and hex everywhere else. Any other length or character gives nullopt.
std::optional<std::string> canonicalUuid(std::string_view text) {
  if ((text.size() == 4 || text.size() == 8) && allHex(text)) {
    std::string out = lower(text);
    if (out.size() == 4) out = "0000" + out;
    return out + std::string(kBaseTail);
  }
  if (text.size() == 32 && allHex(text)) {
    std::string t = lower(text);
    return t.substr(0, 8) + "-" + t.substr(8, 4) + "-" + t.substr(12, 4) + "-" + t.substr(16, 4) + "-" + t.substr(20);
  }
  if (text.size() == 36) {
    for (std::size_t i = 0; i < text.size(); ++i) {
      bool dash = i == 8 || i == 13 || i == 18 || i == 23;
      if (dash ? text[i] != '-' : !std::isxdigit(static_cast<unsigned char>(text[i]))) return std::nullopt;
    }
    return lower(text);
  }
  return std::nullopt;
}

// Two texts that cannot be parsed are never equal, even when they are identical, because ca must
// hold a value.
bool sameUuid(std::string_view a, std::string_view b) {
  auto ca = canonicalUuid(a);
  return ca && ca == canonicalUuid(b);
}

// Each missing or mistyped property falls back to an empty address or to false.
AdapterInfo AdapterInfo::from(const ObjectPath& path, const PropertyMap& p) {
  AdapterInfo info;
  info.path = path;
  info.address = stringOr(p, "Address");
  info.powered = boolOr(p, "Powered", false);
  info.discovering = boolOr(p, "Discovering", false);
  return info;
}

DeviceInfo DeviceInfo::from(const ObjectPath& path, const PropertyMap& p) {
  DeviceInfo info;
  info.path = path;
  info.adapter = pathOr(p, "Adapter");
  info.address = stringOr(p, "Address");
  info.name = optionalString(p, "Name");
  info.alias = optionalString(p, "Alias");
  // RSSI is set only when it arrives as int16; otherwise info.rssi keeps its default.
  if (auto* v = find(p, "RSSI"); v && v->asInt16()) info.rssi = *v->asInt16();
  // Each a{qv} entry is a pair of a uint16 company key and a variant. Entries whose variant does
  // not hold bytes are skipped, and a repeated key keeps its last value.
  if (auto* v = find(p, "ManufacturerData"); v && v->signature() == "a{qv}") {
    for (auto& entry : *v->elements()) {
      auto& kv = *entry.elements();
      auto* data = kv[1].variantValue();
      if (data && data->asBytes()) info.manufacturerData[*kv[0].asUInt16()] = *data->asBytes();
    }
  }
  info.uuids = strings(p, "UUIDs");
  info.connected = boolOr(p, "Connected", false);
  info.servicesResolved = boolOr(p, "ServicesResolved", false);
  return info;
}

GattServiceInfo GattServiceInfo::from(const ObjectPath& path, const PropertyMap& p) {
  GattServiceInfo info;
  info.path = path;
  info.device = pathOr(p, "Device");
  info.uuid = stringOr(p, "UUID");
  // Unlike the other flags, Primary defaults to true when absent.
  info.primary = boolOr(p, "Primary", true);
  return info;
}

GattCharacteristicInfo GattCharacteristicInfo::from(const ObjectPath& path, const PropertyMap& p) {
  GattCharacteristicInfo info;
  info.path = path;
  info.service = pathOr(p, "Service");
  info.uuid = stringOr(p, "UUID");
  info.flags = strings(p, "Flags");
  info.notifying = boolOr(p, "Notifying", false);
  // Value is copied only when it is a byte array, so a missing value leaves info.value at its
  // default.
  if (auto* v = find(p, "Value"); v && v->asBytes()) info.value = *v->asBytes();
  return info;
}

// The match is exact and case-sensitive against the Flags strings as bluetoothd sent them.
bool GattCharacteristicInfo::hasFlag(std::string_view flag) const {
  return std::find(flags.begin(), flags.end(), flag) != flags.end();
}

// ---------------------------------------------------------------------------------------------

BluezClient::BluezClient(std::shared_ptr<DBusConnection> connection) : connection_(std::move(connection)) {}

// Releases every subscription start made, so no signal is routed to this client after it is gone.
BluezClient::~BluezClient() {
  for (auto id : subscriptions_) connection_->unsubscribe(id);
}

// start needs weak_from_this, which works only once a shared_ptr owns the object, so it runs here
// after construction instead of in the constructor.
std::shared_ptr<BluezClient> BluezClient::create(std::shared_ptr<DBusConnection> connection,
                                                 std::weak_ptr<BluezObserver> observer) {
  std::shared_ptr<BluezClient> client(new BluezClient(std::move(connection)));
  client->observer_ = std::move(observer);
  client->start();
  return client;
}

// f runs only while the observer still exists; otherwise the notification is dropped silently.
template <class F>
void BluezClient::notify(F&& f) {
  auto keep = shared_from_this();  // an observer may drop its client
  if (auto o = observer_.lock()) f(*o);
}

// route turns a member function into a callback that holds the client weakly, so the subscriptions
// never keep it alive and are ignored after it dies.
void BluezClient::start() {
  std::weak_ptr<BluezClient> weak = weak_from_this();
  auto route = [weak](void (BluezClient::*member)(const Signal&)) {
    return [weak, member](const Signal& s) {
      if (auto self = weak.lock()) (self.get()->*member)(s);
    };
  };
  // The matches go out before the load call, so no change falls between the snapshot and them.
  SignalRule ownerRule{kBusName, "/org/freedesktop/DBus", {}, kBusName, "NameOwnerChanged", kBluezService};
  SignalRule addedRule{kBluezService, {}, {}, interface_names::kObjectManager, "InterfacesAdded", {}};
  SignalRule removedRule{kBluezService, {}, {}, interface_names::kObjectManager, "InterfacesRemoved", {}};
  SignalRule changedRule{kBluezService, {}, "/org/bluez", interface_names::kProperties, "PropertiesChanged", {}};
  SignalRule disconnectedRule{kBluezService, {}, "/org/bluez", interface_names::kDevice, "Disconnected", {}};
  subscriptions_.push_back(connection_->subscribe(ownerRule, route(&BluezClient::onNameOwnerChanged)));
  subscriptions_.push_back(connection_->subscribe(addedRule, route(&BluezClient::onInterfacesAdded)));
  subscriptions_.push_back(connection_->subscribe(removedRule, route(&BluezClient::onInterfacesRemoved)));
  subscriptions_.push_back(connection_->subscribe(changedRule, route(&BluezClient::onPropertiesChanged)));
  subscriptions_.push_back(connection_->subscribe(disconnectedRule, route(&BluezClient::onDisconnected)));
  // A closed connection clears owner_ before the mirror is emptied, so the client keeps no stale
  // owner.
  connection_->setClosedHandler([weak](const Error& e) {
    if (auto self = weak.lock()) {
      self->owner_.clear();
      self->becomeUnavailable(e);
    }
  });
  // Must follow the subscriptions; see the comment above the rules.
  load();
}

// Each load takes a new generation, and loaded_ stays false until this exact answer arrives.
void BluezClient::load() {
  auto generation = ++generation_;
  loaded_ = false;
  std::weak_ptr<BluezClient> weak = weak_from_this();
  connection_->call({kBluezService, "/", interface_names::kObjectManager, "GetManagedObjects", {}, {}},
                    [weak, generation](Response<MethodReply> reply) {
                      if (auto self = weak.lock()) self->loaded(generation, reply);
                    });
}

void BluezClient::loaded(std::uint64_t generation, const Response<MethodReply>& reply) {
  if (generation != generation_) return;  // the owner changed again meanwhile
  if (reply.isError()) return becomeUnavailable(*reply.error());
  auto& values = reply.value()->values;
  // Only a single array of path to interface to properties is accepted; any other shape makes the
  // service unavailable.
  if (values.size() != 1 || values[0].signature() != "a{oa{sa{sv}}}")
    return becomeUnavailable(dbusError(dbus_errors::kInvalidSignature, "org.bluez answered its objects in an unknown shape."));
  // The snapshot replaces the whole mirror, so objects left over from an earlier owner cannot
  // survive.
  objects_.clear();
  for (auto& entry : *values[0].elements()) {
    auto& kv = *entry.elements();
    auto interfaces = toInterfaceMap(kv[1]);
    for (auto& [name, props] : *interfaces) {
      // Only known interfaces are kept, so an object with none of them never enters objects_.
      if (auto known = interfaceOf(name)) objects_[*kv[0].asObjectPath()][*known] = std::move(props);
    }
  }
  // owner_ comes from the reply's sender, not from NameOwnerChanged, so it is set even when no
  // owner signal was seen.
  owner_ = reply.value()->sender;
  loaded_ = true;
  available_ = true;
  reported_ = true;
  notify([](BluezObserver& o) { o.bluezAvailable(); });
}

// Example: a first load that fails before anything was reported has available_ and reported_ both
// false, so tell is true and the observer hears once; a second failure while still unavailable
// stays silent.
void BluezClient::becomeUnavailable(const Error& reason) {
  objects_.clear();
  loaded_ = false;
  bool tell = available_ || !reported_;
  available_ = false;
  reported_ = true;
  if (tell) notify([&](BluezObserver& o) { o.bluezUnavailable(reason); });
}

// The arguments are name, old owner and new owner; only changes for kBluezService coming from the
// bus itself count.
void BluezClient::onNameOwnerChanged(const Signal& s) {
  if (s.sender != kBusName || s.arguments.size() != 3) return;
  auto* name = s.arguments[0].asString();
  auto* newOwner = s.arguments[2].asString();
  if (!name || !newOwner || *name != kBluezService) return;
  // A repeat of the owner already loaded changes nothing.
  if (*newOwner == owner_ && loaded_) return;
  ++generation_;  // a load still in flight answers for the old owner
  // A drop is reported only when there was something to lose: an available mirror or a known
  // owner.
  if (available_ || !owner_.empty())
    becomeUnavailable(dbusError(dbus_errors::kServiceUnknown, "org.bluez left the bus."));
  owner_ = *newOwner;
  // An empty new owner means the service left the bus, so nothing loads until an owner appears
  // again.
  if (!owner_.empty()) load();
}

// Every known interface is stored before any notification, so an observer that queries the mirror
// sees the whole new object; an interface already present has its properties replaced.
void BluezClient::onInterfacesAdded(const Signal& s) {
  if (!fromOwner(s) || s.arguments.size() != 2) return;
  auto* path = s.arguments[0].asObjectPath();
  auto interfaces = toInterfaceMap(s.arguments[1]);
  if (!path || !interfaces) return;
  std::vector<BluezInterface> added;
  for (auto& [name, props] : *interfaces) {
    auto known = interfaceOf(name);
    if (!known) continue;
    objects_[*path][*known] = std::move(props);
    added.push_back(*known);
  }
  for (auto i : added) notify([&](BluezObserver& o) { o.interfaceAdded(*path, i); });
}

// Only interfaces that were actually mirrored produce a notification, and the path is dropped once
// none remain.
void BluezClient::onInterfacesRemoved(const Signal& s) {
  if (!fromOwner(s) || s.arguments.size() != 2) return;
  auto* path = s.arguments[0].asObjectPath();
  auto names = s.arguments[1].asStrings();
  if (!path || !names || s.arguments[1].signature() != "as") return;
  auto object = objects_.find(*path);
  if (object == objects_.end()) return;
  std::vector<BluezInterface> removed;
  for (auto& name : *names) {
    auto known = interfaceOf(name);
    if (known && object->second.erase(*known)) removed.push_back(*known);
  }
  if (object->second.empty()) objects_.erase(object);
  for (auto i : removed) notify([&](BluezObserver& o) { o.interfaceRemoved(*path, i); });
}

// Changes for objects or interfaces that are not mirrored are dropped. changed is merged before
// invalidated is applied, so a key listed in both ends up removed.
void BluezClient::onPropertiesChanged(const Signal& s) {
  if (!fromOwner(s) || s.arguments.size() != 3) return;
  auto* name = s.arguments[0].asString();
  auto changed = toPropertyMap(s.arguments[1]);
  auto invalidated = s.arguments[2].asStrings();
  if (!name || !changed || !invalidated || s.arguments[2].signature() != "as") return;
  auto known = interfaceOf(*name);
  if (!known) return;
  auto object = objects_.find(s.path);
  if (object == objects_.end()) return;
  auto props = object->second.find(*known);
  if (props == object->second.end()) return;
  for (auto& [key, value] : *changed) props->second[key] = value;
  for (auto& key : *invalidated) props->second.erase(key);
  notify([&](BluezObserver& o) { o.propertiesChanged(s.path, *known, *changed, *invalidated); });
}

// Reported only for devices still present in the mirror.
void BluezClient::onDisconnected(const Signal& s) {
  if (!fromOwner(s) || s.arguments.size() != 2) return;
  auto* reason = s.arguments[0].asString();
  auto* message = s.arguments[1].asString();
  if (!reason || !message || !properties(s.path, BluezInterface::device)) return;
  notify([&](BluezObserver& o) { o.deviceDisconnected(s.path, *reason, *message); });
}

// ---- the mirror ----

const PropertyMap* BluezClient::properties(const ObjectPath& path, BluezInterface interface) const {
  auto object = objects_.find(path);
  if (object == objects_.end()) return nullptr;
  auto it = object->second.find(interface);
  return it == object->second.end() ? nullptr : &it->second;
}

// Builds a fresh Info from the mirror on each call; it gives nullopt when the path or the
// interface is absent.
template <class Info>
std::optional<Info> BluezClient::snapshot(const ObjectPath& path, BluezInterface interface) const {
  auto* p = properties(path, interface);
  return p ? std::optional<Info>(Info::from(path, *p)) : std::nullopt;
}

// The empty parent lists every adapter in the mirror.
std::vector<AdapterInfo> BluezClient::adapters() const {
  return childrenOf<AdapterInfo>(objects_, BluezInterface::adapter, "", {});
}

std::optional<AdapterInfo> BluezClient::adapter(const ObjectPath& path) const {
  return snapshot<AdapterInfo>(path, BluezInterface::adapter);
}

std::vector<DeviceInfo> BluezClient::devices(const ObjectPath& adapter) const {
  return childrenOf<DeviceInfo>(objects_, BluezInterface::device, "Adapter", adapter);
}

std::optional<DeviceInfo> BluezClient::device(const ObjectPath& path) const {
  return snapshot<DeviceInfo>(path, BluezInterface::device);
}

std::vector<GattServiceInfo> BluezClient::services(const ObjectPath& device) const {
  return childrenOf<GattServiceInfo>(objects_, BluezInterface::gattService, "Device", device);
}

std::optional<GattServiceInfo> BluezClient::service(const ObjectPath& path) const {
  return snapshot<GattServiceInfo>(path, BluezInterface::gattService);
}

std::vector<GattCharacteristicInfo> BluezClient::characteristics(const ObjectPath& service) const {
  return childrenOf<GattCharacteristicInfo>(objects_, BluezInterface::gattCharacteristic, "Service", service);
}

std::optional<GattCharacteristicInfo> BluezClient::characteristic(const ObjectPath& path) const {
  return snapshot<GattCharacteristicInfo>(path, BluezInterface::gattCharacteristic);
}

// Without the empty-device guard, childrenOf would search the services of every device; the first
// service whose UUID matches in canonical form wins.
std::optional<GattServiceInfo> BluezClient::findService(const ObjectPath& device, std::string_view uuid) const {
  if (device.empty()) return std::nullopt;
  for (auto& s : services(device))
    if (sameUuid(s.uuid, uuid)) return s;
  return std::nullopt;
}

// Guarded like findService, so an empty service path never matches characteristics of other
// services.
std::optional<GattCharacteristicInfo> BluezClient::findCharacteristic(const ObjectPath& service,
                                                                      std::string_view uuid) const {
  if (service.empty()) return std::nullopt;
  for (auto& c : characteristics(service))
    if (sameUuid(c.uuid, uuid)) return c;
  return std::nullopt;
}

// ---- calls ----

void BluezClient::callBluez(const ObjectPath& path, const char* interface, const char* member, Arguments arguments,
                            std::function<void(Response<MethodReply>)> done, std::chrono::milliseconds timeout) {
  // If the client is destroyed before the reply arrives, done is never called.
  std::weak_ptr<BluezClient> weak = weak_from_this();
  connection_->call({kBluezService, path, interface, member, std::move(arguments), timeout},
                    [weak, done = std::move(done)](Response<MethodReply> reply) {
                      if (weak.lock() && done) done(std::move(reply));
                    });
}

void BluezClient::callForStatus(const ObjectPath& path, const char* interface, const char* member,
                                Arguments arguments, StatusHandler done, std::chrono::milliseconds timeout) {
  // Only success or the error survives; any values in the reply are discarded.
  callBluez(
      path, interface, member, std::move(arguments),
      [done = std::move(done)](Response<MethodReply> reply) {
        if (done) done(reply.isError() ? Status::error(*reply.error()) : Status::success());
      },
      timeout);
}

void BluezClient::setDiscoveryFilter(const ObjectPath& adapter, const DiscoveryFilter& filter, StatusHandler done) {
  std::vector<std::string> uuids;
  // Each UUID is canonicalised; one that cannot be parsed is passed on as given.
  for (auto& u : filter.uuids) uuids.push_back(canonicalUuid(u).value_or(u));
  PropertyMap options{{"UUIDs", DBusValue::stringArray(uuids)},
                      {"Transport", DBusValue::string(filter.transport)},
                      {"DuplicateData", DBusValue::boolean(filter.duplicateData)}};
  // RSSI joins the options only when the filter sets it.
  if (filter.rssi) options["RSSI"] = DBusValue::int16(*filter.rssi);
  callForStatus(adapter, interface_names::kAdapter, "SetDiscoveryFilter", {fromPropertyMap(options)}, std::move(done));
}

void BluezClient::startDiscovery(const ObjectPath& adapter, StatusHandler done) {
  callForStatus(adapter, interface_names::kAdapter, "StartDiscovery", {}, std::move(done));
}

void BluezClient::stopDiscovery(const ObjectPath& adapter, StatusHandler done) {
  callForStatus(adapter, interface_names::kAdapter, "StopDiscovery", {}, std::move(done));
}

void BluezClient::setPowered(const ObjectPath& adapter, bool powered, StatusHandler done) {
  // Powered goes through Properties.Set, with the interface name, the property name and the value
  // wrapped in a variant.
  callForStatus(adapter, interface_names::kProperties, "Set",
                {DBusValue::string(interface_names::kAdapter), DBusValue::string("Powered"),
                 DBusValue::variant(DBusValue::boolean(powered))},
                std::move(done));
}

void BluezClient::connect(const ObjectPath& device, StatusHandler done, std::chrono::milliseconds timeout) {
  callForStatus(device, interface_names::kDevice, "Connect", {}, std::move(done), timeout);
}

void BluezClient::disconnect(const ObjectPath& device, StatusHandler done) {
  callForStatus(device, interface_names::kDevice, "Disconnect", {}, std::move(done));
}

void BluezClient::startNotify(const ObjectPath& characteristic, StatusHandler done,
                              std::chrono::milliseconds timeout) {
  callForStatus(characteristic, interface_names::kGattCharacteristic, "StartNotify", {}, std::move(done), timeout);
}

void BluezClient::stopNotify(const ObjectPath& characteristic, StatusHandler done, std::chrono::milliseconds timeout) {
  callForStatus(characteristic, interface_names::kGattCharacteristic, "StopNotify", {}, std::move(done), timeout);
}

void BluezClient::writeValue(const ObjectPath& characteristic, const Bytes& value, GattWriteType type,
                             StatusHandler done, std::chrono::milliseconds timeout) {
  // GattWriteType maps to bluetoothd's "type" option; anything but command is sent as a request.
  PropertyMap options{{"type", DBusValue::string(type == GattWriteType::command ? "command" : "request")}};
  callForStatus(characteristic, interface_names::kGattCharacteristic, "WriteValue",
                {DBusValue::bytes(value), fromPropertyMap(options)}, std::move(done), timeout);
}

void BluezClient::readValue(const ObjectPath& characteristic, std::function<void(Response<Bytes>)> done) {
  // An empty options dictionary is passed because ReadValue takes one.
  callBluez(characteristic, interface_names::kGattCharacteristic, "ReadValue", {fromPropertyMap({})},
            [done = std::move(done)](Response<MethodReply> reply) {
              if (!done) return;
              if (reply.isError()) return done(Response<Bytes>::error(*reply.error()));
              auto& values = reply.value()->values;
              // Exactly one byte-array value is accepted; any other reply becomes an
              // InvalidSignature error rather than empty data.
              if (values.size() != 1 || !values[0].asBytes())
                return done(Response<Bytes>::error(
                    dbusError(dbus_errors::kInvalidSignature, "ReadValue answered in an unknown shape.")));
              done(Response<Bytes>::object(*values[0].asBytes()));
            });
}

}  // namespace mobrix::platform::bluez
