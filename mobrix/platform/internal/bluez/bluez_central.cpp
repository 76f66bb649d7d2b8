// The Central of ble_central.hpp over bluetoothd: the org.bluez mirror of bluez_client.hpp turned
// into the central contract. Everything runs on the main queue; every report to the delegate is
// posted, in the order its cause arrived from the bus.
//
// How the contract maps onto bluetoothd:
// - Scan: SetDiscoveryFilter (the services, Transport "le", DuplicateData) then StartDiscovery;
//   a device is reported when it appears with a signal strength or its RSSI / ManufacturerData /
//   ServiceData change, once per ManufacturerData entry, and only when it advertises one of the
//   scanned services (bluetoothd merges the filters of every client on the bus).
// - Link: one record per peripheral (idle, connecting, cancelling, connected, disconnecting). A
//   cancel of a pending Connect sends Disconnect and ends the attempt with `cancelled` once either
//   call answers; a connect asked for meanwhile starts when the old attempt or link has ended.
// - Disconnect reason: none when the stack asked. Otherwise Device1.Disconnected's reason when
//   bluetoothd sent one just before Connected turned false, else `unknown` (bookworm's bluetoothd
//   sends no such signal, and Connected alone does not say who ended the link).
// - Writes: one ordered pipe per peripheral. A write with response goes once every earlier
//   write was answered; a write without response once no write with response is ahead of it and
//   fewer than kWritesWithoutResponseInFlight are unanswered. bluetoothd answers a "command"
//   write once it queued it for the link and a "request" write when the peripheral responded.
#include <algorithm>
#include <chrono>
#include <deque>
#include <map>
#include <set>
#include <utility>

#include "mobrix/platform/internal/bluez/bluez_central.hpp"
#include "mobrix/platform/internal/bluez/bluez_client.hpp"
#include "mobrix/platform/main_queue.hpp"

namespace mobrix::platform {

namespace bluez {

namespace {

// bluetoothd gives up an LE connect by itself well before this; the call's own timeout only
// guards against a bluetoothd that never answers.
constexpr auto kConnectCallTimeout = std::chrono::seconds(40);
constexpr const char* kAccessDenied = "org.freedesktop.DBus.Error.AccessDenied";
constexpr const char* kAlreadyConnected = "org.bluez.Error.AlreadyConnected";

BleUuid uuidOf(const std::string& text) { return BleUuid::fromString(text).value_or(BleUuid{}); }

std::string adapterName(const ObjectPath& adapter) {
  auto slash = adapter.rfind('/');
  return slash == std::string::npos ? adapter : adapter.substr(slash + 1);
}

// "<what>: <D-Bus error name>: <message>"
Error failure(CentralErrorCode code, const std::string& what, const Error& cause) {
  return centralError(code, what + ": " + cause.domain + ": " + cause.description.value_or(""));
}

CentralErrorCode reasonCode(const std::string& reason) {
  if (reason == "org.bluez.Reason.Timeout") return CentralErrorCode::linkLost;
  if (reason == "org.bluez.Reason.Remote") return CentralErrorCode::remoteDisconnected;
  if (reason == "org.bluez.Reason.Local") return CentralErrorCode::localDisconnected;
  if (reason == "org.bluez.Reason.Authentication") return CentralErrorCode::authenticationFailed;
  return CentralErrorCode::unknown;
}

class Impl final : public BluezCentral, public BluezObserver, public std::enable_shared_from_this<Impl> {
 public:
  explicit Impl(std::shared_ptr<DBusConnection> connection) : connection_(std::move(connection)) {}

  void start() { client_ = BluezClient::create(connection_, std::weak_ptr<BluezObserver>(weak_from_this())); }

  ~Impl() override {
    // A link must not outlive the central behind the stack's back. The calls keep the connection
    // open until bluetoothd answered them; it closes later, on the main queue.
    for (auto& [id, p] : peripherals_) {
      if (p.link == Link::idle) continue;
      connection_->call({kBluezService, id, interface_names::kDevice, "Disconnect", {}, {}},
                        [keep = connection_](Response<MethodReply>) mutable {
                          MainQueue::post([keep = std::move(keep)] {});
                        });
    }
  }

  // ---- BluezCentral ----
  std::string stateDescription() const override { return description_; }
  std::string adapterPath() const override { return adapter_; }

