// The fake bluetoothd: start and stop, devices, discovery. The link and GATT are in
// fake_bluez_link.cpp.
#include "tests/support/bluez_fake/fake_bluez_objects.hpp"

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <utility>

namespace mobrix::testsupport::bluez {

using namespace fake_detail;

// ---- start and stop ----

FakeBluez::FakeBluez(Options options) : options_(std::move(options)) {
  // The adapter object sits under /org/bluez, e.g. adapterName hci0 gives /org/bluez/hci0, and
  // every device path is built beneath it in addDevice.
  adapterPath_ = "/org/bluez/" + options_.adapterName;
  powered_ = options_.powered;
}

std::shared_ptr<FakeBluez> FakeBluez::start(const std::string& busAddress, Options options) {
  // Owned by a shared_ptr before install runs, because install and the handlers take
  // weak_from_this, which yields nothing until a shared_ptr owns the object.
  std::shared_ptr<FakeBluez> fake(new FakeBluez(std::move(options)));
  fake->install(busAddress);
  return fake;
}

void FakeBluez::install(const std::string& busAddress) {
  auto opened = platform::bluez::DBusConnection::openBus(busAddress);
  if (opened.isError()) throw std::runtime_error("fake bluez: " + opened.error()->localizedDescription());
  connection_ = *opened.value();
  // Handlers and objects are in place before the name is requested, so calls arriving once
  // org.bluez is owned already find them.
  server_ = std::make_unique<ObjectServer>(connection_);
  registerHandlers();
  exportRoot();
  std::weak_ptr<FakeBluez> weak = weak_from_this();
  // Sessions of a client end when it leaves the bus.
  subscriptions_.push_back(connection_->subscribe(
      {"org.freedesktop.DBus", "/org/freedesktop/DBus", {}, "org.freedesktop.DBus", "NameOwnerChanged", {}},
      [weak](const platform::bluez::Signal& s) {
        auto self = weak.lock();
        // NameOwnerChanged carries name, old owner and new owner; an empty new owner on a unique
        // name (leading ':') means that client's connection is gone, and the name is handed to
        // clientLeft.
        if (!self || s.sender != "org.freedesktop.DBus" || s.arguments.size() != 3) return;
        auto* name = s.arguments[0].asString();
        auto* newOwner = s.arguments[2].asString();
        if (name && newOwner && newOwner->empty() && !name->empty() && (*name)[0] == ':') self->clientLeft(*name);
      }));
  // The answer arrives later on the main queue, so ready_ or startError_ is only set after it
  // runs, and that is what the test bed waits for.
  connection_->call({"org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
                     {DBusValue::string(platform::bluez::kBluezService), DBusValue::uint32(4 /* do not queue */)},
                     {}},
                    [weak](Response<platform::bluez::MethodReply> reply) {
                      auto self = weak.lock();
                      if (!self) return;
                      // In the RequestName reply, 1 means this connection became primary owner;
                      // any other single code means the name stays with another connection.
                      if (reply.isError()) {
                        self->startError_ = *reply.error();
                      } else if (reply.value()->values.size() == 1 && reply.value()->values[0].asUInt32() &&
                                 *reply.value()->values[0].asUInt32() == 1) {
                        self->ready_ = true;
                      } else {
                        self->startError_ = Error("org.freedesktop.DBus.Error.AddressInUse", 0, "org.bluez is taken");
                      }
                    });
}

// Cancels pending timers and detaches each peripheral before the devices are freed, so no timer or
// peripheral is left pointing at a destroyed Device; subscriptions are dropped before the object
// server goes.
FakeBluez::~FakeBluez() {
  auto& queue = platform::MainQueue::shared();
  if (advertiseTimer_) queue.cancel(advertiseTimer_);
  for (auto& [path, d] : devices_) {
    if (d->connectTimer) queue.cancel(d->connectTimer);
    d->peripheral->attach(nullptr);
  }
  heldWrites_.clear();
  devices_.clear();
  for (auto id : subscriptions_) connection_->unsubscribe(id);
  server_.reset();
}

void FakeBluez::publish(const std::string& path, InterfaceMap interfaces) {
  // Every bluetoothd object also lists these two, with no properties.
  interfaces["org.freedesktop.DBus.Introspectable"];
  interfaces["org.freedesktop.DBus.Properties"];
  server_->addObject(path, std::move(interfaces));
}

void FakeBluez::exportRoot() {
  // The root object carries the manager interfaces with no properties.
  publish("/org/bluez", {{"org.bluez.AgentManager1", {}}, {"org.bluez.ProfileManager1", {}}});
  // Powered and PowerState both follow powered_ at export time; Discovering starts false and is
  // flipped by startDiscovery and discoveryEnded.
  InterfaceMap adapter{
      {names::kAdapter,
       {{"Address", DBusValue::string(options_.adapterAddress)},
        {"AddressType", DBusValue::string("public")},
        {"Name", DBusValue::string("mobrix-test")},
        {"Alias", DBusValue::string("mobrix-test")},
        {"Class", DBusValue::uint32(0)},
        {"Powered", DBusValue::boolean(powered_)},
        {"PowerState", DBusValue::string(powered_ ? "on" : "off")},
        {"Discoverable", DBusValue::boolean(false)},
        {"DiscoverableTimeout", DBusValue::uint32(180)},
        {"Pairable", DBusValue::boolean(true)},
        {"PairableTimeout", DBusValue::uint32(0)},
        {"Discovering", DBusValue::boolean(false)},
        {"UUIDs", DBusValue::stringArray({})},
        {"Roles", DBusValue::stringArray({"central", "peripheral"})}}},
      {"org.bluez.GattManager1", {}}};
  publish(adapterPath_, std::move(adapter));
}

void FakeBluez::registerHandlers() {
  std::weak_ptr<FakeBluez> weak = weak_from_this();
  // Wraps a member handler: the weak pointer makes calls arriving after the fake is gone do
  // nothing, and each routed call records its sender in clients_ before the handler runs.
  auto route = [weak](void (FakeBluez::*member)(const CallInfo&, PendingReply)) {
    return [weak, member](const CallInfo& call, PendingReply reply) {
      auto self = weak.lock();
      if (!self) return;
      self->clients_.insert(call.sender);
      (self.get()->*member)(call, std::move(reply));
    };
  };
  server_->onMethod(names::kAdapter, "SetDiscoveryFilter", route(&FakeBluez::setDiscoveryFilter));
  server_->onMethod(names::kAdapter, "StartDiscovery", route(&FakeBluez::startDiscovery));
  server_->onMethod(names::kAdapter, "StopDiscovery", route(&FakeBluez::stopDiscovery));
  server_->onMethod(names::kDevice, "Connect", route(&FakeBluez::connect));
  server_->onMethod(names::kDevice, "Disconnect", route(&FakeBluez::disconnect));
  server_->onMethod(names::kGattCharacteristic, "StartNotify", route(&FakeBluez::startNotify));
  server_->onMethod(names::kGattCharacteristic, "StopNotify", route(&FakeBluez::stopNotify));
  server_->onMethod(names::kGattCharacteristic, "WriteValue", route(&FakeBluez::writeValue));
  server_->onMethod(names::kGattCharacteristic, "ReadValue", route(&FakeBluez::readValue));
  // A non-boolean value is refused with invalid arguments; if the fake is already gone, a boolean
  // is accepted and ignored.
  server_->onSet(names::kAdapter, "Powered", [weak](const std::string&, const DBusValue& value) -> std::optional<Error> {
    auto self = weak.lock();
    if (!value.asBool()) return Error(errors::kInvalidArguments, 0, kInvalidArgs);
    if (self) self->setPowered(*value.asBool());
    return std::nullopt;
  });
}

// ---- devices ----

std::string FakeBluez::addDevice(std::shared_ptr<FakePeripheral> peripheral, DeviceOptions options) {
  auto d = std::make_unique<Device>();
  d->owner = this;
  // Generated addresses come from the counter's low 16 bits, e.g. nextAddress_ 0x0102 gives
  // C0:00:00:00:01:02; the counter advances on every call, whether an address was given or not.
  if (options.address.empty()) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "C0:00:00:00:%02X:%02X", (nextAddress_ >> 8) & 0xFF, nextAddress_ & 0xFF);
    options.address = buffer;
  }
  ++nextAddress_;
  d->address = options.address;
  std::string part = options.address;
  // Colons become underscores for the object path, e.g. /org/bluez/hci0/dev_C0_00_00_00_01_02.
  std::replace(part.begin(), part.end(), ':', '_');
  d->path = adapterPath_ + "/dev_" + part;
  d->options = options;
  d->peripheral = std::move(peripheral);
  // The peripheral gets a raw pointer to its Device; removeDevice and the destructor clear it with
  // attach(nullptr).
  d->peripheral->attach(d.get());
  auto path = d->path;
  // The reference is taken before the unique_ptr moves into the map; the Device itself keeps its
  // address, so ref stays valid.
  auto& ref = *d;
  devices_[path] = std::move(d);
  // A cached device is published at once without RSSI; others appear only when discovery hears
  // them.
  if (options.cached) exportDevice(ref, std::nullopt);
  return path;
}

