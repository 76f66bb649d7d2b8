/*
 * Simulates a Bluetooth LE central for the platform layer: each VirtualBox added becomes a
 * peripheral, and operations that report to the delegate do so later on the shared main queue,
 * after a configurable delay. Scheduled work holds the central only weakly and captures its
 * peripheral's link generation. forget() bumps that generation, so answers queued before a
 * disconnect or power loss are dropped. Connection, discovery, notification and write-queue state
 * are kept per peripheral in sets and maps that forget() clears together. Writes are all recorded,
 * then paced through one pipe per peripheral and handed to the box, which answers through
 * notify().
 */
#include "mobrix/sandbox/simulated_central.hpp"

#include <algorithm>
#include <utility>

namespace mobrix::sandbox {

using platform::CentralErrorCode;
using platform::CentralState;
using platform::PeripheralId;
using platform::WriteType;

SimulatedCentral::SimulatedCentral(CentralState initialState) : state_(initialState) {}

// Cancels the scan timer so the main queue stops calling advertise for this central.
SimulatedCentral::~SimulatedCentral() {
  if (scanTimer_) platform::MainQueue::shared().cancel(scanTimer_);
}

// Removes the factory again, so the central is served only while the Installation returned by
// install() lives.
SimulatedCentral::Installation::~Installation() { platform::installCentralFactory(nullptr); }

std::unique_ptr<SimulatedCentral::Installation> SimulatedCentral::install(std::shared_ptr<SimulatedCentral> central) {
  // The factory holds the central strongly, keeping it alive until the Installation is destroyed.
  platform::installCentralFactory([central] { return central; });
  return std::make_unique<Installation>();
}

template <typename F>
void SimulatedCentral::later(std::chrono::milliseconds delay, F&& f) {
  // weak_from_this gives an empty pointer unless the central is owned by a shared_ptr. In that
  // case lock() fails and nothing scheduled runs, so queued work never keeps a dropped central
  // alive.
  std::weak_ptr<SimulatedCentral> weak = weak_from_this();
  platform::MainQueue::shared().schedule(delay, [weak, f = std::forward<F>(f)]() mutable {
    if (auto self = weak.lock()) f(*self);
  });
}

PeripheralId SimulatedCentral::addBox(std::shared_ptr<VirtualBox> box) {
  // Ids count up from nextId_, for example "SIM-PERIPHERAL-1" for the first box, and are never
  // reused.
  PeripheralId id = "SIM-PERIPHERAL-" + std::to_string(nextId_++);
  box->attach(this, id);
  boxes_[id] = std::move(box);
  return id;
}

std::shared_ptr<VirtualBox> SimulatedCentral::box(const PeripheralId& id) const {
  auto it = boxes_.find(id);
  return it == boxes_.end() ? nullptr : it->second;
}

void SimulatedCentral::setDelegate(std::weak_ptr<platform::CentralDelegate> delegate) {
  delegate_ = std::move(delegate);
  // The current state is reported with delay 0, so the delegate hears it only after setDelegate
  // has returned.
  later(std::chrono::milliseconds(0), [](SimulatedCentral& self) {
    if (auto d = self.delegate()) d->centralManagerDidUpdateState(self.state_);
  });
}

// Bumping the generation invalidates every callback queued with the old one. The delegate is not
// told here; callers that need a disconnect callback send it themselves.
void SimulatedCentral::forget(const PeripheralId& peripheral) {
  connected_.erase(peripheral);
  ++linkGeneration_[peripheral];
  discoveredServices_.erase(peripheral);
  std::erase_if(discoveredCharacteristics_, [&](const Key& k) { return k.first == peripheral; });
  std::erase_if(notifying_, [&](const auto& entry) { return entry.first.first == peripheral; });
  waiting_.erase(peripheral);
  pipeFreeAt_.erase(peripheral);
  if (auto b = box(peripheral)) b->disconnected();
}

void SimulatedCentral::setState(CentralState state) {
  state_ = state;
  if (state != CentralState::poweredOn) {
    // Iterates over a copy because forget() erases from connected_. Links lost this way get only
    // the state update, with no disconnect callbacks.
    for (auto id : std::vector<PeripheralId>(connected_.begin(), connected_.end())) forget(id);
    pendingConnects_.clear();
    if (scanTimer_) {
      platform::MainQueue::shared().cancel(scanTimer_);
      scanTimer_ = 0;
    }
  }
  later(std::chrono::milliseconds(0), [state](SimulatedCentral& self) {
    if (auto d = self.delegate()) d->centralManagerDidUpdateState(state);
  });
}

void SimulatedCentral::setState(CentralState state, std::chrono::milliseconds delay) {
  later(delay, [state](SimulatedCentral& self) { self.setState(state); });
}

void SimulatedCentral::scanForPeripherals(const std::vector<BleUuid>& services, bool allowDuplicates) {
  // Ignored unless the central is powered on. Each new scan clears the reported set, so a box is
  // reported again even without duplicates.
  if (state_ != CentralState::poweredOn) return;
  scanServices_ = services;
  allowDuplicates_ = allowDuplicates;
  reportedThisScan_.clear();
  if (scanTimer_) platform::MainQueue::shared().cancel(scanTimer_);
  std::weak_ptr<SimulatedCentral> weak = weak_from_this();
  scanTimer_ = platform::MainQueue::shared().schedule(
      advertisingInterval,
      [weak] {
        if (auto self = weak.lock()) self->advertise();
      },
      true);
}

void SimulatedCentral::advertise() {
  auto d = delegate();
  if (!d || state_ != CentralState::poweredOn) return;
  // Works on a copy of boxes_ so that a delegate adding a box during a report does not disturb the
  // loop.
  std::vector<std::pair<PeripheralId, std::shared_ptr<VirtualBox>>> boxes(boxes_.begin(), boxes_.end());
  for (auto& [id, box] : boxes) {
    if (!scanTimer_) return;  // the stack stopped the scan from inside a report
    if (connected_.count(id)) continue;  // connected boxes stop advertising
    // An empty filter matches every box; otherwise one advertised service in the filter is enough.
    bool matches = scanServices_.empty();
    for (auto& s : scanServices_) {
      for (auto& own : box->services())
        if (s == own) matches = true;
    }
    if (!matches) continue;
    // Without duplicates, each box is reported once per scan; with them, once per interval.
    if (!allowDuplicates_ && reportedThisScan_.count(id)) continue;
    reportedThisScan_.insert(id);
    platform::Advertisement ad;
    ad.localName = box->config().name;
    // The box hands its company identifier apart, as BlueZ does.
    ad.manufacturerData =
        platform::Advertisement::manufacturerDataOf(box->companyId(), box->manufacturerSpecificData());
    // Only the box's first service is advertised, in the form reported() gives.
    ad.serviceUuids = {reported(box->services().front())};
    d->centralManagerDidDiscoverPeripheral(id, ad, box->config().rssi);
  }
}

void SimulatedCentral::stopScan() {
  if (scanTimer_) platform::MainQueue::shared().cancel(scanTimer_);
  scanTimer_ = 0;
}

void SimulatedCentral::connect(const PeripheralId& peripheral) {
  // Counted for inspection. The peripheral stays pending until the delayed step below, and
  // cancelPeripheralConnection or a power loss can remove it first.
  ++connectRequests_;
  pendingConnects_.insert(peripheral);
  later(connectDelay, [peripheral](SimulatedCentral& self) {
    if (!self.pendingConnects_.erase(peripheral)) return;  // abandoned by a cancel or power loss
    auto d = self.delegate();
    if (!d || self.state_ != CentralState::poweredOn) return;
    // failConnect_ is used up by erase: an id in it fails the next connect once, and the connect
    // after that succeeds. Unknown boxes always fail.
    if (!self.boxes_.count(peripheral) || self.failConnect_.erase(peripheral)) {
      d->centralManagerDidFailToConnectPeripheral(
          peripheral, platform::centralError(CentralErrorCode::connectionFailed, "Peer removed pairing information"));
      return;
    }
    self.connected_.insert(peripheral);
    // A new generation on connect keeps callbacks from an earlier link from reaching this one.
    ++self.linkGeneration_[peripheral];
    self.boxes_[peripheral]->connected();
    d->centralManagerDidConnectPeripheral(peripheral);
  });
}

void SimulatedCentral::dropLink(const PeripheralId& id, std::chrono::milliseconds delay) {
  later(delay, [id](SimulatedCentral& self) {
    // Does nothing if the link is already gone when the delay ends.
    if (!self.connected_.count(id)) return;
    self.forget(id);
    if (auto d = self.delegate())
      d->centralManagerDidDisconnectPeripheral(
          id, platform::centralError(CentralErrorCode::remoteDisconnected, "The peripheral ended the link."));
  });
}

void SimulatedCentral::cancelPeripheralConnection(const PeripheralId& peripheral) {
  ++cancelRequests_;
  if (pendingConnects_.count(peripheral)) {
    // When honourCancel is false, the cancel is ignored and the pending connect still completes.
    if (!honourCancel) return;
    pendingConnects_.erase(peripheral);
    later(answerDelay, [peripheral](SimulatedCentral& self) {
      if (auto d = self.delegate())
        d->centralManagerDidFailToConnectPeripheral(
            peripheral, platform::centralError(CentralErrorCode::cancelled, "The connection was cancelled."));
    });
    return;
  }
  // For a connected peripheral, the disconnect is reported with no error. For one that is neither
  // pending nor connected, nothing is reported.
  later(answerDelay, [peripheral](SimulatedCentral& self) {
    if (!self.connected_.count(peripheral)) return;
    self.forget(peripheral);
    if (auto d = self.delegate()) d->centralManagerDidDisconnectPeripheral(peripheral, std::nullopt);
  });
}

std::optional<std::string> SimulatedCentral::name(const PeripheralId& peripheral) const {
  auto b = box(peripheral);
  if (!b) return std::nullopt;
  return b->config().name;
}

void SimulatedCentral::discoverServices(const PeripheralId& peripheral) {
  if (!connected_.count(peripheral)) return;
  // Capturing the generation drops the answer if the link ends or is replaced before answerDelay.
  const int generation = linkGeneration_[peripheral];
  later(answerDelay, [peripheral, generation](SimulatedCentral& self) {
    if (self.linkGeneration_[peripheral] != generation) return;
    self.discoveredServices_.insert(peripheral);
    if (auto d = self.delegate()) d->peripheralDidDiscoverServices(peripheral, std::nullopt);
  });
}

void SimulatedCentral::discoverCharacteristics(const PeripheralId& peripheral, const BleUuid& service) {
  // services() is empty until discovery has run, so characteristics can be discovered only for a
  // service already reported, compared in its reported form.
  const auto listed = services(peripheral);
  if (std::find(listed.begin(), listed.end(), service) == listed.end()) return;
  const int generation = linkGeneration_[peripheral];
  later(answerDelay, [peripheral, service, generation](SimulatedCentral& self) {
    if (self.linkGeneration_[peripheral] != generation) return;
    self.discoveredCharacteristics_.insert({peripheral, service});
    if (auto d = self.delegate()) d->peripheralDidDiscoverCharacteristicsForService(peripheral, service, std::nullopt);
  });
}

std::vector<BleUuid> SimulatedCentral::services(const PeripheralId& peripheral) const {
  // Until discoverServices has answered, a connected peripheral lists no services.
  if (!discoveredServices_.count(peripheral)) return {};
  auto b = box(peripheral);
  std::vector<BleUuid> out;
  if (b)
    for (const auto& s : b->services()) out.push_back(reported(s));
  return out;
}

std::vector<BleUuid> SimulatedCentral::characteristics(const PeripheralId& peripheral, const BleUuid& service) const {
  if (!discoveredCharacteristics_.count({peripheral, service})) return {};
  auto b = box(peripheral);
  std::vector<BleUuid> out;
  if (b)
    for (const auto& c : b->characteristics(service)) out.push_back(reported(c));
  return out;
}

bool SimulatedCentral::knowsCharacteristic(const PeripheralId& peripheral, const BleUuid& service,
                                           const BleUuid& characteristic) const {
  // Requires the link and an earlier characteristic discovery for that service.
  if (!connected_.count(peripheral)) return false;
  const auto listed = characteristics(peripheral, service);
  return std::find(listed.begin(), listed.end(), characteristic) != listed.end();
}

std::optional<Bytes> SimulatedCentral::value(const PeripheralId& peripheral, const BleUuid&,
                                             const BleUuid& characteristic) const {
  // The last value delivered by notify(), keyed by peripheral and characteristic without the
  // service.
  auto it = values_.find({peripheral, characteristic});
  if (it == values_.end()) return std::nullopt;
  return it->second;
}

bool SimulatedCentral::isNotifying(const PeripheralId& id, const BleUuid& characteristic) const {
  return notifying_.count({id, characteristic}) > 0;
}

std::optional<platform::Clock::time_point> SimulatedCentral::notifyingSince(const PeripheralId& id,
                                                                           const BleUuid& characteristic) const {
  auto it = notifying_.find({id, characteristic});
  if (it == notifying_.end()) return std::nullopt;
  return it->second;
}

void SimulatedCentral::setNotifyValue(bool enabled, const PeripheralId& peripheral, const BleUuid& service,
                                      const BleUuid& characteristic) {
  if (!knowsCharacteristic(peripheral, service, characteristic)) return;
  const int generation = linkGeneration_[peripheral];
  later(notifyEnableDelay, [=](SimulatedCentral& self) {
    if (self.linkGeneration_[peripheral] != generation) return;
    if (enabled)
      self.notifying_.emplace(Key{peripheral, characteristic}, platform::MainQueue::shared().clock().now());
    else
      self.notifying_.erase({peripheral, characteristic});
    if (auto d = self.delegate())
      d->peripheralDidUpdateNotificationStateForCharacteristic(peripheral, service, characteristic, enabled,
                                                               std::nullopt);
  });
}

bool SimulatedCentral::canSendWriteWithoutResponse(const PeripheralId& peripheral) const {
  // With no limit set, writes without response are never held back.
  if (!writeWithoutResponseLimit) return true;
  auto it = waiting_.find(peripheral);
  return it == waiting_.end() || it->second < *writeWithoutResponseLimit;
}

void SimulatedCentral::writeValue(const Bytes& value, const PeripheralId& peripheral, const BleUuid& service,
                                  const BleUuid& characteristic, WriteType type) {
  auto& queue = platform::MainQueue::shared();
  // Every write is recorded, even one to a peripheral that is not connected and is then dropped.
  writes_.push_back({queue.clock().now(), peripheral, service, characteristic, value, type});
  if (!connected_.count(peripheral)) return;
  if (!knowsCharacteristic(peripheral, service, characteristic)) {
    // A write with response is always answered: this one cannot be delivered on this link.
    if (type == WriteType::withResponse) {
      const int generation = linkGeneration_[peripheral];
      later(answerDelay, [=](SimulatedCentral& self) {
        if (self.linkGeneration_[peripheral] != generation) return;
        if (auto d = self.delegate())
          d->peripheralDidWriteValueForCharacteristic(
              peripheral, service, characteristic,
              platform::centralError(CentralErrorCode::operationFailed,
                                     "The characteristic is not among those discovered on the link."));
      });
    }
    return;
  }
  // With no limit, the write goes to the box at once, with no pacing.
  if (!writeWithoutResponseLimit) {
    deliver(peripheral, service, characteristic, value, type);
    return;
  }
  if (type == WriteType::withoutResponse) {
    // A full queue drops the write and counts it, much as a write issued without checking
    // canSendWriteWithoutResponse would be lost.
    if (!canSendWriteWithoutResponse(peripheral)) {
      ++droppedWrites_;
      return;
    }
    mostWaiting_ = std::max(mostWaiting_, ++waiting_[peripheral]);
  }
  // One ordered pipe: each write leaves writeInterval after the one before it.
  auto& freeAt = pipeFreeAt_[peripheral];
  // Example with writeInterval 10 ms: at time 0 two writes leave at 10 and 20 ms; a write at 100
  // ms, after the pipe has emptied, leaves at 110 ms.
  freeAt = std::max(freeAt, queue.clock().now()) + writeInterval;
  const auto delay = std::chrono::duration_cast<std::chrono::milliseconds>(freeAt - queue.clock().now());
  const int generation = linkGeneration_[peripheral];
  later(delay, [=](SimulatedCentral& self) {
    if (self.linkGeneration_[peripheral] != generation) return;
    if (type == WriteType::withoutResponse) {
      // Checked before the decrement, so the ready callback fires only when a full queue frees a
      // slot. With a limit of 2 and 2 waiting, the drop to 1 sends it.
      const bool wasFull = !self.canSendWriteWithoutResponse(peripheral);
      --self.waiting_[peripheral];
      if (wasFull) {
        if (auto d = self.delegate()) d->peripheralIsReadyToSendWriteWithoutResponse(peripheral);
      }
    }
    self.deliver(peripheral, service, characteristic, value, type);
  });
}

void SimulatedCentral::deliver(const PeripheralId& peripheral, const BleUuid& service, const BleUuid& characteristic,
                               const Bytes& value, WriteType type) {
  // An oversized write is dropped before any acknowledgement, so a write with response over 20
  // bytes never gets its callback.
  if (value.size() > 20) return;  // a box accepts at most 20 bytes per write
  if (auto b = box(peripheral)) b->receiveWrite(service, characteristic, value);
  if (type != WriteType::withResponse) return;
  const int generation = linkGeneration_[peripheral];
  // The acknowledgement waits writeResponseDelay and is dropped if the link changed meanwhile.
  later(writeResponseDelay, [=](SimulatedCentral& self) {
    if (self.linkGeneration_[peripheral] != generation) return;
    if (auto d = self.delegate())
      d->peripheralDidWriteValueForCharacteristic(peripheral, service, characteristic, std::nullopt);
  });
}

std::vector<RecordedWrite> SimulatedCentral::writesTo(const BleUuid& characteristic) const {
  // Matches on the characteristic only, across all peripherals, in the order the writes were
  // issued.
  std::vector<RecordedWrite> out;
  for (auto& w : writes_)
    if (w.characteristic == characteristic) out.push_back(w);
  return out;
}

void SimulatedCentral::notify(const PeripheralId& id, const BleUuid& service, const BleUuid& characteristic,
                              const Bytes& value, std::chrono::milliseconds delay) {
  // The generation is read when notify is called, so a value scheduled before a reconnect never
  // reaches the new link.
  const int generation = linkGeneration_[id];
  later(delay, [id, service, characteristic, value, generation](SimulatedCentral& self) {
    if (!self.connected_.count(id) || self.linkGeneration_[id] != generation) return;
    // The memoryInformation characteristic is delivered even without a subscription; any other
    // characteristic needs notifications enabled.
    bool always = characteristic == BoxUuids::memoryInformation();
    if (!always && !self.notifying_.count({id, characteristic})) return;
    self.values_[{id, characteristic}] = value;
    if (auto d = self.delegate())
      d->peripheralDidUpdateValueForCharacteristic(id, self.reported(service), self.reported(characteristic), value,
                                                   std::nullopt);
  });
}

void SimulatedCentral::readRSSI(const PeripheralId& peripheral) {
  later(answerDelay, [peripheral](SimulatedCentral& self) {
    auto b = self.box(peripheral);
    if (!b || !self.connected_.count(peripheral)) return;
    auto d = self.delegate();
    if (!d) return;
    // With connected RSSI switched off, the delegate gets 0 and a notSupported error instead of
    // the box's configured RSSI.
    if (!self.connectedRssiSupported) {
      d->peripheralDidReadRSSI(peripheral, 0,
                               platform::centralError(CentralErrorCode::notSupported, "No connected RSSI."));
      return;
    }
    d->peripheralDidReadRSSI(peripheral, b->config().rssi, std::nullopt);
  });
}

}  // namespace mobrix::sandbox
