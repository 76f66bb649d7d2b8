// The BlueZ central's service discovery and notify sessions.
//
// - Discovery: discoverServices answers once ServicesResolved is true (bluetoothd resolves by
//   itself); discoverCharacteristics answers at once from the mirror. Both only on the current
//   link.
// - Service Changed: ServicesResolved turns false on a link whose services were discovered, and
//   true again while the link stays (a link that ends turns it false too, before Connected). In
//   between bluetoothd makes the GATT objects again, at the same or new paths: what was discovered
//   is forgotten at once, and once the services are back, the sessions (which bluetoothd dropped
//   with their objects) are stopped, writes with response still waiting are failed, and the
//   delegate hears peripheralDidModifyServices; discovery then starts again from
//   discoverServices.
// - Notifications: StartNotify, confirmed once it returned *and* the mirror shows Notifying true
//   (either may come first). bluetoothd may keep a client's session across a disconnect, and
//   then answers the next link's StartNotify with InProgress or a failure saying it already
//   notifies: with Notifying true that is the session we asked for. Values are reported from
//   Value changes of characteristics with a session of ours, one report per signal; switching on
//   again confirms again without a call. When a link ends, its sessions are stopped in
//   bluetoothd so that none outlives it.
#include <algorithm>
#include <cctype>

#include "mobrix/platform/internal/bluez/bluez_central_impl.hpp"

