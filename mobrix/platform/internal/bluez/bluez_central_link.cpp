// The BlueZ central's links: connect, cancel, and the end of a link.
//
// One record per peripheral (idle, connecting, cancelling, connected, disconnecting). Connect
// answers didConnect or didFailToConnect; when bluetoothd answers InProgress (it is connecting
// the device itself, e.g. its own auto-connect), the attempt joins that one and succeeds when
// Connected turns true, or fails after kConnectTimeout. A cancel of a pending attempt sends
// Disconnect and ends it with `cancelled` once either call answers; a connect asked for
// meanwhile starts when the old attempt or link has ended.
//
// Disconnect reason: none when the stack asked. Otherwise Device1.Disconnected's reason when
// bluetoothd sent one just before Connected turned false, else `unknown` (bookworm's bluetoothd
// sends no such signal, and Connected alone does not say who ended the link).
#include "mobrix/platform/internal/bluez/bluez_central_impl.hpp"

namespace mobrix::platform::bluez {

namespace {

// bluetoothd gives up an LE connect by itself well before this; the call's own timeout only
// guards against a bluetoothd that never answers. It also bounds an attempt that joined
// bluetoothd's own.
constexpr auto kConnectTimeout = std::chrono::seconds(40);
constexpr const char* kAlreadyConnected = "org.bluez.Error.AlreadyConnected";

CentralErrorCode reasonCode(const std::string& reason) {
  if (reason == "org.bluez.Reason.Timeout") return CentralErrorCode::linkLost;
  if (reason == "org.bluez.Reason.Remote") return CentralErrorCode::remoteDisconnected;
  if (reason == "org.bluez.Reason.Local") return CentralErrorCode::localDisconnected;
  if (reason == "org.bluez.Reason.Authentication") return CentralErrorCode::authenticationFailed;
  return CentralErrorCode::unknown;
}

}  // namespace

void BluezCentralImpl::connect(const PeripheralId& id) {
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

void BluezCentralImpl::cancelPeripheralConnection(const PeripheralId& id) {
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
  std::weak_ptr<BluezCentralImpl> weak = weak_from_this();
  client_->disconnect(id, [weak, id, attempt = p->attempt](Status) {
    if (auto self = weak.lock()) self->disconnectAnswered(id, attempt);
  });
}

void BluezCentralImpl::startConnect(const PeripheralId& id, Peripheral& p) {
  p.link = Link::connecting;
  p.connectAgain = false;
  p.joinedConnect = false;
  p.mayHoldLink = true;
  p.reason.reset();
  std::weak_ptr<BluezCentralImpl> weak = weak_from_this();
  client_->connect(
      id,
      [weak, id, attempt = ++p.attempt](Status s) {
        if (auto self = weak.lock()) self->connectAnswered(id, attempt, s);
      },
      kConnectTimeout);
}

void BluezCentralImpl::connectAnswered(const PeripheralId& id, std::uint64_t attempt, const Status& s) {
  auto* p = find(id);
  if (!p || p->attempt != attempt) return;
  if (p->link == Link::cancelling) return cancelEnded(id, *p);
  if (p->link != Link::connecting) return;
  if (s.isSuccess() || s.error()->domain == kAlreadyConnected) return linkUp(id, *p);
  if (s.error()->domain == bluez_errors::kInProgress) {
    // bluetoothd is bringing the link up already: this attempt is that one.
    if (auto info = client_->device(id); info && info->connected) return linkUp(id, *p);
    p->joinedConnect = true;
    std::weak_ptr<BluezCentralImpl> weak = weak_from_this();
    MainQueue::shared().schedule(kConnectTimeout, [weak, id, attempt] {
      if (auto self = weak.lock()) self->joinedConnectTimedOut(id, attempt);
    });
    return;
  }
  endLink(*p);
  if (s.error()->domain == dbus_errors::kNoReply) {
    // Our call timed out while bluetoothd may still bring the link up: abandon it there too.
    client_->disconnect(id, nullptr);
  } else {
    // bluetoothd failed the attempt: no link of ours. One another client makes is not ours to end.
    p->mayHoldLink = false;
  }
  report([id, error = failure(CentralErrorCode::connectionFailed, "Connect failed", *s.error())](CentralDelegate& d) {
    d.centralManagerDidFailToConnectPeripheral(id, error);
  });
}

void BluezCentralImpl::linkUp(const PeripheralId& id, Peripheral& p) {
  p.link = Link::connected;
  p.joinedConnect = false;
  report([id](CentralDelegate& d) { d.centralManagerDidConnectPeripheral(id); });
}

void BluezCentralImpl::joinedConnectTimedOut(const PeripheralId& id, std::uint64_t attempt) {
  auto* p = find(id);
  if (!p || p->attempt != attempt || p->link != Link::connecting || !p->joinedConnect) return;
  endLink(*p);
  client_->disconnect(id, nullptr);
  report([id](CentralDelegate& d) {
    d.centralManagerDidFailToConnectPeripheral(
        id, centralError(CentralErrorCode::connectionFailed,
                         "Connect failed: bluetoothd's own connect (InProgress) brought no link up in time."));
  });
}

void BluezCentralImpl::connectedChanged(const PeripheralId& id, Peripheral& p, bool connected) {
  if (connected) {
    if (p.link == Link::connecting && p.joinedConnect) linkUp(id, p);
    return;
  }
  if (p.link == Link::connected)
    return linkEnded(id, p,
                     centralError(CentralErrorCode::unknown,
                                  "The link ended without the central asking (bluetoothd gave no reason)."));
  if (p.link == Link::disconnecting) return disconnectEnded(id, p);
  if (p.link == Link::cancelling && p.joinedConnect) return cancelEnded(id, p);
  if (p.link == Link::idle) p.mayHoldLink = false;
}

void BluezCentralImpl::disconnectAnswered(const PeripheralId& id, std::uint64_t attempt) {
  auto* p = find(id);
  if (!p || p->attempt != attempt) return;
  if (p->link == Link::cancelling) cancelEnded(id, *p);
  else if (p->link == Link::disconnecting) disconnectEnded(id, *p);
}

void BluezCentralImpl::cancelEnded(const PeripheralId& id, Peripheral& p) {
  const bool again = p.connectAgain;
  endLink(p);
  report([id](CentralDelegate& d) {
    d.centralManagerDidFailToConnectPeripheral(id,
                                               centralError(CentralErrorCode::cancelled, "The connect was cancelled."));
  });
  if (again && state_ == CentralState::poweredOn) startConnect(id, p);
}

void BluezCentralImpl::disconnectEnded(const PeripheralId& id, Peripheral& p) {
  const bool again = p.connectAgain;
  endLink(p);
  p.mayHoldLink = false;
  report([id](CentralDelegate& d) { d.centralManagerDidDisconnectPeripheral(id, std::nullopt); });
  if (again && state_ == CentralState::poweredOn) startConnect(id, p);
}

void BluezCentralImpl::linkEnded(const PeripheralId& id, Peripheral& p, Error error) {
  if (p.reason)
    error = centralError(reasonCode(p.reason->reason), "The link ended: " + p.reason->reason +
                                                           (p.reason->message.empty() ? "" : " (" + p.reason->message + ")"));
  endLink(p);
  p.mayHoldLink = false;
  report([id, error](CentralDelegate& d) { d.centralManagerDidDisconnectPeripheral(id, error); });
}

void BluezCentralImpl::endLink(Peripheral& p) {
  stopSessions(p);
  p.link = Link::idle;
  ++p.attempt;
  p.connectAgain = false;
  p.joinedConnect = false;
  p.servicesAsked = false;
  p.servicesDiscovered = false;
  p.servicesChanging = false;
  p.discoveredServices.clear();
  p.waiting.clear();
  p.inFlight = 0;
  p.requestInFlight = false;
  p.saidNo = false;
  p.reason.reset();
}

void BluezCentralImpl::deviceRemoved(const ObjectPath& path) {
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

void BluezCentralImpl::dropLinksOnExit() {
  // A link must not outlive the central behind the stack's back, also one that came up for an
  // attempt marked failed. The calls keep the connection open until bluetoothd answered them; it
  // closes later, on the main queue.
  for (auto& [id, p] : peripherals_) {
    if (p.link == Link::idle) {
      auto info = p.mayHoldLink ? client_->device(id) : std::nullopt;
      if (!info || !info->connected) continue;
    }
    connection_->call({kBluezService, id, interface_names::kDevice, "Disconnect", {}, {}},
                      [keep = connection_](Response<MethodReply>) mutable {
                        MainQueue::post([keep = std::move(keep)] {});
                      });
  }
}

}  // namespace mobrix::platform::bluez