  // ---- Central: state ----
  void setDelegate(std::weak_ptr<CentralDelegate> delegate) override {
    delegate_ = std::move(delegate);
    if (detected_) reportState(state_);
  }
  CentralState state() const override { return state_; }

  // ---- Central: scan ----
  void scanForPeripherals(const std::vector<BleUuid>& services, bool allowDuplicates) override {
    if (state_ != CentralState::poweredOn) return;
    scanServices_ = services;
    scanDuplicates_ = allowDuplicates;
    scanning_ = true;
    filterSent_ = false;
    announcePresent_ = true;
    reportedThisScan_.clear();
    driveDiscovery();
  }
  void stopScan() override {
    scanning_ = false;
    driveDiscovery();
  }
  bool isScanning() const override { return scanning_; }

  // ---- Central: link ----
  void connect(const PeripheralId& id) override {
    if (state_ != CentralState::poweredOn) return;
    auto it = peripherals_.find(id);
    if (it == peripherals_.end()) return;  // never reported by a scan
    auto& p = it->second;
    switch (p.link) {
      case Link::idle:
        startConnect(id, p);
        break;
      case Link::connecting:
        break;  // that attempt answers
      case Link::connected:
        report([id](CentralDelegate& d) { d.centralManagerDidConnectPeripheral(id); });
        break;
      case Link::cancelling:
      case Link::disconnecting:
        p.connectAgain = true;
        break;
    }
  }

  void cancelPeripheralConnection(const PeripheralId& id) override {
    auto* p = find(id);
    if (!p) return;
    switch (p->link) {
      case Link::idle:
        return;
      case Link::cancelling:
      case Link::disconnecting:
        p->connectAgain = false;
        return;
      case Link::connecting:
        p->link = Link::cancelling;
        break;
      case Link::connected:
        p->link = Link::disconnecting;
        p->waiting.clear();
        break;
    }
    std::weak_ptr<Impl> weak = weak_from_this();
    client_->disconnect(id, [weak, id, attempt = p->attempt](Status) {
      if (auto self = weak.lock()) self->disconnectAnswered(id, attempt);
    });
  }

  std::optional<std::string> name(const PeripheralId& id) const override {
    if (auto info = client_->device(id); info && info->name) return info->name;
    auto* p = find(id);
    return p ? p->name : std::nullopt;
  }

  // ---- Central: discovery ----
  void discoverServices(const PeripheralId& id) override {
    auto* p = linked(id);
    if (!p) return;
    p->servicesAsked = true;
    resolveServices(id, *p);
  }

  void discoverCharacteristics(const PeripheralId& id, const BleUuid& service) override {
    auto* p = linked(id);
    if (!p || !p->servicesDiscovered) return;
    auto s = client_->findService(id, service.toString());
    if (!s) return;
    p->discoveredServices.insert(s->path);
    report([id, uuid = uuidOf(s->uuid)](CentralDelegate& d) {
      d.peripheralDidDiscoverCharacteristicsForService(id, uuid, std::nullopt);
    });
  }

  std::vector<BleUuid> services(const PeripheralId& id) const override {
    std::vector<BleUuid> out;
    auto* p = linked(id);
    if (!p || !p->servicesDiscovered) return out;
    for (auto& s : client_->services(id)) out.push_back(uuidOf(s.uuid));
    return out;
  }

  std::vector<BleUuid> characteristics(const PeripheralId& id, const BleUuid& service) const override {
    std::vector<BleUuid> out;
    auto* p = linked(id);
    if (!p) return out;
    auto s = client_->findService(id, service.toString());
    if (!s || !p->discoveredServices.count(s->path)) return out;
    for (auto& c : client_->characteristics(s->path)) out.push_back(uuidOf(c.uuid));
    return out;
  }

  std::optional<Bytes> value(const PeripheralId& id, const BleUuid& service,
                             const BleUuid& characteristic) const override {
    auto* p = linked(id);
    auto c = p ? discovered(id, *p, service, characteristic) : std::nullopt;
    return c ? c->value : std::nullopt;
  }

