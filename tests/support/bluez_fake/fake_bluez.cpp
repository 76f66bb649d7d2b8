#include "tests/support/bluez_fake/fake_bluez.hpp"

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <utility>

#include "mobrix/platform/internal/bluez/bluez_client.hpp"

namespace mobrix::testsupport::bluez {

using platform::bluez::canonicalUuid;
using platform::bluez::sameUuid;
namespace names = platform::bluez::interface_names;
namespace errors = platform::bluez::bluez_errors;

namespace {

constexpr const char* kDescriptor = "org.bluez.GattDescriptor1";
constexpr const char* kClientConfiguration = "00002902-0000-1000-8000-00805f9b34fb";
constexpr const char* kLinkAbort = "le-connection-abort-by-local";
constexpr const char* kInvalidArgs = "Invalid arguments in method call";
constexpr const char* kNotSupportedText = "Operation is not supported";
constexpr const char* kNotConnectedText = "Not connected";

std::string handlePart(const char* kind, unsigned handle) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%s%04x", kind, handle);
  return buffer;
}

DBusValue manufacturerValue(const std::map<std::uint16_t, Bytes>& data) {
  std::vector<std::pair<DBusValue, DBusValue>> entries;
  for (auto& [company, bytes] : data)
    entries.emplace_back(DBusValue::uint16(company), DBusValue::variant(DBusValue::bytes(bytes)));
  return DBusValue::dict("q", "v", std::move(entries));
}

std::vector<std::string> canonicalAll(const std::vector<std::string>& uuids) {
  std::vector<std::string> out;
  for (auto& u : uuids) {
    auto c = canonicalUuid(u).value_or(u);
    if (std::find(out.begin(), out.end(), c) == out.end()) out.push_back(c);
  }
  return out;
}

// The message newer bluetoothd sends with each reason.
std::string disconnectMessage(const std::string& reason) {
  if (reason == "org.bluez.Reason.Timeout") return "Connection timeout";
  if (reason == "org.bluez.Reason.Remote") return "Connection terminated by remote user";
  if (reason == "org.bluez.Reason.Local") return "Connection terminated by local host";
  return "Unknown disconnection";
}

bool hasFlag(const std::vector<std::string>& flags, const char* flag) {
  return std::find(flags.begin(), flags.end(), flag) != flags.end();
}

}  // namespace

struct FakeBluez::Characteristic {
  std::string path;
  std::string uuid;            // canonical
  std::string peripheralUuid;  // as the peripheral named it
  std::vector<std::string> flags;
  std::string descriptorPath;  // the notify CCC, when the flags allow notifications
  std::set<std::string> notifySessions;
};

struct FakeBluez::GattService {
  std::string path;
  std::string uuid;
  std::string peripheralUuid;
  bool primary = true;
};

struct FakeBluez::Device : FakePeripheral::Link {
  FakeBluez* owner = nullptr;
  std::string path;
  std::string address;
  DeviceOptions options;
  std::shared_ptr<FakePeripheral> peripheral;
  bool exported = false;
  bool connecting = false;
  bool connected = false;
  bool resolved = false;
  bool gattExported = false;
  ConnectAnswer answer = ConnectAnswer::link;
  PendingReply connectWaiter;
  platform::TimerId connectTimer = 0;
  std::uint64_t attempt = 0;  // connect attempts and links, so stale callbacks are told apart
  int connectRequests = 0;
  std::vector<GattService> services;
  std::vector<std::pair<std::size_t, Characteristic>> characteristics;  // service index, characteristic

  void notified(const std::string& service, const std::string& characteristic, const Bytes& value) override {
    owner->onNotified(*this, service, characteristic, value);
  }
  void dropped() override { owner->onDropped(*this); }
};

// ---- start and stop ----

FakeBluez::FakeBluez(Options options) : options_(std::move(options)) {
  adapterPath_ = "/org/bluez/" + options_.adapterName;
  powered_ = options_.powered;
}

std::shared_ptr<FakeBluez> FakeBluez::start(const std::string& busAddress, Options options) {
  std::shared_ptr<FakeBluez> fake(new FakeBluez(std::move(options)));
  fake->install(busAddress);
  return fake;
}

