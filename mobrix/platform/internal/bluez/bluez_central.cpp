// The Central of ble_central.hpp over bluetoothd: the org.bluez mirror of bluez_client.hpp turned
// into the central contract. This file: the state, the adapter in use, the scan, the bus's
// reports handed to the other parts, and opening a central. The class and its other parts are
// listed in bluez_central_impl.hpp.
//
// How the contract maps onto bluetoothd:
// - Scan: SetDiscoveryFilter (the services, Transport "le", DuplicateData) then StartDiscovery;
//   a device is reported when it appears with a signal strength or its RSSI / ManufacturerData /
//   ServiceData change, once per ManufacturerData entry, and only when it advertises one of the
//   scanned services (bluetoothd merges the filters of every client on the bus).
// - Link, discovery, notifications and writes: see their own files.
#include <algorithm>
#include <utility>

#include "mobrix/platform/internal/bluez/bluez_central_impl.hpp"

namespace mobrix::platform {

namespace bluez {

namespace {

// The D-Bus error name that recomputeState maps to the unauthorized state.
constexpr const char* kAccessDenied = "org.freedesktop.DBus.Error.AccessDenied";

// The last path component, e.g. "/org/bluez/hci0" gives "hci0"; a path without a slash is returned
// whole.
std::string adapterName(const ObjectPath& adapter) {
  auto slash = adapter.rfind('/');
  return slash == std::string::npos ? adapter : adapter.substr(slash + 1);
}

}  // namespace

// A string that is neither 4 hex digits nor the 36-character form gives the empty UUID instead of
// failing.
BleUuid uuidOf(const std::string& text) { return BleUuid::fromString(text).value_or(BleUuid{}); }

// The description chains the context, the cause's domain and the cause's description, which
// becomes empty when the cause has none.
Error failure(CentralErrorCode code, const std::string& what, const Error& cause) {
  return centralError(code, what + ": " + cause.domain + ": " + cause.description.value_or(""));
}

// The client is not made here: start() needs weak_from_this(), which works only once a shared_ptr
// owns the object, so makeBluezCentral calls start() right after make_shared.
BluezCentralImpl::BluezCentralImpl(std::shared_ptr<DBusConnection> connection, BluezCentralSettings settings)
    : connection_(std::move(connection)), settings_(settings) {}

void BluezCentralImpl::start() {
  client_ = BluezClient::create(connection_, std::weak_ptr<BluezObserver>(weak_from_this()));
}

BluezCentralImpl::~BluezCentralImpl() { dropLinksOnExit(); }

// ---------------------------------------------------------------- state

void BluezCentralImpl::setDelegate(std::weak_ptr<CentralDelegate> delegate) {
  delegate_ = std::move(delegate);
  // Before bluetoothd answered, nothing is reported here; recomputeState reports the state once
  // the answer changes it.
  if (detected_) reportState(state_);
}

void BluezCentralImpl::reportState(CentralState state) {
  report([state](CentralDelegate& d) { d.centralManagerDidUpdateState(state); });
}

// The order of preference is the adapter in use if powered, then any powered adapter, then the
// adapter in use even if off, then the first one listed. With hci0 off and hci1 on, the central
// moves to hci1. The result is empty when bluetoothd lists no adapter.
ObjectPath BluezCentralImpl::chooseAdapter() const {
  auto adapters = client_->adapters();
  // The pointer points into the local vector, so the path is copied out before returning.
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

// Called on every availability or adapter change. It derives state_ and description_ from whether
// bluetoothd answered, why it is unavailable and which adapter is chosen, and reports only a
// changed state.
void BluezCentralImpl::recomputeState() {
  CentralState next = CentralState::unknown;
  ObjectPath adapter;
  if (!detected_) {
    description_ = "Asking bluetoothd (org.bluez) on the system bus for its adapters.";
  } else if (!client_->available()) {
    // Unavailable without a recorded reason counts as ServiceUnknown, which gives unsupported.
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
  // adapter_ follows the choice even when the state stays the same, e.g. a switch between two
  // powered-off adapters.
  adapter_ = adapter;
  if (next == state_) return;
  state_ = next;
  reportState(next);
}

// Ends every link that is not idle and resets the discovery flags. With reportLinks, the delegate
// hears how each link ended: connected gives didDisconnect with localDisconnected, disconnecting
// gives didDisconnect without error, cancelling gives didFailToConnect with cancelled, and any
// other pending state gives didFailToConnect with localDisconnected.
void BluezCentralImpl::endEverything(bool reportLinks) {
  for (auto& [id, p] : peripherals_) {
    // The link state is read before endLink, so the report goes by the state the link had.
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
  // A new epoch makes answers to adapter calls still in flight return without effect, so they
  // cannot set flags for a later scan.
  ++discoveryEpoch_;
  discoveryCall_ = false;
  session_ = false;
  scanning_ = false;
  filterSent_ = false;
}

// ---------------------------------------------------------------- scan

void BluezCentralImpl::scanForPeripherals(const std::vector<BleUuid>& services, bool allowDuplicates) {
  // A scan asked for while not poweredOn is dropped and not kept for later.
  if (state_ != CentralState::poweredOn) return;
  scanServices_ = services;
  scanDuplicates_ = allowDuplicates;
  scanning_ = true;
  // Every new scan sends the filter again, since its services or duplicates setting may differ.
  // announcePresent_ reports the devices already known once the session runs.
  filterSent_ = false;
  announcePresent_ = true;
  // Without duplicates, each device may be reported once again in this new scan.
  reportedThisScan_.clear();
  driveDiscovery();
}

void BluezCentralImpl::stopScan() {
  scanning_ = false;
  driveDiscovery();
}

// One adapter call at a time; each answer looks again at what is wanted.
void BluezCentralImpl::driveDiscovery() {
  // A call already in flight makes this return; its answer clears discoveryCall_ and calls back
  // in.
  if (discoveryCall_ || adapter_.empty() || state_ != CentralState::poweredOn) return;
  std::weak_ptr<BluezCentralImpl> weak = weak_from_this();
  // Wraps a step so that it runs only while the central lives and no endEverything happened since
  // the call (same epoch). It then clears the in-flight flag, runs the step and drives the next
  // call.
  auto then = [weak, epoch = discoveryEpoch_](void (*step)(BluezCentralImpl&, const Status&)) {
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
  // The calls go in order: filter, then StartDiscovery, and StopDiscovery once scanning stops. A
  // scan on an idle adapter makes two calls, the second started from the answer to the first.
  if (scanning_ && !filterSent_) {
    discoveryCall_ = true;
    filterSent_ = true;
    DiscoveryFilter filter;
    for (auto& s : scanServices_) filter.uuids.push_back(s.toString());
    filter.duplicateData = scanDuplicates_;
    client_->setDiscoveryFilter(adapter_, filter, then([](BluezCentralImpl& self, const Status& s) {
                                  // A rejected filter ends the scan quietly; the delegate hears
                                  // nothing.
                                  if (s.isError()) self.scanning_ = false;
                                }));
  } else if (scanning_ && !session_) {
    discoveryCall_ = true;
    client_->startDiscovery(adapter_, then([](BluezCentralImpl& self, const Status& s) {
                              // InProgress: this client's session is already there.
                              if (s.isSuccess() || s.error()->domain == bluez_errors::kInProgress)
                                self.session_ = true;
                              else
                                self.scanning_ = false;
                            }));
  } else if (!scanning_ && session_) {
    discoveryCall_ = true;
    // session_ is cleared before StopDiscovery answers. A scan asked for meanwhile waits for that
    // answer, then sends its filter and starts a new session.
    session_ = false;
    client_->stopDiscovery(adapter_, then([](BluezCentralImpl&, const Status&) {}));
  }
}

// An empty service list takes every device. Otherwise a device passes when any advertised UUID
// equals a scanned one base-aware, e.g. the 128-bit form of FEF6 matches a scan for FEF6.
bool BluezCentralImpl::wanted(const DeviceInfo& info) const {
  if (scanServices_.empty()) return true;
  for (auto& text : info.uuids) {
    auto uuid = uuidOf(text);
    for (auto& s : scanServices_)
      if (uuid == s) return true;
  }
  return false;
}

// An advertisement arrived (the device appeared with a signal strength, or its advertised data or
// strength changed).
void BluezCentralImpl::advertised(const ObjectPath& path) {
  if (!scanning_) return;
  auto info = client_->device(path);
  // Only devices on the adapter in use that carry an RSSI are reported; without a signal strength
  // there is no advertisement to report.
  if (!info || info->adapter != adapter_ || !info->rssi || !wanted(*info)) return;
  // Without duplicates, a path already reported in this scan fails to insert and the repeat is
  // dropped.
  if (!scanDuplicates_ && !reportedThisScan_.insert(path).second) return;
  // The name is kept so that name() still has one when bluetoothd's device no longer gives it.
  peripherals_[path].name = info->name;
  Advertisement base;
  base.localName = info->name;
  // UUID strings that do not parse are left out of serviceUuids.
  for (auto& u : info->uuids)
    if (auto uuid = BleUuid::fromString(u)) base.serviceUuids.push_back(*uuid);
  const int rssi = *info->rssi;
  if (info->manufacturerData.empty()) {
    report([path, base, rssi](CentralDelegate& d) { d.centralManagerDidDiscoverPeripheral(path, base, rssi); });
    return;
  }
  // Each ManufacturerData entry gives one report with the same name, services and RSSI; two
  // company ids give two reports.
  for (auto& [company, data] : info->manufacturerData) {
    Advertisement ad = base;
    ad.manufacturerData = Advertisement::manufacturerDataOf(company, data);
    report([path, ad, rssi](CentralDelegate& d) { d.centralManagerDidDiscoverPeripheral(path, ad, rssi); });
  }
}

std::optional<std::string> BluezCentralImpl::name(const PeripheralId& id) const {
  // bluetoothd's current name comes first, then the one kept from the last advertisement.
  if (auto info = client_->device(id); info && info->name) return info->name;
  auto* p = find(id);
  return p ? p->name : std::nullopt;
}

void BluezCentralImpl::readRSSI(const PeripheralId& id) {
  // Always fails with notSupported, delivered later through report(); the value 0 carries no
  // meaning.
  report([id](CentralDelegate& d) {
    d.peripheralDidReadRSSI(
        id, 0, centralError(CentralErrorCode::notSupported, "BlueZ cannot read the signal strength of a connected peripheral."));
  });
}

// ---------------------------------------------------------------- the bus's reports

void BluezCentralImpl::bluezAvailable() {
  // Both availability reports mark bluetoothd as answered, so setDelegate reports the state
  // directly from then on.
  detected_ = true;
  unavailable_.reset();
  recomputeState();
}

void BluezCentralImpl::bluezUnavailable(const Error& why) {
  detected_ = true;
  unavailable_ = why;
  recomputeState();
}

void BluezCentralImpl::interfaceAdded(const ObjectPath& path, BluezInterface interface) {
  // An adapter appearing may change the chosen adapter and the state; a new device object is
  // handled as an advertisement.
  if (interface == BluezInterface::adapter) return recomputeState();
  if (interface == BluezInterface::device) advertised(path);
}

void BluezCentralImpl::interfaceRemoved(const ObjectPath& path, BluezInterface interface) {
  if (interface == BluezInterface::adapter) return recomputeState();
  if (interface == BluezInterface::device) deviceRemoved(path);
}

void BluezCentralImpl::propertiesChanged(const ObjectPath& path, BluezInterface interface, const PropertyMap& changed,
                                         const std::vector<std::string>&) {
  switch (interface) {
    case BluezInterface::adapter:
      return recomputeState();
    case BluezInterface::device:
      return deviceChanged(path, changed);
    case BluezInterface::gattCharacteristic:
      return characteristicChanged(path, changed);
    case BluezInterface::gattService:
      // Changes to service properties need no handling here.
      return;
  }
}

void BluezCentralImpl::deviceChanged(const ObjectPath& path, const PropertyMap& changed) {
  // Advertisement changes are handled first; a device without an entry in peripherals_ has no link
  // to follow.
  if (changed.count("RSSI") || changed.count("ManufacturerData") || changed.count("ServiceData")) advertised(path);
  auto* p = find(path);
  if (!p) return;
  // asBool gives nothing for a value that is not a boolean; such a value is ignored.
  if (auto it = changed.find("Connected"); it != changed.end() && it->second.asBool()) {
    const auto link = p->link;
    connectedChanged(path, *p, *it->second.asBool());
    // If the connection change moved the link, the ServicesResolved value in the same signal is
    // not applied.
    if (p->link != link) return;
  }
  if (auto it = changed.find("ServicesResolved"); it != changed.end() && it->second.asBool())
    servicesResolvedChanged(path, *p, *it->second.asBool());
}

void BluezCentralImpl::deviceDisconnected(const ObjectPath& path, const std::string& reason,
                                          const std::string& message) {
  // The reason is only recorded on the peripheral's entry; the signal itself ends no link.
  if (auto* p = find(path)) p->reason = {reason, message};
}

// ---------------------------------------------------------------- lookups

BluezCentralImpl::Peripheral* BluezCentralImpl::find(const PeripheralId& id) {
  auto it = peripherals_.find(id);
  return it == peripherals_.end() ? nullptr : &it->second;
}

const BluezCentralImpl::Peripheral* BluezCentralImpl::find(const PeripheralId& id) const {
  auto it = peripherals_.find(id);
  return it == peripherals_.end() ? nullptr : &it->second;
}

// Only a connected peripheral counts, which makes calls out of order do nothing.
BluezCentralImpl::Peripheral* BluezCentralImpl::linked(const PeripheralId& id) {
  auto* p = find(id);
  return p && p->link == Link::connected ? p : nullptr;
}

const BluezCentralImpl::Peripheral* BluezCentralImpl::linked(const PeripheralId& id) const {
  auto* p = find(id);
  return p && p->link == Link::connected ? p : nullptr;
}

std::optional<GattCharacteristicInfo> BluezCentralImpl::discovered(const PeripheralId& id, const Peripheral& p,
                                                                   const BleUuid& service,
                                                                   const BleUuid& characteristic) const {
  auto s = client_->findService(id, service.toString());
  // A service counts only once its path is in discoveredServices. bluetoothd may list services not
  // yet discovered through this central, and those must act as absent.
  if (!s || !p.discoveredServices.count(s->path)) return std::nullopt;
  return client_->findCharacteristic(s->path, characteristic.toString());
}

// Walks from characteristic to service to device. The id is returned even when the device is not
// connected, in which case the pointer is null.
std::pair<PeripheralId, BluezCentralImpl::Peripheral*> BluezCentralImpl::ownerOf(const ObjectPath& characteristic) {
  auto c = client_->characteristic(characteristic);
  auto s = c ? client_->service(c->service) : std::nullopt;
  if (!s) return {{}, nullptr};
  return {s->device, linked(s->device)};
}

// ---------------------------------------------------------------- opening

std::shared_ptr<BluezCentral> makeBluezCentral(std::shared_ptr<DBusConnection> connection,
                                               BluezCentralSettings settings) {
  auto central = std::make_shared<BluezCentralImpl>(std::move(connection), settings);
  central->start();
  return central;
}

Response<std::shared_ptr<BluezCentral>> openBluezCentral(const std::string& busAddress, BluezCentralSettings settings) {
  auto opened = DBusConnection::openBus(busAddress);
  // Only a failure to open the bus fails here; whether bluetoothd is there shows later in the
  // state.
  if (opened.isError()) return Response<std::shared_ptr<BluezCentral>>::error(*opened.error());
  return Response<std::shared_ptr<BluezCentral>>::object(makeBluezCentral(*opened.value(), settings));
}

}  // namespace bluez

Response<std::shared_ptr<BluezCentral>> BluezCentral::openSystemBus() {
  auto opened = bluez::DBusConnection::openSystemBus();
  if (opened.isError()) return Response<std::shared_ptr<BluezCentral>>::error(*opened.error());
  return Response<std::shared_ptr<BluezCentral>>::object(bluez::makeBluezCentral(*opened.value()));
}

}  // namespace mobrix::platform