  // ---- Central: notifications and writes ----
  void setNotifyValue(bool enabled, const PeripheralId& id, const BleUuid& service,
                      const BleUuid& characteristic) override {
    auto* p = linked(id);
    auto c = p ? discovered(id, *p, service, characteristic) : std::nullopt;
    if (!c) return;
    auto s = client_->service(c->service);
    const auto serviceUuid = uuidOf(s ? s->uuid : std::string());
    const auto characteristicUuid = uuidOf(c->uuid);
    std::weak_ptr<Impl> weak = weak_from_this();
    const auto attempt = p->attempt;
    const auto path = c->path;
    if (enabled) {
      auto& session = p->notify[path];
      session.service = serviceUuid;
      session.characteristic = characteristicUuid;
      if (session.confirmed) return reportNotifying(id, session, true, std::nullopt);
      if (session.starting || session.started) return;  // its confirmation comes
      session.starting = true;
      client_->startNotify(path, [weak, id, attempt, path](Status s) {
        if (auto self = weak.lock()) self->notifyStarted(id, attempt, path, s);
      });
      return;
    }
    auto it = p->notify.find(path);
    if (it == p->notify.end()) {
      NotifySession none{serviceUuid, characteristicUuid};
      return reportNotifying(id, none, false, std::nullopt);
    }
    NotifySession ended = it->second;
    p->notify.erase(it);
    client_->stopNotify(path, [weak, id, attempt, ended](Status s) {
      auto self = weak.lock();
      auto* q = self ? self->find(id) : nullptr;
      if (!q || q->attempt != attempt) return;
      self->reportNotifying(id, ended, false,
                            s.isError() ? std::optional<Error>(failure(CentralErrorCode::operationFailed,
                                                                       "StopNotify failed", *s.error()))
                                        : std::nullopt);
    });
  }

  void writeValue(const Bytes& value, const PeripheralId& id, const BleUuid& service, const BleUuid& characteristic,
                  WriteType type) override {
    auto* p = linked(id);
    auto c = p ? discovered(id, *p, service, characteristic) : std::nullopt;
    if (!c) return;
    auto s = client_->service(c->service);
    p->waiting.push_back({c->path, uuidOf(s ? s->uuid : std::string()), uuidOf(c->uuid), value, type});
    pumpWrites(id, *p);
  }

  bool canSendWriteWithoutResponse(const PeripheralId& id) const override {
    auto* p = linked(id);
    if (!p) return false;
    if (hasRoom(*p)) return true;
    p->saidNo = true;
    return false;
  }

  bool supportsConnectedRSSI() const override { return false; }
  void readRSSI(const PeripheralId& id) override {
    report([id](CentralDelegate& d) {
      d.peripheralDidReadRSSI(id, 0,
                              centralError(CentralErrorCode::notSupported,
                                           "BlueZ cannot read the signal strength of a connected peripheral."));
    });
  }

  // ---- BluezObserver ----
  void bluezAvailable() override {
    detected_ = true;
    unavailable_.reset();
    recomputeState();
  }
  void bluezUnavailable(const Error& why) override {
    detected_ = true;
    unavailable_ = why;
    recomputeState();
  }

  void interfaceAdded(const ObjectPath& path, BluezInterface interface) override {
    if (interface == BluezInterface::adapter) return recomputeState();
    if (interface == BluezInterface::device) advertised(path);
  }

  void interfaceRemoved(const ObjectPath& path, BluezInterface interface) override {
    if (interface == BluezInterface::adapter) return recomputeState();
    if (interface != BluezInterface::device) return;
    auto it = peripherals_.find(path);
    if (it == peripherals_.end()) return;
    auto& p = it->second;
    switch (p.link) {
      case Link::idle:
        peripherals_.erase(it);  // bluetoothd forgot it; a scan reports it again
        return;
      case Link::connected:
        return linkEnded(path, p, centralError(CentralErrorCode::unknown, "The device went away (bluetoothd removed it)."));
      case Link::connecting: {
        endLink(p);
        auto error = centralError(CentralErrorCode::connectionFailed, "The device went away (bluetoothd removed it).");
        report([path, error](CentralDelegate& d) { d.centralManagerDidFailToConnectPeripheral(path, error); });
        return;
      }
      case Link::cancelling:
        return cancelEnded(path, p);
      case Link::disconnecting:
        return disconnectEnded(path, p);
    }
  }