// Tears down in order: pending connect, then a live link (peripheral first, then the fake's side
// with a local reason), GATT objects, the device object, the peripheral's back pointer, and last
// the Device, which d points into. An unknown path does nothing.
void FakeBluez::removeDevice(const std::string& path) {
  auto* d = device(path);
  if (!d) return;
  if (d->connecting) cancelConnect(*d);
  if (d->connected) {
    d->peripheral->disconnect();
    tearDown(*d, "org.bluez.Reason.Local");
  }
  withdrawGatt(*d);
  server_->removeObject(d->path);
  d->peripheral->attach(nullptr);
  devices_.erase(path);
}

FakeBluez::Device* FakeBluez::device(const std::string& path) {
  auto it = devices_.find(path);
  return it == devices_.end() ? nullptr : it->second.get();
}

const FakeBluez::Device* FakeBluez::device(const std::string& path) const {
  auto it = devices_.find(path);
  return it == devices_.end() ? nullptr : it->second.get();
}

std::pair<FakeBluez::Device*, FakeBluez::Characteristic*> FakeBluez::characteristicAt(const std::string& path) {
  for (auto& [devicePath, d] : devices_) {
    // The prefix is devicePath plus '/', so /dev_A does not claim characteristics of /dev_AB;
    // inside a matching device the path must match exactly.
    if (path.compare(0, devicePath.size() + 1, devicePath + "/") != 0) continue;
    for (auto& [service, c] : d->characteristics)
      if (c.path == path) return {d.get(), &c};
  }
  return {nullptr, nullptr};
}