namespace mobrix::platform::bluez {

namespace {

// bluetoothd already has this client's session on the characteristic (kept from an earlier link,
// or its registration still under way).
bool alreadyNotifying(const Error& error) {
  if (error.domain == bluez_errors::kInProgress) return true;
  if (error.domain != bluez_errors::kFailed) return false;
  std::string text = error.description.value_or("");
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text.find("already notifying") != std::string::npos;
}

}  // namespace

// ---------------------------------------------------------------- discovery

void BluezCentralImpl::discoverServices(const PeripheralId& id) {
  auto* p = linked(id);
  if (!p) return;
  p->servicesAsked = true;
  resolveServices(id, *p);
}

void BluezCentralImpl::discoverCharacteristics(const PeripheralId& id, const BleUuid& service) {
  auto* p = linked(id);
  if (!p || !p->servicesDiscovered) return;
  auto s = client_->findService(id, service.toString());
  if (!s) return;
  p->discoveredServices.insert(s->path);
  report([id, uuid = uuidOf(s->uuid)](CentralDelegate& d) {
    d.peripheralDidDiscoverCharacteristicsForService(id, uuid, std::nullopt);
  });
}

std::vector<BleUuid> BluezCentralImpl::services(const PeripheralId& id) const {
  std::vector<BleUuid> out;
  auto* p = linked(id);
  if (!p || !p->servicesDiscovered) return out;
  for (auto& s : client_->services(id)) out.push_back(uuidOf(s.uuid));
  return out;
}

std::vector<BleUuid> BluezCentralImpl::characteristics(const PeripheralId& id, const BleUuid& service) const {
  std::vector<BleUuid> out;
  auto* p = linked(id);
  if (!p) return out;
  auto s = client_->findService(id, service.toString());
  if (!s || !p->discoveredServices.count(s->path)) return out;
  for (auto& c : client_->characteristics(s->path)) out.push_back(uuidOf(c.uuid));
  return out;
}

std::optional<Bytes> BluezCentralImpl::value(const PeripheralId& id, const BleUuid& service,
                                             const BleUuid& characteristic) const {
  auto* p = linked(id);
  auto c = p ? discovered(id, *p, service, characteristic) : std::nullopt;
  return c ? c->value : std::nullopt;
}

void BluezCentralImpl::resolveServices(const PeripheralId& id, Peripheral& p) {
  if (!p.servicesAsked || p.link != Link::connected) return;
  auto info = client_->device(id);
  if (!info || !info->servicesResolved) return;
  p.servicesAsked = false;
  p.servicesDiscovered = true;
  report([id](CentralDelegate& d) { d.peripheralDidDiscoverServices(id, std::nullopt); });
}

void BluezCentralImpl::servicesResolvedChanged(const PeripheralId& id, Peripheral& p, bool resolved) {
  if (p.link != Link::connected) return;
  if (!resolved) {
    if (!p.servicesDiscovered) return;
    // The objects discovered are going: nothing is addressed through them any more.
    p.servicesChanging = true;
    p.servicesDiscovered = false;
    p.discoveredServices.clear();
    return;
  }
  if (p.servicesChanging) {
    // Service Changed, and the link stays: the caller starts again from discovery.
    p.servicesChanging = false;
    stopSessions(p);
    failWaiting(id, p, "WriteValue failed: the peripheral's services changed before the write could go.");
    report([id](CentralDelegate& d) { d.peripheralDidModifyServices(id); });
  }
  resolveServices(id, p);
}

// ---------------------------------------------------------------- notifications

void BluezCentralImpl::reportNotifying(const PeripheralId& id, const NotifySession& s, bool enabled,
                                       std::optional<Error> error) {
  report([id, service = s.service, characteristic = s.characteristic, enabled, error](CentralDelegate& d) {
    d.peripheralDidUpdateNotificationStateForCharacteristic(id, service, characteristic, enabled, error);
  });
}

void BluezCentralImpl::setNotifyValue(bool enabled, const PeripheralId& id, const BleUuid& service,
                                      const BleUuid& characteristic) {
  auto* p = linked(id);
  auto c = p ? discovered(id, *p, service, characteristic) : std::nullopt;
  if (!c) return;
  auto s = client_->service(c->service);
  const auto serviceUuid = uuidOf(s ? s->uuid : std::string());
  const auto characteristicUuid = uuidOf(c->uuid);
  std::weak_ptr<BluezCentralImpl> weak = weak_from_this();
  const auto attempt = p->attempt;
  const auto path = c->path;
  if (enabled) {
    auto& session = p->notify[path];
    session.service = serviceUuid;
    session.characteristic = characteristicUuid;
    if (session.confirmed) return reportNotifying(id, session, true, std::nullopt);
    if (session.starting || session.started) return;  // its confirmation comes
    session.starting = true;
    client_->startNotify(
        path,
        [weak, id, attempt, path](Status s) {
          if (auto self = weak.lock()) self->notifyStarted(id, attempt, path, s);
        },
        settings_.gattCallTimeout);
    return;
  }
  auto it = p->notify.find(path);
  if (it == p->notify.end()) {
    NotifySession none{serviceUuid, characteristicUuid};
    return reportNotifying(id, none, false, std::nullopt);
  }
  NotifySession ended = it->second;
  p->notify.erase(it);
  client_->stopNotify(
      path,
      [weak, id, attempt, ended](Status s) {
        auto self = weak.lock();
        auto* q = self ? self->find(id) : nullptr;
        if (!q || q->attempt != attempt) return;
        self->reportNotifying(id, ended, false,
                              s.isError() ? std::optional<Error>(failure(CentralErrorCode::operationFailed,
                                                                         "StopNotify failed", *s.error()))
                                          : std::nullopt);
      },
      settings_.gattCallTimeout);
}

void BluezCentralImpl::notifyStarted(const PeripheralId& id, std::uint64_t attempt, const ObjectPath& path,
                                     const Status& s) {
  auto* p = find(id);
  if (!p || p->attempt != attempt) return;
  auto it = p->notify.find(path);
  if (it == p->notify.end() || !it->second.starting) return;  // switched off meanwhile
  it->second.starting = false;
  // A session bluetoothd already had for us counts once Notifying is (or becomes) true.
  if (s.isError() && !alreadyNotifying(*s.error())) {
    auto session = it->second;
    p->notify.erase(it);
    return reportNotifying(id, session, false, failure(CentralErrorCode::operationFailed, "StartNotify failed", *s.error()));
  }
  it->second.started = true;
  confirmNotifying(id, *p, path);
}

void BluezCentralImpl::confirmNotifying(const PeripheralId& id, Peripheral& p, const ObjectPath& path) {
  auto it = p.notify.find(path);
  if (it == p.notify.end() || !it->second.started || it->second.confirmed) return;
  auto c = client_->characteristic(path);
  if (!c || !c->notifying) return;
  it->second.confirmed = true;
  reportNotifying(id, it->second, true, std::nullopt);
}

void BluezCentralImpl::characteristicChanged(const ObjectPath& path, const PropertyMap& changed) {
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

void BluezCentralImpl::stopSessions(Peripheral& p) {
  if (client_->available()) {
    for (auto& [path, session] : p.notify)
      if (session.starting || session.started) client_->stopNotify(path, nullptr, settings_.gattCallTimeout);
  }
  p.notify.clear();
}

}  // namespace mobrix::platform::bluez