void FakeBluez::install(const std::string& busAddress) {
  auto opened = platform::bluez::DBusConnection::openBus(busAddress);
  if (opened.isError()) throw std::runtime_error("fake bluez: " + opened.error()->localizedDescription());
  connection_ = *opened.value();
  server_ = std::make_unique<ObjectServer>(connection_);
  registerHandlers();
  exportRoot();
  std::weak_ptr<FakeBluez> weak = weak_from_this();
  // Sessions of a client end when it leaves the bus.
  subscriptions_.push_back(connection_->subscribe(
      {"org.freedesktop.DBus", "/org/freedesktop/DBus", {}, "org.freedesktop.DBus", "NameOwnerChanged", {}},
      [weak](const platform::bluez::Signal& s) {
        auto self = weak.lock();
        if (!self || s.sender != "org.freedesktop.DBus" || s.arguments.size() != 3) return;
        auto* name = s.arguments[0].asString();
        auto* newOwner = s.arguments[2].asString();
        if (name && newOwner && newOwner->empty() && !name->empty() && (*name)[0] == ':') self->clientLeft(*name);
      }));
  connection_->call({"org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
                     {DBusValue::string(platform::bluez::kBluezService), DBusValue::uint32(4 /* do not queue */)},
                     {}},
                    [weak](Response<platform::bluez::MethodReply> reply) {
                      auto self = weak.lock();
                      if (!self) return;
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

template <class F>
void FakeBluez::later(std::chrono::milliseconds delay, F&& f) {
  std::weak_ptr<FakeBluez> weak = weak_from_this();
  // One left behind by a destroyed fake finds nothing to do.
  platform::MainQueue::shared().schedule(delay, [weak, f = std::forward<F>(f)]() mutable {
    if (auto self = weak.lock()) f(*self);
  });
}

void FakeBluez::publish(const std::string& path, InterfaceMap interfaces) {
  // Every bluetoothd object also lists these two, with no properties.
  interfaces["org.freedesktop.DBus.Introspectable"];
  interfaces["org.freedesktop.DBus.Properties"];
  server_->addObject(path, std::move(interfaces));
}

void FakeBluez::exportRoot() {
  publish("/org/bluez", {{"org.bluez.AgentManager1", {}}, {"org.bluez.ProfileManager1", {}}});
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
  if (options.address.empty()) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "C0:00:00:00:%02X:%02X", (nextAddress_ >> 8) & 0xFF, nextAddress_ & 0xFF);
    options.address = buffer;
  }
  ++nextAddress_;
  d->address = options.address;
  std::string part = options.address;
  std::replace(part.begin(), part.end(), ':', '_');
  d->path = adapterPath_ + "/dev_" + part;
  d->options = options;
  d->peripheral = std::move(peripheral);
  d->peripheral->attach(d.get());
  auto path = d->path;
  auto& ref = *d;
  devices_[path] = std::move(d);
  if (options.cached) exportDevice(ref, std::nullopt);
  return path;
}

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
    if (path.compare(0, devicePath.size() + 1, devicePath + "/") != 0) continue;
    for (auto& [service, c] : d->characteristics)
      if (c.path == path) return {d.get(), &c};
  }
  return {nullptr, nullptr};
}