// Before services are resolved only advertised UUIDs count; afterwards each primary service's UUID
// is added, and all are canonicalized.
std::vector<std::string> FakeBluez::deviceUuids(const Device& d) const {
  auto uuids = d.peripheral->advertisement().serviceUuids;
  if (d.resolved)
    for (auto& s : d.services)
      if (s.primary) uuids.push_back(s.uuid);
  return canonicalAll(uuids);
}

// ad is empty for a cached export: properties then come from the peripheral's current
// advertisement and no RSSI is set. Alias falls back to the address when no name is advertised;
// Name and ManufacturerData appear only when advertised.
void FakeBluez::exportDevice(Device& d, const std::optional<FakePeripheral::Advertisement>& ad) {
  auto advert = ad ? *ad : d.peripheral->advertisement();
  PropertyMap props{{"Address", DBusValue::string(d.address)},
                    {"AddressType", DBusValue::string(d.options.addressType)},
                    {"Alias", DBusValue::string(advert.name.value_or(d.address))},
                    {"Paired", DBusValue::boolean(false)},
                    {"Bonded", DBusValue::boolean(false)},
                    {"Trusted", DBusValue::boolean(false)},
                    {"Blocked", DBusValue::boolean(false)},
                    {"LegacyPairing", DBusValue::boolean(false)},
                    {"Connected", DBusValue::boolean(false)},
                    {"UUIDs", DBusValue::stringArray(canonicalAll(advert.serviceUuids))},
                    {"Adapter", DBusValue::objectPath(adapterPath_)},
                    {"ServicesResolved", DBusValue::boolean(false)},
                    {"AdvertisingFlags", DBusValue::bytes({0x06})}};
  if (advert.name) props["Name"] = DBusValue::string(*advert.name);
  if (!advert.manufacturerData.empty()) props["ManufacturerData"] = manufacturerValue(advert.manufacturerData);
  if (ad) props["RSSI"] = DBusValue::int16(ad->rssi);
  d.exported = true;
  publish(d.path, {{names::kDevice, props}});
}