  void propertiesChanged(const ObjectPath& path, BluezInterface interface, const PropertyMap& changed,
                         const std::vector<std::string>&) override {
    switch (interface) {
      case BluezInterface::adapter:
        return recomputeState();
      case BluezInterface::device:
        return deviceChanged(path, changed);
      case BluezInterface::gattCharacteristic:
        return characteristicChanged(path, changed);
      case BluezInterface::gattService:
        return;
    }
  }

  void deviceDisconnected(const ObjectPath& path, const std::string& reason, const std::string& message) override {
    if (auto* p = find(path)) p->reason = {reason, message};
  }

 private:
  enum class Link { idle, connecting, cancelling, connected, disconnecting };

  struct NotifySession {
    BleUuid service;
    BleUuid characteristic;
    bool starting = false;   // StartNotify sent, not answered
    bool started = false;    // StartNotify returned
    bool confirmed = false;  // ... and Notifying is true: reported
  };
  struct PendingWrite {
    ObjectPath characteristic;
    BleUuid serviceUuid;
    BleUuid characteristicUuid;
    Bytes value;
    WriteType type;
  };
  struct DisconnectReason {
    std::string reason;
    std::string message;
  };
  struct Peripheral {
    std::optional<std::string> name;
    Link link = Link::idle;
    // Bumped by every new attempt and every end of a link: answers of an earlier one are dropped.
    std::uint64_t attempt = 0;
    bool connectAgain = false;  // asked for while the previous attempt or link was ending
    bool servicesAsked = false;
    bool servicesDiscovered = false;
    std::set<ObjectPath> discoveredServices;  // services whose characteristics were asked for
    std::map<ObjectPath, NotifySession> notify;
    std::deque<PendingWrite> waiting;
    std::size_t inFlight = 0;  // writes handed to bluetoothd, not yet answered
    bool requestInFlight = false;
    mutable bool saidNo = false;  // canSendWriteWithoutResponse answered false since the last ready
    std::optional<DisconnectReason> reason;
  };

  // ---- reports ----
  template <class F>
  void report(F&& call) {
    std::weak_ptr<Impl> weak = weak_from_this();
    MainQueue::post([weak, call = std::forward<F>(call)]() {
      auto self = weak.lock();
      if (!self) return;
      if (auto d = self->delegate_.lock()) call(*d);
    });
  }

  void reportState(CentralState state) {
    report([state](CentralDelegate& d) { d.centralManagerDidUpdateState(state); });
  }

  void reportNotifying(const PeripheralId& id, const NotifySession& s, bool enabled, std::optional<Error> error) {
    report([id, service = s.service, characteristic = s.characteristic, enabled, error](CentralDelegate& d) {
      d.peripheralDidUpdateNotificationStateForCharacteristic(id, service, characteristic, enabled, error);
    });
  }

  // ---- lookups ----
  Peripheral* find(const PeripheralId& id) {
    auto it = peripherals_.find(id);
    return it == peripherals_.end() ? nullptr : &it->second;
  }
  const Peripheral* find(const PeripheralId& id) const {
    auto it = peripherals_.find(id);
    return it == peripherals_.end() ? nullptr : &it->second;
  }
  Peripheral* linked(const PeripheralId& id) {
    auto* p = find(id);
    return p && p->link == Link::connected ? p : nullptr;
  }
  const Peripheral* linked(const PeripheralId& id) const {
    auto* p = find(id);
    return p && p->link == Link::connected ? p : nullptr;
  }
  // A characteristic of a service whose characteristics were discovered on this link.
  std::optional<GattCharacteristicInfo> discovered(const PeripheralId& id, const Peripheral& p, const BleUuid& service,
                                                   const BleUuid& characteristic) const {
    auto s = client_->findService(id, service.toString());
    if (!s || !p.discoveredServices.count(s->path)) return std::nullopt;
    return client_->findCharacteristic(s->path, characteristic.toString());
  }
  // The connected peripheral a characteristic object belongs to.
  std::pair<PeripheralId, Peripheral*> ownerOf(const ObjectPath& characteristic) {
    auto c = client_->characteristic(characteristic);
    auto s = c ? client_->service(c->service) : std::nullopt;
    if (!s) return {{}, nullptr};
    return {s->device, linked(s->device)};
  }