std::vector<std::string> FakeBluez::deviceUuids(const Device& d) const {
  auto uuids = d.peripheral->advertisement().serviceUuids;
  if (d.resolved)
    for (auto& s : d.services)
      if (s.primary) uuids.push_back(s.uuid);
  return canonicalAll(uuids);
}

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
  if (call.signature != "a{sv}") return reply.fail(errors::kInvalidArguments, kInvalidArgs);
  if (!powered_) return reply.fail(errors::kNotReady, "Resource Not Ready");
  Filter filter;
  bool rssi = false, pathloss = false;
  auto options = platform::bluez::toPropertyMap(call.arguments[0]);
  for (auto& [key, value] : *options) {
    bool ok = true;
    if (key == "UUIDs") {
      auto uuids = value.asStrings();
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
  if (rssi && pathloss) return reply.fail(errors::kInvalidArguments, kInvalidArgs);
  filters_[call.sender] = filter;
  reply.reply();
}

void FakeBluez::startDiscovery(const CallInfo& call, PendingReply reply) {
  if (!call.signature.empty()) return reply.fail(errors::kInvalidArguments, kInvalidArgs);
  if (!powered_) return reply.fail(errors::kNotReady, "Resource Not Ready");
  if (sessions_.count(call.sender)) return reply.fail(errors::kInProgress, "Operation already in progress");
  bool first = sessions_.empty();
  sessions_.insert(call.sender);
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
  reply.reply();
  // The first advertisements are heard at once.
  later(std::chrono::milliseconds(0), [](FakeBluez& self) { self.advertise(); });
}

void FakeBluez::stopDiscovery(const CallInfo& call, PendingReply reply) {
  if (!call.signature.empty()) return reply.fail(errors::kInvalidArguments, kInvalidArgs);
  if (!powered_) return reply.fail(errors::kNotReady, "Resource Not Ready");
  if (!sessions_.count(call.sender)) return reply.fail(errors::kFailed, "No discovery started");
  endSession(call.sender);
  reply.reply();
}

void FakeBluez::endSession(const std::string& client) {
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
    if (props && props->count("RSSI")) server_->changeProperties(path, names::kDevice, {}, {"RSSI"});
  }
}

bool FakeBluez::wanted(const FakePeripheral::Advertisement& ad, bool& duplicateData) const {
  bool any = false;
  duplicateData = false;
  auto advertised = canonicalAll(ad.serviceUuids);
  for (auto& client : sessions_) {
    auto it = filters_.find(client);
    Filter filter = it == filters_.end() ? Filter{} : it->second;
    if (filter.transport == "bredr") continue;
    if (filter.rssi && ad.rssi < *filter.rssi) continue;
    bool match = filter.uuids.empty();
    for (auto& u : filter.uuids) match = match || std::find(advertised.begin(), advertised.end(), u) != advertised.end();
    if (!match) continue;
    any = true;
    duplicateData = duplicateData || filter.duplicateData;
  }
  return any;
}

void FakeBluez::advertise() {
  if (sessions_.empty()) return;
  for (auto& [path, d] : devices_) {
    if (d->connected || d->connecting || !d->peripheral->advertising()) continue;
    auto ad = d->peripheral->advertisement();
    bool duplicateData = false;
    if (!wanted(ad, duplicateData)) continue;
    if (!d->exported) {
      exportDevice(*d, ad);
      continue;
    }
    auto* props = server_->properties(path, names::kDevice);
    if (!props) continue;
    PropertyMap changed;
    auto rssi = DBusValue::int16(ad.rssi);
    auto it = props->find("RSSI");
    if (it == props->end() || it->second != rssi) changed["RSSI"] = rssi;
    if (!ad.manufacturerData.empty()) {
      auto data = manufacturerValue(ad.manufacturerData);
      it = props->find("ManufacturerData");
      if (duplicateData || it == props->end() || it->second != data) changed["ManufacturerData"] = data;
    }
    if (ad.name) {
      auto name = DBusValue::string(*ad.name);
      it = props->find("Name");
      if (it == props->end() || it->second != name) {
        changed["Name"] = name;
        changed["Alias"] = name;
      }
    }
    if (!changed.empty()) server_->changeProperties(path, names::kDevice, std::move(changed));
  }
}

std::vector<FakeBluez::DiscoverySession> FakeBluez::discoverySessions() const {
  std::vector<DiscoverySession> out;
  for (auto& client : sessions_) {
    auto it = filters_.find(client);
    Filter filter = it == filters_.end() ? Filter{} : it->second;
    out.push_back({client, filter.uuids, filter.transport, filter.duplicateData});
  }
  return out;
}

// ---- the link ----