// ---- discovery ----

void FakeBluez::setDiscoveryFilter(const CallInfo& call, PendingReply reply) {
  // Keys are checked one by one, and the first bad key or value fails the whole call with nothing
  // stored; any key not listed below also fails.
  if (call.signature != "a{sv}") return reply.fail(errors::kInvalidArguments, kInvalidArgs);
  if (!powered_) return reply.fail(errors::kNotReady, "Resource Not Ready");
  Filter filter;
  bool rssi = false, pathloss = false;
  auto options = platform::bluez::toPropertyMap(call.arguments[0]);
  for (auto& [key, value] : *options) {
    bool ok = true;
    if (key == "UUIDs") {
      auto uuids = value.asStrings();
      // UUIDs must be a string array whose every entry canonicalizes.
      ok = uuids && value.signature() == "as";
      for (auto& u : uuids.value_or(std::vector<std::string>{})) {
        auto c = canonicalUuid(u);
        ok = ok && c.has_value();
        if (c) filter.uuids.push_back(*c);
      }
    } else if (key == "RSSI") {
      ok = value.asInt16() != nullptr;
      if (ok) filter.rssi = *value.asInt16();
      rssi = true;
    } else if (key == "Pathloss") {
      ok = value.asUInt16() != nullptr;
      pathloss = true;
    } else if (key == "Transport") {
      ok = value.asString() && (*value.asString() == "auto" || *value.asString() == "bredr" || *value.asString() == "le");
      if (ok) filter.transport = *value.asString();
    } else if (key == "DuplicateData") {
      ok = value.asBool() != nullptr;
      if (ok) filter.duplicateData = *value.asBool();
    } else if (key == "Discoverable") {
      ok = value.asBool() != nullptr;
    } else if (key == "Pattern") {
      ok = value.asString() != nullptr;
    } else {
      ok = false;
    }
    if (!ok) return reply.fail(errors::kInvalidArguments, kInvalidArgs);
  }
  // RSSI and Pathloss together are rejected even when each is valid on its own.
  if (rssi && pathloss) return reply.fail(errors::kInvalidArguments, kInvalidArgs);
  // A later call replaces this sender's filter; an empty dictionary stores a default Filter.
  filters_[call.sender] = filter;
  reply.reply();
}

// Each client holds at most one session; a second StartDiscovery from the same sender fails with
// InProgress.
void FakeBluez::startDiscovery(const CallInfo& call, PendingReply reply) {
  if (!call.signature.empty()) return reply.fail(errors::kInvalidArguments, kInvalidArgs);
  if (!powered_) return reply.fail(errors::kNotReady, "Resource Not Ready");
  if (sessions_.count(call.sender)) return reply.fail(errors::kInProgress, "Operation already in progress");
  bool first = sessions_.empty();
  sessions_.insert(call.sender);
  // Only the first session flips Discovering and starts the advertising timer; later sessions
  // share it.
  if (first) {
    server_->changeProperties(adapterPath_, names::kAdapter, {{"Discovering", DBusValue::boolean(true)}});
    std::weak_ptr<FakeBluez> weak = weak_from_this();
    advertiseTimer_ = platform::MainQueue::shared().schedule(
        options_.advertisingInterval,
        [weak] {
          if (auto self = weak.lock()) self->advertise();
        },
        true);
  }
  // After replying, a zero-delay advertise() is queued on every start, so a new session hears
  // devices without waiting out advertisingInterval.
  reply.reply();
  // The first advertisements are heard at once.
  later(std::chrono::milliseconds(0), [](FakeBluez& self) { self.advertise(); });
}

void FakeBluez::stopDiscovery(const CallInfo& call, PendingReply reply) {
  if (!call.signature.empty()) return reply.fail(errors::kInvalidArguments, kInvalidArgs);
  if (!powered_) return reply.fail(errors::kNotReady, "Resource Not Ready");
  // Stopping a session this client never started fails without touching other clients' sessions.
  if (!sessions_.count(call.sender)) return reply.fail(errors::kFailed, "No discovery started");
  endSession(call.sender);
  reply.reply();
}