  // ---- state ----
  ObjectPath chooseAdapter() const {
    auto adapters = client_->adapters();
    auto present = [&](auto pred) -> const AdapterInfo* {
      for (auto& a : adapters)
        if (pred(a)) return &a;
      return nullptr;
    };
    const AdapterInfo* chosen = present([&](const AdapterInfo& a) { return a.path == adapter_ && a.powered; });
    if (!chosen) chosen = present([](const AdapterInfo& a) { return a.powered; });
    if (!chosen) chosen = present([&](const AdapterInfo& a) { return a.path == adapter_; });
    if (!chosen && !adapters.empty()) chosen = &adapters.front();
    return chosen ? chosen->path : ObjectPath{};
  }

  void recomputeState() {
    CentralState next = CentralState::unknown;
    ObjectPath adapter;
    if (!detected_) {
      description_ = "Asking bluetoothd (org.bluez) on the system bus for its adapters.";
    } else if (!client_->available()) {
      const Error why = unavailable_.value_or(Error(dbus_errors::kServiceUnknown, 0, ""));
      if (why.domain == kAccessDenied) {
        next = CentralState::unauthorized;
        description_ = "The system bus denies this user access to bluetoothd (org.bluez): " + why.description.value_or(why.domain);
      } else if (why.domain == dbus_errors::kDisconnected) {
        next = CentralState::unsupported;
        description_ = "The connection to the system bus was lost.";
      } else {
        next = CentralState::unsupported;
        description_ = "bluetoothd (org.bluez) is not on the system bus (" + why.domain + ").";
      }
    } else {
      adapter = chooseAdapter();
      auto info = adapter.empty() ? std::nullopt : client_->adapter(adapter);
      if (!info) {
        next = CentralState::unsupported;
        description_ = "bluetoothd has no Bluetooth adapter.";
      } else if (info->powered) {
        next = CentralState::poweredOn;
        description_ = "The Bluetooth adapter " + adapterName(adapter) + " is on.";
      } else {
        next = CentralState::poweredOff;
        description_ = "The Bluetooth adapter " + adapterName(adapter) + " is powered off.";
      }
    }
    // Leaving poweredOn ends every link and the scan silently (the state report says so); an
    // adapter replaced by another powered one reports each link's end.
    if (state_ == CentralState::poweredOn && (next != CentralState::poweredOn || adapter != adapter_))
      endEverything(next == CentralState::poweredOn);
    adapter_ = adapter;
    if (next == state_) return;
    state_ = next;
    reportState(next);
  }

  void endEverything(bool reportLinks) {
    for (auto& [id, p] : peripherals_) {
      const auto link = p.link;
      if (link == Link::idle) continue;
      endLink(p);
      if (!reportLinks) continue;
      const auto error = centralError(CentralErrorCode::localDisconnected, "The Bluetooth adapter went away.");
      const PeripheralId peripheral = id;
      if (link == Link::connected)
        report([peripheral, error](CentralDelegate& d) { d.centralManagerDidDisconnectPeripheral(peripheral, error); });
      else if (link == Link::disconnecting)
        report([peripheral](CentralDelegate& d) { d.centralManagerDidDisconnectPeripheral(peripheral, std::nullopt); });
      else
        report([peripheral, error, link](CentralDelegate& d) {
          d.centralManagerDidFailToConnectPeripheral(
              peripheral, link == Link::cancelling ? centralError(CentralErrorCode::cancelled, "Cancelled.") : error);
        });
    }
    ++discoveryEpoch_;
    discoveryCall_ = false;
    session_ = false;
    scanning_ = false;
    filterSent_ = false;
  }