void FakeBluez::connect(const CallInfo& call, PendingReply reply) {
  auto* d = device(call.path);
  if (!d) return reply.fail(platform::bluez::dbus_errors::kUnknownObject, "Unknown object");
  if (!call.signature.empty()) return reply.fail(errors::kInvalidArguments, kInvalidArgs);
  if (!powered_) return reply.fail(errors::kNotReady, "Resource Not Ready");
  if (d->connected) return reply.reply();
  if (d->connecting) return reply.fail(errors::kFailed, "Operation already in progress");
  ++d->connectRequests;
  d->connecting = true;
  d->connectWaiter = std::move(reply);
  auto attempt = ++d->attempt;
  auto path = d->path;
  std::weak_ptr<FakeBluez> weak = weak_from_this();
  d->connectTimer = platform::MainQueue::shared().schedule(options_.connectTimeout, [weak, path, attempt] {
    auto self = weak.lock();
    auto* dev = self ? self->device(path) : nullptr;
    if (!dev || !dev->connecting || dev->attempt != attempt) return;
    dev->connectTimer = 0;
    self->cancelConnect(*dev);
  });
  switch (d->answer) {
    case ConnectAnswer::fail:
      later(std::chrono::milliseconds(0), [path, attempt](FakeBluez& self) { self.linkResult(path, attempt, false); });
      break;
    case ConnectAnswer::silence:
      break;
    case ConnectAnswer::link:
      d->peripheral->connect([weak, path, attempt](bool up) {
        if (auto self = weak.lock()) self->linkResult(path, attempt, up);
      });
      break;
  }
}

void FakeBluez::cancelConnect(Device& d) {
  if (!d.connecting) return;
  d.connecting = false;
  ++d.attempt;
  if (d.connectTimer) platform::MainQueue::shared().cancel(d.connectTimer);
  d.connectTimer = 0;
  d.peripheral->disconnect();
  d.connectWaiter.fail(errors::kFailed, kLinkAbort);
}

void FakeBluez::linkResult(const std::string& path, std::uint64_t attempt, bool up) {
  auto* d = device(path);
  if (!d || !d->connecting || d->attempt != attempt) return;
  if (!up) return cancelConnect(*d);
  d->connecting = false;
  if (d->connectTimer) platform::MainQueue::shared().cancel(d->connectTimer);
  d->connectTimer = 0;
  d->connected = true;
  server_->changeProperties(path, names::kDevice, {{"Connected", DBusValue::boolean(true)}});
  d->connectWaiter.reply();
  // Services are resolved after Connect has answered, as bluetoothd does for LE links.
  later(std::chrono::milliseconds(0), [path, attempt](FakeBluez& self) { self.resolveServices(path, attempt); });
}

void FakeBluez::resolveServices(const std::string& path, std::uint64_t link) {
  auto* d = device(path);
  if (!d || !d->connected || d->attempt != link) return;
  if (!d->gattExported) {
    d->services.clear();
    d->characteristics.clear();
    unsigned handle = 0x000a;
    for (auto& s : d->peripheral->services()) {
      GattService service{path + "/" + handlePart("service", handle), canonicalUuid(s.uuid).value_or(s.uuid), s.uuid,
                      s.primary};
      auto serviceIndex = d->services.size();
      d->services.push_back(service);
      InterfaceMap serviceInterfaces{{names::kGattService,
                                      {{"UUID", DBusValue::string(service.uuid)},
                                       {"Device", DBusValue::objectPath(path)},
                                       {"Primary", DBusValue::boolean(service.primary)},
                                       {"Includes", DBusValue::objectPathArray({})},
                                       {"Handle", DBusValue::uint16(static_cast<std::uint16_t>(handle))}}}};
      publish(service.path, std::move(serviceInterfaces));
      handle += 1;
      for (auto& c : s.characteristics) {
        Characteristic ch;
        ch.path = service.path + "/" + handlePart("char", handle);
        ch.uuid = canonicalUuid(c.uuid).value_or(c.uuid);
        ch.peripheralUuid = c.uuid;
        ch.flags = c.flags;
        bool notifies = hasFlag(c.flags, "notify") || hasFlag(c.flags, "indicate");
        PropertyMap props{{"UUID", DBusValue::string(ch.uuid)},
                          {"Service", DBusValue::objectPath(service.path)},
                          {"Flags", DBusValue::stringArray(ch.flags)},
                          {"Handle", DBusValue::uint16(static_cast<std::uint16_t>(handle + 1))},
                          {"MTU", DBusValue::uint16(options_.mtu)}};
        if (notifies) props["Notifying"] = DBusValue::boolean(false);
        InterfaceMap charInterfaces{{names::kGattCharacteristic, props}};
        publish(ch.path, std::move(charInterfaces));
        handle += 2;  // declaration and value
        if (notifies) {
          ch.descriptorPath = ch.path + "/" + handlePart("desc", handle);
          InterfaceMap descInterfaces{{kDescriptor,
                                       {{"UUID", DBusValue::string(kClientConfiguration)},
                                        {"Characteristic", DBusValue::objectPath(ch.path)},
                                        {"Value", DBusValue::bytes({})},
                                        {"Handle", DBusValue::uint16(static_cast<std::uint16_t>(handle))}}}};
          publish(ch.descriptorPath, std::move(descInterfaces));
          handle += 1;
        }
        d->characteristics.emplace_back(serviceIndex, std::move(ch));
      }
    }
    d->gattExported = true;
  }
  d->resolved = true;
  server_->changeProperties(path, names::kDevice, {{"UUIDs", DBusValue::stringArray(deviceUuids(*d))}});
  server_->changeProperties(path, names::kDevice, {{"ServicesResolved", DBusValue::boolean(true)}});
}