void FakeBluez::endSession(const std::string& client) {
  // Unknown clients are ignored; discovery ends only when the last session goes.
  if (!sessions_.erase(client)) return;
  if (sessions_.empty()) discoveryEnded();
}

void FakeBluez::discoveryEnded() {
  if (advertiseTimer_) platform::MainQueue::shared().cancel(advertiseTimer_);
  advertiseTimer_ = 0;
  server_->changeProperties(adapterPath_, names::kAdapter, {{"Discovering", DBusValue::boolean(false)}});
  // Signal strength is only known while discovering.
  for (auto& [path, d] : devices_) {
    auto* props = server_->properties(path, names::kDevice);
    // RSSI is invalidated, removed rather than given a new value, on every device that has it.
    if (props && props->count("RSSI")) server_->changeProperties(path, names::kDevice, {}, {"RSSI"});
  }
}

// An advertisement is wanted if any session's filter accepts it; duplicateData becomes true if any
// accepting filter asked for it. A session that never set a filter uses a default Filter.
bool FakeBluez::wanted(const FakePeripheral::Advertisement& ad, bool& duplicateData) const {
  bool any = false;
  duplicateData = false;
  auto advertised = canonicalAll(ad.serviceUuids);
  for (auto& client : sessions_) {
    auto it = filters_.find(client);
    Filter filter = it == filters_.end() ? Filter{} : it->second;
    if (filter.transport == "bredr") continue;
    // RSSI is a floor: with a filter of -70, an advertisement at -80 is skipped and one at -60
    // kept.
    if (filter.rssi && ad.rssi < *filter.rssi) continue;
    // An empty UUID list matches everything; otherwise one shared UUID is enough.
    bool match = filter.uuids.empty();
    for (auto& u : filter.uuids) match = match || std::find(advertised.begin(), advertised.end(), u) != advertised.end();
    if (!match) continue;
    any = true;
    duplicateData = duplicateData || filter.duplicateData;
  }
  return any;
}

// Runs on each timer tick and after StartDiscovery; devices that are connected, connecting or not
// advertising stay silent.
void FakeBluez::advertise() {
  if (sessions_.empty()) return;
  for (auto& [path, d] : devices_) {
    if (d->connected || d->connecting || !d->peripheral->advertising()) continue;
    auto ad = d->peripheral->advertisement();
    bool duplicateData = false;
    if (!wanted(ad, duplicateData)) continue;
    // On first sighting the whole device is exported with RSSI, and nothing else is emitted for it
    // this round.
    if (!d->exported) {
      exportDevice(*d, ad);
      continue;
    }
    auto* props = server_->properties(path, names::kDevice);
    if (!props) continue;
    PropertyMap changed;
    auto rssi = DBusValue::int16(ad.rssi);
    auto it = props->find("RSSI");
    // Only differences are sent, so an unchanged advertisement produces no change signal;
    // ManufacturerData is resent even when equal if some filter asked for duplicate data.
    if (it == props->end() || it->second != rssi) changed["RSSI"] = rssi;
    if (!ad.manufacturerData.empty()) {
      auto data = manufacturerValue(ad.manufacturerData);
      it = props->find("ManufacturerData");
      if (duplicateData || it == props->end() || it->second != data) changed["ManufacturerData"] = data;
    }
    if (ad.name) {
      auto name = DBusValue::string(*ad.name);
      it = props->find("Name");
      // Name and Alias change together, matching exportDevice, which sets Alias from the
      // advertised name.
      if (it == props->end() || it->second != name) {
        changed["Name"] = name;
        changed["Alias"] = name;
      }
    }
    if (!changed.empty()) server_->changeProperties(path, names::kDevice, std::move(changed));
  }
}

// One entry per active session with its filter, using defaults for sessions that never set one.
std::vector<FakeBluez::DiscoverySession> FakeBluez::discoverySessions() const {
  std::vector<DiscoverySession> out;
  for (auto& client : sessions_) {
    auto it = filters_.find(client);
    Filter filter = it == filters_.end() ? Filter{} : it->second;
    out.push_back({client, filter.uuids, filter.transport, filter.duplicateData});
  }
  return out;
}

}  // namespace mobrix::testsupport::bluez
