/*
 * Simulates a Bluetooth LE central for tests. It keeps the adapter state, the attached virtual
 * boxes and per-peripheral sets of links, subscriptions and discoveries, and it records every
 * write. Most platform answers are queued on the main queue through later() with answerDelay, so a
 * test has to drain or advance the queue before delegate callbacks arrive. Scanning runs on a
 * timer that calls advertise() every advertisingInterval until stopScan() or a power-off. Writes
 * go synchronously to the box, and boxes answer through notify().
 */
#include "tests/support/simulated_central.hpp"

#include <utility>

namespace mobrix::testsupport {

using platform::CentralState;
using platform::PeripheralId;

SimulatedCentral::SimulatedCentral(CentralState initialState) : state_(initialState) {}

// Only the scan timer is cancelled. Events queued by later() hold a weak pointer, so once the
// central is gone they do nothing.
SimulatedCentral::~SimulatedCentral() {
  if (scanTimer_) platform::MainQueue::shared().cancel(scanTimer_);
}

// Clearing the factory when the guard dies stops the stack from receiving this central in a later
// test.
SimulatedCentral::Installation::~Installation() { platform::installCentralFactory(nullptr); }

std::unique_ptr<SimulatedCentral::Installation> SimulatedCentral::install(std::shared_ptr<SimulatedCentral> central) {
  // The factory owns a shared_ptr, so the central stays alive at least until the factory is
  // replaced.
  platform::installCentralFactory([central] { return central; });
  return std::make_unique<Installation>();
}

template <typename F>
void SimulatedCentral::later(std::chrono::milliseconds delay, F&& f) {
  // A weak reference means a destroyed central drops its pending events. The central must be owned
  // by a shared_ptr, or lock() never succeeds and no event fires.
  std::weak_ptr<SimulatedCentral> weak = weak_from_this();
  platform::MainQueue::shared().schedule(delay, [weak, f = std::forward<F>(f)]() mutable {
    if (auto self = weak.lock()) f(*self);
  });
}

PeripheralId SimulatedCentral::addBox(std::shared_ptr<VirtualBox> box) {
  // Ids count up from 1 ("SIM-PERIPHERAL-1", then "-2") and are never reused within one central.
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
  // The current state is always reported asynchronously after a delegate is set, even if it has
  // not changed.
  later(std::chrono::milliseconds(0), [](SimulatedCentral& self) {
    if (auto d = self.delegate()) d->centralManagerDidUpdateState(self.state_);
  });
}

void SimulatedCentral::setState(CentralState state) {
  state_ = state;
  // Any state other than poweredOn clears links and subscriptions and stops the scan without
  // sending disconnect callbacks.
  if (state != CentralState::poweredOn) {
    connected_.clear();
    notifying_.clear();
    if (scanTimer_) {
      platform::MainQueue::shared().cancel(scanTimer_);
      scanTimer_ = 0;
    }
  }
  // The captured state is reported, not state_, so two quick changes are both delivered in order.
  later(std::chrono::milliseconds(0), [state](SimulatedCentral& self) {
    if (auto d = self.delegate()) d->centralManagerDidUpdateState(state);
  });
}

void SimulatedCentral::setState(CentralState state, std::chrono::milliseconds delay) {
  // At fire time this runs the full setState, including the link clearing.
  later(delay, [state](SimulatedCentral& self) { self.setState(state); });
}

void SimulatedCentral::scanForPeripherals(const std::vector<BleUuid>& services, bool allowDuplicates) {
  // When the adapter is not powered on, the scan request is silently ignored.
  if (state_ != CentralState::poweredOn) return;
  scanServices_ = services;
  allowDuplicates_ = allowDuplicates;
  // A new scan forgets earlier reports, so every box can be discovered again.
  reportedThisScan_.clear();
  if (scanTimer_) platform::MainQueue::shared().cancel(scanTimer_);
  std::weak_ptr<SimulatedCentral> weak = weak_from_this();
  // The first advertisement comes one interval after the scan starts, not immediately.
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
  // The loop runs over a copy because delegate callbacks may add boxes while it runs.
  std::vector<std::pair<PeripheralId, std::shared_ptr<VirtualBox>>> boxes(boxes_.begin(), boxes_.end());
  for (auto& [id, box] : boxes) {
    if (!scanTimer_) return;  // the stack stopped the scan from inside a report
    if (connected_.count(id)) continue;  // connected boxes stop advertising
    // An empty filter matches every box. Otherwise any one shared UUID is enough: a filter of {A,
    // B} matches a box offering {B, C}.
    bool matches = scanServices_.empty();
    for (auto& s : scanServices_) {
      for (auto& own : box->services())
        if (s == own) matches = true;
    }
    if (!matches) continue;
    // Without duplicates, each box is reported at most once per scan.
    if (!allowDuplicates_ && reportedThisScan_.count(id)) continue;
    reportedThisScan_.insert(id);
    platform::Advertisement ad;
    ad.localName = box->config().name;
    ad.manufacturerData = box->manufacturerData();
    // Only the box's first service goes into the advertisement, although matching checked all of
    // them.
    ad.serviceUuids = {box->services().front()};
    d->centralManagerDidDiscoverPeripheral(id, ad, box->config().rssi);
  }
}

void SimulatedCentral::stopScan() {
  if (scanTimer_) platform::MainQueue::shared().cancel(scanTimer_);
  scanTimer_ = 0;
}

void SimulatedCentral::connect(const PeripheralId& peripheral) {
  // Every call is counted, whether it later succeeds or fails.
  ++connectRequests_;
  later(answerDelay, [peripheral](SimulatedCentral& self) {
    auto d = self.delegate();
    if (!d) return;
    if (self.state_ != CentralState::poweredOn) return;
    // An unknown box fails. A box armed by failNextConnect also fails, and erase() disarms it, so
    // only one attempt fails.
    if (!self.boxes_.count(peripheral) || self.failConnect_.erase(peripheral)) {
      d->centralManagerDidFailToConnectPeripheral(peripheral, Error("CBErrorDomain", 14, "Peer removed pairing information"));
      return;
    }
    // The link is marked, then the box is told, then the delegate, so the box is ready when the
    // stack starts talking to it.
    self.connected_.insert(peripheral);
    self.boxes_[peripheral]->connected();
    d->centralManagerDidConnectPeripheral(peripheral);
  });
}

void SimulatedCentral::dropLink(const PeripheralId& id, std::chrono::milliseconds delay) {
  later(delay, [id](SimulatedCentral& self) {
    // Nothing happens unless the peripheral is still linked at fire time. Its subscriptions go
    // with the link, and the delegate sees an error.
    if (!self.connected_.erase(id)) return;
    for (auto it = self.notifying_.begin(); it != self.notifying_.end();)
      it = it->first == id ? self.notifying_.erase(it) : std::next(it);
    if (auto d = self.delegate())
      d->centralManagerDidDisconnectPeripheral(id, Error("CBErrorDomain", 7, "The specified device has disconnected from us."));
  });
}

void SimulatedCentral::cancelPeripheralConnection(const PeripheralId& peripheral) {
  ++cancelRequests_;
  later(answerDelay, [peripheral](SimulatedCentral& self) {
    // A cancel is a clean disconnect, so the delegate receives no error.
    if (!self.connected_.erase(peripheral)) return;
    for (auto it = self.notifying_.begin(); it != self.notifying_.end();)
      it = it->first == peripheral ? self.notifying_.erase(it) : std::next(it);
    if (auto d = self.delegate()) d->centralManagerDidDisconnectPeripheral(peripheral, std::nullopt);
  });
}

std::optional<std::string> SimulatedCentral::name(const PeripheralId& peripheral) const {
  auto b = box(peripheral);
  if (!b) return std::nullopt;
  return b->config().name;
}

void SimulatedCentral::discoverServices(const PeripheralId& peripheral) {
  later(answerDelay, [peripheral](SimulatedCentral& self) {
    // Discovery is answered only if the link still exists when the answer fires.
    if (!self.connected_.count(peripheral)) return;
    self.discoveredServices_.insert(peripheral);
    if (auto d = self.delegate()) d->peripheralDidDiscoverServices(peripheral, std::nullopt);
  });
}

void SimulatedCentral::discoverCharacteristics(const PeripheralId& peripheral, const BleUuid& service) {
  later(answerDelay, [peripheral, service](SimulatedCentral& self) {
    if (!self.connected_.count(peripheral)) return;
    self.discoveredCharacteristics_.insert({peripheral, service.toString()});
    if (auto d = self.delegate()) d->peripheralDidDiscoverCharacteristicsForService(peripheral, service, std::nullopt);
  });
}

std::vector<BleUuid> SimulatedCentral::services(const PeripheralId& peripheral) const {
  // Until the discovery answer has been processed, no services are visible.
  if (!discoveredServices_.count(peripheral)) return {};
  auto b = box(peripheral);
  return b ? b->services() : std::vector<BleUuid>{};
}

std::vector<BleUuid> SimulatedCentral::characteristics(const PeripheralId& peripheral, const BleUuid& service) const {
  // Characteristics become visible per service, keyed by the service UUID's string form.
  if (!discoveredCharacteristics_.count({peripheral, service.toString()})) return {};
  auto b = box(peripheral);
  return b ? b->characteristics(service) : std::vector<BleUuid>{};
}

std::optional<Bytes> SimulatedCentral::value(const PeripheralId& peripheral, const BleUuid&,
                                             const BleUuid& characteristic) const {
  // Returns the last value delivered by notify(), whatever service is asked for.
  auto it = values_.find({peripheral, characteristic.toString()});
  if (it == values_.end()) return std::nullopt;
  return it->second;
}

bool SimulatedCentral::isNotifying(const PeripheralId& id, const BleUuid& characteristic) const {
  return notifying_.count({id, characteristic.toString()}) > 0;
}

void SimulatedCentral::setNotifyValue(bool enabled, const PeripheralId& peripheral, const BleUuid&,
                                      const BleUuid& characteristic) {
  // The change is synchronous with no callback, and it is ignored while not connected.
  if (!connected_.count(peripheral)) return;
  if (enabled)
    notifying_.insert({peripheral, characteristic.toString()});
  else
    notifying_.erase({peripheral, characteristic.toString()});
}

void SimulatedCentral::writeValue(const Bytes& value, const PeripheralId& peripheral, const BleUuid& service,
                                  const BleUuid& characteristic, platform::WriteType type) {
  // The write is logged with the main queue clock's time before any check, so refused writes still
  // show up in writes().
  writes_.push_back({platform::MainQueue::shared().clock().now(), peripheral, service, characteristic, value, type});
  if (!connected_.count(peripheral)) return;
  // A longer write is recorded but never reaches the box.
  if (value.size() > 20) return;  // a box accepts at most 20 bytes per write
  if (auto b = box(peripheral)) b->receiveWrite(service, characteristic, value);
}

std::vector<RecordedWrite> SimulatedCentral::writesTo(const BleUuid& characteristic) const {
  std::vector<RecordedWrite> out;
  for (auto& w : writes_)
    if (w.characteristic == characteristic) out.push_back(w);
  return out;
}

void SimulatedCentral::notify(const PeripheralId& id, const BleUuid& service, const BleUuid& characteristic,
                              const Bytes& value, std::chrono::milliseconds delay) {
  later(delay, [id, service, characteristic, value](SimulatedCentral& self) {
    if (!self.connected_.count(id)) return;
    // The memory-information characteristic skips the subscription check; its values arrive
    // whenever the link is up.
    bool always = characteristic == BoxUuids::memoryInformation();
    if (!always && !self.notifying_.count({id, characteristic.toString()})) return;
    // The value is stored so that value() returns it afterwards.
    self.values_[{id, characteristic.toString()}] = value;
    if (auto d = self.delegate())
      d->peripheralDidUpdateValueForCharacteristic(id, service, characteristic, value, std::nullopt);
  });
}

void SimulatedCentral::readRSSI(const PeripheralId& peripheral) {
  later(answerDelay, [peripheral](SimulatedCentral& self) {
    // RSSI comes from the box's configuration, once the answer delay has passed.
    auto b = self.box(peripheral);
    if (!b || !self.connected_.count(peripheral)) return;
    if (auto d = self.delegate()) d->peripheralDidReadRSSI(peripheral, b->config().rssi, std::nullopt);
  });
}

}  // namespace mobrix::testsupport