  // ---- discovery ----
  // One adapter call at a time; each answer looks again at what is wanted.
  void driveDiscovery() {
    if (discoveryCall_ || adapter_.empty() || state_ != CentralState::poweredOn) return;
    std::weak_ptr<Impl> weak = weak_from_this();
    auto then = [weak, epoch = discoveryEpoch_](void (*step)(Impl&, const Status&)) {
      return [weak, epoch, step](Status s) {
        auto self = weak.lock();
        if (!self || self->discoveryEpoch_ != epoch) return;
        self->discoveryCall_ = false;
        step(*self, s);
        if (self->scanning_ && self->session_ && self->filterSent_ && self->announcePresent_) {
          // Devices another client's discovery shows already send nothing new (without
          // duplicates): what they last advertised stands for their first report.
          self->announcePresent_ = false;
          for (auto& device : self->client_->devices(self->adapter_)) self->advertised(device.path);
        }
        self->driveDiscovery();
      };
    };
    if (scanning_ && !filterSent_) {
      discoveryCall_ = true;
      filterSent_ = true;
      DiscoveryFilter filter;
      for (auto& s : scanServices_) filter.uuids.push_back(s.toString());
      filter.duplicateData = scanDuplicates_;
      client_->setDiscoveryFilter(adapter_, filter, then([](Impl& self, const Status& s) {
                                    if (s.isError()) self.scanning_ = false;
                                  }));
    } else if (scanning_ && !session_) {
      discoveryCall_ = true;
      client_->startDiscovery(adapter_, then([](Impl& self, const Status& s) {
                                // InProgress: this client's session is already there.
                                if (s.isSuccess() || s.error()->domain == bluez_errors::kInProgress)
                                  self.session_ = true;
                                else
                                  self.scanning_ = false;
                              }));
    } else if (!scanning_ && session_) {
      discoveryCall_ = true;
      session_ = false;
      client_->stopDiscovery(adapter_, then([](Impl&, const Status&) {}));
    }
  }

  bool wanted(const DeviceInfo& info) const {
    if (scanServices_.empty()) return true;
    for (auto& text : info.uuids) {
      auto uuid = uuidOf(text);
      for (auto& s : scanServices_)
        if (uuid == s) return true;
    }
    return false;
  }

  // An advertisement arrived (the device appeared with a signal strength, or its advertised
  // data or strength changed).
  void advertised(const ObjectPath& path) {
    if (!scanning_) return;
    auto info = client_->device(path);
    if (!info || info->adapter != adapter_ || !info->rssi || !wanted(*info)) return;
    if (!scanDuplicates_ && !reportedThisScan_.insert(path).second) return;
    peripherals_[path].name = info->name;
    Advertisement base;
    base.localName = info->name;
    for (auto& u : info->uuids)
      if (auto uuid = BleUuid::fromString(u)) base.serviceUuids.push_back(*uuid);
    const int rssi = *info->rssi;
    if (info->manufacturerData.empty()) {
      report([path, base, rssi](CentralDelegate& d) { d.centralManagerDidDiscoverPeripheral(path, base, rssi); });
      return;
    }
    for (auto& [company, data] : info->manufacturerData) {
      Advertisement ad = base;
      ad.manufacturerData = Advertisement::manufacturerDataOf(company, data);
      report([path, ad, rssi](CentralDelegate& d) { d.centralManagerDidDiscoverPeripheral(path, ad, rssi); });
    }
  }

  // ---- link ----
  void startConnect(const PeripheralId& id, Peripheral& p) {
    p.link = Link::connecting;
    p.connectAgain = false;
    p.reason.reset();
    std::weak_ptr<Impl> weak = weak_from_this();
    client_->connect(
        id,
        [weak, id, attempt = ++p.attempt](Status s) {
          if (auto self = weak.lock()) self->connectAnswered(id, attempt, s);
        },
        kConnectCallTimeout);
  }

  void connectAnswered(const PeripheralId& id, std::uint64_t attempt, const Status& s) {
    auto* p = find(id);
    if (!p || p->attempt != attempt) return;
    if (p->link == Link::cancelling) return cancelEnded(id, *p);
    if (p->link != Link::connecting) return;
    if (s.isSuccess() || s.error()->domain == kAlreadyConnected) {
      p->link = Link::connected;
      report([id](CentralDelegate& d) { d.centralManagerDidConnectPeripheral(id); });
      return;
    }
    endLink(*p);
    // Our call timed out while bluetoothd may still bring the link up: abandon it there too.
    if (s.error()->domain == dbus_errors::kNoReply) client_->disconnect(id, nullptr);
    report([id, error = failure(CentralErrorCode::connectionFailed, "Connect failed", *s.error())](CentralDelegate& d) {
      d.centralManagerDidFailToConnectPeripheral(id, error);
    });
  }

  void disconnectAnswered(const PeripheralId& id, std::uint64_t attempt) {
    auto* p = find(id);
    if (!p || p->attempt != attempt) return;
    if (p->link == Link::cancelling) cancelEnded(id, *p);
    else if (p->link == Link::disconnecting) disconnectEnded(id, *p);
  }