void FakeBluez::withdrawGatt(Device& d) {
  for (auto it = d.characteristics.rbegin(); it != d.characteristics.rend(); ++it) {
    if (!it->second.descriptorPath.empty()) server_->removeObject(it->second.descriptorPath);
    server_->removeObject(it->second.path);
  }
  for (auto it = d.services.rbegin(); it != d.services.rend(); ++it) server_->removeObject(it->path);
  d.characteristics.clear();
  d.services.clear();
  d.gattExported = false;
}

void FakeBluez::disconnect(const CallInfo& call, PendingReply reply) {
  auto* d = device(call.path);
  if (!d) return reply.fail(platform::bluez::dbus_errors::kUnknownObject, "Unknown object");
  if (!call.signature.empty()) return reply.fail(errors::kInvalidArguments, kInvalidArgs);
  if (d->connecting) {
    cancelConnect(*d);
    return reply.reply();
  }
  if (!d->connected) return reply.fail(errors::kNotConnected, "Not Connected");
  d->peripheral->disconnect();
  tearDown(*d, "org.bluez.Reason.Local");
  reply.reply();
}

void FakeBluez::tearDown(Device& d, const char* reason) {
  if (!d.connected) return;
  ++d.attempt;
  if (options_.disconnectedSignal)
    server_->emitSignal(d.path, names::kDevice, "Disconnected",
                        {DBusValue::string(reason), DBusValue::string(disconnectMessage(reason))});
  for (auto it = heldWrites_.begin(); it != heldWrites_.end();) {
    if (it->device == d.path) {
      it->reply.fail(errors::kFailed, kNotConnectedText);
      it = heldWrites_.erase(it);
    } else {
      ++it;
    }
  }
  for (auto& [service, c] : d.characteristics) {
    if (c.notifySessions.empty()) continue;
    c.notifySessions.clear();
    server_->changeProperties(c.path, names::kGattCharacteristic, {{"Notifying", DBusValue::boolean(false)}});
  }
  if (!d.options.keepGattAfterDisconnect) withdrawGatt(d);
  if (d.resolved) {
    d.resolved = false;
    server_->changeProperties(d.path, names::kDevice, {{"ServicesResolved", DBusValue::boolean(false)}});
  }
  d.connected = false;
  server_->changeProperties(d.path, names::kDevice, {{"Connected", DBusValue::boolean(false)}});
}

void FakeBluez::onNotified(Device& d, const std::string& service, const std::string& characteristic,
                           const Bytes& value) {
  if (!d.connected) return;
  for (auto& [serviceIndex, c] : d.characteristics) {
    if (!sameUuid(c.peripheralUuid, characteristic) || !sameUuid(d.services[serviceIndex].peripheralUuid, service))
      continue;
    // Without a notify session the CCC is off: bluetoothd never hears the value.
    if (c.notifySessions.empty()) return;
    server_->changeProperties(c.path, names::kGattCharacteristic, {{"Value", DBusValue::bytes(value)}});
    return;
  }
}