  void cancelEnded(const PeripheralId& id, Peripheral& p) {
    const bool again = p.connectAgain;
    endLink(p);
    report([id](CentralDelegate& d) {
      d.centralManagerDidFailToConnectPeripheral(
          id, centralError(CentralErrorCode::cancelled, "The connect was cancelled."));
    });
    if (again && state_ == CentralState::poweredOn) startConnect(id, p);
  }

  void disconnectEnded(const PeripheralId& id, Peripheral& p) {
    const bool again = p.connectAgain;
    endLink(p);
    report([id](CentralDelegate& d) { d.centralManagerDidDisconnectPeripheral(id, std::nullopt); });
    if (again && state_ == CentralState::poweredOn) startConnect(id, p);
  }

  // The link ended without the stack asking.
  void linkEnded(const PeripheralId& id, Peripheral& p, Error error) {
    if (p.reason)
      error = centralError(reasonCode(p.reason->reason), "The link ended: " + p.reason->reason +
                                                             (p.reason->message.empty() ? "" : " (" + p.reason->message + ")"));
    endLink(p);
    report([id, error](CentralDelegate& d) { d.centralManagerDidDisconnectPeripheral(id, error); });
  }

  void endLink(Peripheral& p) {
    p.link = Link::idle;
    ++p.attempt;
    p.connectAgain = false;
    p.servicesAsked = false;
    p.servicesDiscovered = false;
    p.discoveredServices.clear();
    p.notify.clear();
    p.waiting.clear();
    p.inFlight = 0;
    p.requestInFlight = false;
    p.saidNo = false;
    p.reason.reset();
  }

  void deviceChanged(const ObjectPath& path, const PropertyMap& changed) {
    if (changed.count("RSSI") || changed.count("ManufacturerData") || changed.count("ServiceData")) advertised(path);
    auto* p = find(path);
    if (!p) return;
    if (auto it = changed.find("Connected"); it != changed.end() && it->second.asBool() && !*it->second.asBool()) {
      if (p->link == Link::connected)
        return linkEnded(path, *p, centralError(CentralErrorCode::unknown,
                                                "The link ended without the central asking (bluetoothd gave no reason)."));
      if (p->link == Link::disconnecting) return disconnectEnded(path, *p);
    }
    if (changed.count("ServicesResolved")) resolveServices(path, *p);
  }

  void resolveServices(const PeripheralId& id, Peripheral& p) {
    if (!p.servicesAsked || p.link != Link::connected) return;
    auto info = client_->device(id);
    if (!info || !info->servicesResolved) return;
    p.servicesAsked = false;
    p.servicesDiscovered = true;
    report([id](CentralDelegate& d) { d.peripheralDidDiscoverServices(id, std::nullopt); });
  }

  // ---- notifications ----
  void notifyStarted(const PeripheralId& id, std::uint64_t attempt, const ObjectPath& path, const Status& s) {
    auto* p = find(id);
    if (!p || p->attempt != attempt) return;
    auto it = p->notify.find(path);
    if (it == p->notify.end() || !it->second.starting) return;  // switched off meanwhile
    it->second.starting = false;
    if (s.isError()) {
      auto session = it->second;
      p->notify.erase(it);
      return reportNotifying(id, session, false, failure(CentralErrorCode::operationFailed, "StartNotify failed", *s.error()));
    }
    it->second.started = true;
    confirmNotifying(id, *p, path);
  }

  void confirmNotifying(const PeripheralId& id, Peripheral& p, const ObjectPath& path) {
    auto it = p.notify.find(path);
    if (it == p.notify.end() || !it->second.started || it->second.confirmed) return;
    auto c = client_->characteristic(path);
    if (!c || !c->notifying) return;
    it->second.confirmed = true;
    reportNotifying(id, it->second, true, std::nullopt);
  }

  void characteristicChanged(const ObjectPath& path, const PropertyMap& changed) {
    auto [id, p] = ownerOf(path);
    if (!p) return;
    if (changed.count("Notifying")) confirmNotifying(id, *p, path);
    auto value = changed.find("Value");
    if (value == changed.end() || !value->second.asBytes()) return;
    auto session = p->notify.find(path);
    if (session == p->notify.end()) return;  // not ours to hear
    report([id = id, service = session->second.service, characteristic = session->second.characteristic,
            bytes = *value->second.asBytes()](CentralDelegate& d) {
      d.peripheralDidUpdateValueForCharacteristic(id, service, characteristic, bytes, std::nullopt);
    });
  }