void FakeBluez::onDropped(Device& d) {
  if (d.connecting) return cancelConnect(d);
  tearDown(d, "org.bluez.Reason.Remote");
}

void FakeBluez::dropLink(const std::string& path) {
  auto* d = device(path);
  if (!d) return;
  if (d->connecting) return cancelConnect(*d);
  if (!d->connected) return;
  d->peripheral->disconnect();
  tearDown(*d, "org.bluez.Reason.Timeout");
}

void FakeBluez::setPowered(bool powered) {
  if (powered == powered_) return;
  if (!powered) {
    for (auto& [path, d] : devices_) {
      if (d->connecting) cancelConnect(*d);
      if (d->connected) {
        d->peripheral->disconnect();
        tearDown(*d, "org.bluez.Reason.Local");
      }
    }
    bool wasDiscovering = !sessions_.empty();
    sessions_.clear();
    if (wasDiscovering) discoveryEnded();
  }
  powered_ = powered;
  server_->changeProperties(adapterPath_, names::kAdapter,
                            {{"Powered", DBusValue::boolean(powered)}, {"PowerState", DBusValue::string(powered ? "on" : "off")}});
}

void FakeBluez::setConnectAnswer(const std::string& path, ConnectAnswer answer) {
  if (auto* d = device(path)) d->answer = answer;
}

int FakeBluez::connectRequests(const std::string& path) const {
  auto* d = device(path);
  return d ? d->connectRequests : 0;
}

bool FakeBluez::connected(const std::string& path) const {
  auto* d = device(path);
  return d && d->connected;
}

std::string FakeBluez::characteristicPath(const std::string& path, const std::string& service,
                                          const std::string& characteristic) const {
  auto* d = device(path);
  if (!d) return {};
  for (auto& [serviceIndex, c] : d->characteristics)
    if (sameUuid(c.uuid, characteristic) && sameUuid(d->services[serviceIndex].uuid, service)) return c.path;
  return {};
}

// ---- GATT ----

void FakeBluez::startNotify(const CallInfo& call, PendingReply reply) {
  auto [d, c] = characteristicAt(call.path);
  if (!c) return reply.fail(platform::bluez::dbus_errors::kUnknownObject, "Unknown object");
  if (!call.signature.empty()) return reply.fail(errors::kInvalidArguments, kInvalidArgs);
  if (!d->connected) return reply.fail(errors::kFailed, kNotConnectedText);
  if (!hasFlag(c->flags, "notify") && !hasFlag(c->flags, "indicate"))
    return reply.fail(errors::kNotSupported, kNotSupportedText);
  if (!c->notifySessions.insert(call.sender).second) return reply.reply();
  if (c->notifySessions.size() == 1) {
    for (auto& [serviceIndex, ch] : d->characteristics)
      if (&ch == c) d->peripheral->setNotifying(d->services[serviceIndex].peripheralUuid, c->peripheralUuid, true);
    if (holdNotifying_)
      heldNotifying_.push_back(c->path);
    else
      server_->changeProperties(c->path, names::kGattCharacteristic, {{"Notifying", DBusValue::boolean(true)}});
  }
  reply.reply();
}

void FakeBluez::releaseNotify(Device& d, Characteristic& c, const std::string& client) {
  if (!c.notifySessions.erase(client) || !c.notifySessions.empty()) return;
  for (auto& [serviceIndex, ch] : d.characteristics)
    if (&ch == &c && d.connected)
      d.peripheral->setNotifying(d.services[serviceIndex].peripheralUuid, c.peripheralUuid, false);
  server_->changeProperties(c.path, names::kGattCharacteristic, {{"Notifying", DBusValue::boolean(false)}});
}

void FakeBluez::stopNotify(const CallInfo& call, PendingReply reply) {
  auto [d, c] = characteristicAt(call.path);
  if (!c) return reply.fail(platform::bluez::dbus_errors::kUnknownObject, "Unknown object");
  if (!c->notifySessions.count(call.sender)) return reply.fail(errors::kFailed, "No notify session started");
  releaseNotify(*d, *c, call.sender);
  reply.reply();
}