  // ---- writes ----
  static bool hasRoom(const Peripheral& p) { return p.waiting.size() + p.inFlight < kWritesWithoutResponseInFlight; }

  void pumpWrites(const PeripheralId& id, Peripheral& p) {
    std::weak_ptr<Impl> weak = weak_from_this();
    while (!p.waiting.empty()) {
      const bool request = p.waiting.front().type == WriteType::withResponse;
      if (request ? p.inFlight > 0 : (p.requestInFlight || p.inFlight >= kWritesWithoutResponseInFlight)) break;
      auto write = std::move(p.waiting.front());
      p.waiting.pop_front();
      ++p.inFlight;
      p.requestInFlight = request;
      client_->writeValue(write.characteristic, write.value, request ? GattWriteType::request : GattWriteType::command,
                          [weak, id, attempt = p.attempt, request, service = write.serviceUuid,
                           characteristic = write.characteristicUuid](Status s) {
                            if (auto self = weak.lock()) self->written(id, attempt, request, service, characteristic, s);
                          });
    }
  }

  void written(const PeripheralId& id, std::uint64_t attempt, bool request, const BleUuid& service,
               const BleUuid& characteristic, const Status& s) {
    auto* p = find(id);
    if (!p || p->attempt != attempt) return;
    --p->inFlight;
    if (request) {
      p->requestInFlight = false;
      std::optional<Error> error;
      if (s.isError()) error = failure(CentralErrorCode::operationFailed, "WriteValue failed", *s.error());
      report([id, service, characteristic, error](CentralDelegate& d) {
        d.peripheralDidWriteValueForCharacteristic(id, service, characteristic, error);
      });
    }
    // A write without response that failed is lost, as on the air.
    pumpWrites(id, *p);
    if (p->saidNo && hasRoom(*p)) {
      p->saidNo = false;
      report([id](CentralDelegate& d) { d.peripheralIsReadyToSendWriteWithoutResponse(id); });
    }
  }

  std::shared_ptr<DBusConnection> connection_;
  std::shared_ptr<BluezClient> client_;
  std::weak_ptr<CentralDelegate> delegate_;
  bool detected_ = false;
  std::optional<Error> unavailable_;
  CentralState state_ = CentralState::unknown;
  std::string description_ = "Asking bluetoothd (org.bluez) on the system bus for its adapters.";
  ObjectPath adapter_;
  std::map<PeripheralId, Peripheral> peripherals_;
  // Scan.
  bool scanning_ = false;
  std::vector<BleUuid> scanServices_;
  bool scanDuplicates_ = false;
  std::set<PeripheralId> reportedThisScan_;
  bool filterSent_ = false;
  bool announcePresent_ = false;  // report devices already seen once the scan runs
  bool session_ = false;        // this client's discovery session runs in bluetoothd
  bool discoveryCall_ = false;  // an adapter call is in flight
  std::uint64_t discoveryEpoch_ = 0;
};

}  // namespace

std::shared_ptr<BluezCentral> makeBluezCentral(std::shared_ptr<DBusConnection> connection) {
  auto central = std::make_shared<Impl>(std::move(connection));
  central->start();
  return central;
}

Response<std::shared_ptr<BluezCentral>> openBluezCentral(const std::string& busAddress) {
  auto opened = DBusConnection::openBus(busAddress);
  if (opened.isError()) return Response<std::shared_ptr<BluezCentral>>::error(*opened.error());
  return Response<std::shared_ptr<BluezCentral>>::object(makeBluezCentral(*opened.value()));
}

}  // namespace bluez

Response<std::shared_ptr<BluezCentral>> BluezCentral::openSystemBus() {
  auto opened = bluez::DBusConnection::openSystemBus();
  if (opened.isError()) return Response<std::shared_ptr<BluezCentral>>::error(*opened.error());
  return Response<std::shared_ptr<BluezCentral>>::object(bluez::makeBluezCentral(*opened.value()));
}

}  // namespace mobrix::platform