void FakeBluez::writeValue(const CallInfo& call, PendingReply reply) {
  auto [d, c] = characteristicAt(call.path);
  if (!c) return reply.fail(platform::bluez::dbus_errors::kUnknownObject, "Unknown object");
  if (call.signature != "aya{sv}") return reply.fail(errors::kInvalidArguments, kInvalidArgs);
  std::string type;
  auto options = platform::bluez::toPropertyMap(call.arguments[1]);
  for (auto& [key, value] : *options) {
    if (key == "type") {
      auto* t = value.asString();
      if (!t || (*t != "command" && *t != "request" && *t != "reliable"))
        return reply.fail(errors::kInvalidArguments, kInvalidArgs);
      type = *t;
    } else if (key == "offset" && !value.asUInt16()) {
      return reply.fail(errors::kInvalidArguments, kInvalidArgs);
    }
  }
  if (!d->connected) return reply.fail(errors::kFailed, kNotConnectedText);
  auto& value = *call.arguments[0].asBytes();
  if (value.size() > 512) return reply.fail(errors::kInvalidValueLength, "Invalid Length");
  std::string serviceUuid;
  for (auto& [serviceIndex, ch] : d->characteristics)
    if (&ch == c) serviceUuid = d->services[serviceIndex].peripheralUuid;
  if ((type.empty() || type == "request") && hasFlag(c->flags, "write")) {
    for (auto& held : heldWrites_)
      if (held.characteristic == c->path) return reply.fail(errors::kInProgress, "In Progress");
    writes_.push_back({d->path, c->path, call.sender, value, "request"});
    d->peripheral->write(serviceUuid, c->peripheralUuid, value, true);
    if (holdWrites_) {
      heldWrites_.push_back({c->path, d->path, std::move(reply)});
      return;
    }
    return reply.reply();
  }
  if ((type.empty() || type == "command") && hasFlag(c->flags, "write-without-response")) {
    if (value.size() + 3 > options_.mtu) return reply.fail(errors::kFailed, "Failed to initiate write");
    writes_.push_back({d->path, c->path, call.sender, value, "command"});
    d->peripheral->write(serviceUuid, c->peripheralUuid, value, false);
    return reply.reply();
  }
  reply.fail(errors::kNotSupported, kNotSupportedText);
}

void FakeBluez::readValue(const CallInfo& call, PendingReply reply) {
  auto [d, c] = characteristicAt(call.path);
  if (!c) return reply.fail(platform::bluez::dbus_errors::kUnknownObject, "Unknown object");
  if (call.signature != "a{sv}") return reply.fail(errors::kInvalidArguments, kInvalidArgs);
  if (!d->connected) return reply.fail(errors::kFailed, kNotConnectedText);
  if (!hasFlag(c->flags, "read")) return reply.fail(errors::kNotSupported, kNotSupportedText);
  auto* props = server_->properties(c->path, names::kGattCharacteristic);
  auto it = props->find("Value");
  reply.reply({it == props->end() ? DBusValue::bytes({}) : it->second});
}

void FakeBluez::holdWriteResponses(bool hold) {
  holdWrites_ = hold;
  if (hold) return;
  auto held = std::move(heldWrites_);
  heldWrites_.clear();
  for (auto& h : held) h.reply.reply();
}

void FakeBluez::holdNotifying(bool hold) {
  holdNotifying_ = hold;
  if (hold) return;
  auto held = std::move(heldNotifying_);
  heldNotifying_.clear();
  for (auto& path : held) {
    auto [d, c] = characteristicAt(path);
    if (c && d->connected && !c->notifySessions.empty())
      server_->changeProperties(path, names::kGattCharacteristic, {{"Notifying", DBusValue::boolean(true)}});
  }
}

void FakeBluez::clientLeft(const std::string& client) {
  clients_.erase(client);
  filters_.erase(client);
  endSession(client);
  for (auto& [path, d] : devices_)
    for (auto& [serviceIndex, c] : d->characteristics) releaseNotify(*d, c, client);
}

}  // namespace mobrix::testsupport::bluez
