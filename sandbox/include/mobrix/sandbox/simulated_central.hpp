// A simulated Bluetooth LE central hosting virtual boxes, for tests and offline runs. It honours
// the contract of mobrix/platform/ble_central.hpp, and its switches make it behave like the
// adapters the stack must cope with (128-bit UUIDs, a short queue for writes without response,
// slow notification enable, slow connect, a cancel that comes too late). Every event reaches the
// delegate through the main queue, scheduled after a delay: tests run it on a manual clock and
// never sleep, a host program on the real one.
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "mobrix/platform/ble_central.hpp"
#include "mobrix/platform/main_queue.hpp"
#include "mobrix/sandbox/virtual_box.hpp"

namespace mobrix::sandbox {

struct RecordedWrite {
  platform::Clock::time_point at;
  platform::PeripheralId peripheral;
  BleUuid service;
  BleUuid characteristic;
  Bytes value;
  platform::WriteType type = platform::WriteType::withoutResponse;
};

class SimulatedCentral : public platform::Central, public std::enable_shared_from_this<SimulatedCentral> {
 public:
  explicit SimulatedCentral(platform::CentralState initialState = platform::CentralState::poweredOn);
  ~SimulatedCentral() override;

  // Installs a factory that hands out `central` to the stack (and removes it on destruction of
  // the returned guard).
  struct Installation {
    ~Installation();
  };
  static std::unique_ptr<Installation> install(std::shared_ptr<SimulatedCentral> central);

  // ---- switches ----
  // How often a box advertises while a scan runs.
  std::chrono::milliseconds advertisingInterval{250};
  // Delay of platform answers (discovery, RSSI, a cancel, a write with response that cannot go).
  std::chrono::milliseconds answerDelay{30};
  // Delay from connect() to didConnect (a slow adapter takes seconds).
  std::chrono::milliseconds connectDelay{30};
  // Delay from setNotifyValue to notifications being on and confirmed; values the box sends
  // before are lost.
  std::chrono::milliseconds notifyEnableDelay{30};
  // Delay from a write with response reaching the box to its confirmation.
  std::chrono::milliseconds writeResponseDelay{5};
  // Reports services, characteristics and advertised services in their 128-bit form, as BlueZ
  // does.
  bool report128BitUuids = false;
  // At most this many writes without response waiting per peripheral (nullopt: no limit). With
  // a limit, every write waits in one ordered pipe and reaches the box writeInterval after the
  // one before it; a write without response made while the pipe is full is dropped.
  std::optional<std::size_t> writeWithoutResponseLimit;
  std::chrono::milliseconds writeInterval{5};
  // A cancel of a pending connect abandons it (false: the attempt completes all the same, as
  // when the link came up before the cancel reached the adapter, and the link stays up).
  bool honourCancel = true;
  bool connectedRssiSupported = true;

  // ---- test controls ----
  platform::PeripheralId addBox(std::shared_ptr<VirtualBox> box);
  std::shared_ptr<VirtualBox> box(const platform::PeripheralId& id) const;
  // Reports a new adapter state (powering off drops every link silently, as a real adapter does).
  void setState(platform::CentralState state);
  void setState(platform::CentralState state, std::chrono::milliseconds delay);
  // The next connect attempt to this box fails at the platform level.
  void failNextConnect(const platform::PeripheralId& id) { failConnect_.insert(id); }
  // The box drops the link (as seen from the central).
  void dropLink(const platform::PeripheralId& id, std::chrono::milliseconds delay = std::chrono::milliseconds(0));
  // A notification value from the box, after delay (dropped when the link is down or the
  // characteristic is not notifying, except for the memory-information characteristic, whose
  // values always arrive as reads do).
  void notify(const platform::PeripheralId& id, const BleUuid& service, const BleUuid& characteristic,
              const Bytes& value, std::chrono::milliseconds delay);

  // ---- what the central saw ----
  // Every write the stack made, in order (also those the central dropped).
  const std::vector<RecordedWrite>& writes() const { return writes_; }
  std::vector<RecordedWrite> writesTo(const BleUuid& characteristic) const;
  void clearWrites() { writes_.clear(); }
  // Writes without response made while canSendWriteWithoutResponse answered false.
  int droppedWrites() const { return droppedWrites_; }
  // Most writes without response waiting in the pipe at one time.
  std::size_t mostWritesWaiting() const { return mostWaiting_; }
  bool isConnected(const platform::PeripheralId& id) const { return connected_.count(id) > 0; }
  bool isNotifying(const platform::PeripheralId& id, const BleUuid& characteristic) const;
  // When notifications of the characteristic were last confirmed on.
  std::optional<platform::Clock::time_point> notifyingSince(const platform::PeripheralId& id,
                                                           const BleUuid& characteristic) const;
  int connectRequests() const { return connectRequests_; }
  int cancelRequests() const { return cancelRequests_; }
  std::vector<BleUuid> lastScanServices() const { return scanServices_; }
  bool lastScanAllowedDuplicates() const { return allowDuplicates_; }

  // ---- Central ----
  void setDelegate(std::weak_ptr<platform::CentralDelegate> delegate) override;
  platform::CentralState state() const override { return state_; }
  void scanForPeripherals(const std::vector<BleUuid>& services, bool allowDuplicates) override;
  void stopScan() override;
  bool isScanning() const override { return scanTimer_ != 0; }
  void connect(const platform::PeripheralId& peripheral) override;
  void cancelPeripheralConnection(const platform::PeripheralId& peripheral) override;
  std::optional<std::string> name(const platform::PeripheralId& peripheral) const override;
  void discoverServices(const platform::PeripheralId& peripheral) override;
  void discoverCharacteristics(const platform::PeripheralId& peripheral, const BleUuid& service) override;
  std::vector<BleUuid> services(const platform::PeripheralId& peripheral) const override;
  std::vector<BleUuid> characteristics(const platform::PeripheralId& peripheral, const BleUuid& service) const override;
  std::optional<Bytes> value(const platform::PeripheralId& peripheral, const BleUuid& service,
                             const BleUuid& characteristic) const override;
  void setNotifyValue(bool enabled, const platform::PeripheralId& peripheral, const BleUuid& service,
                      const BleUuid& characteristic) override;
  void writeValue(const Bytes& value, const platform::PeripheralId& peripheral, const BleUuid& service,
                  const BleUuid& characteristic, platform::WriteType type) override;
  bool canSendWriteWithoutResponse(const platform::PeripheralId& peripheral) const override;
  bool supportsConnectedRSSI() const override { return connectedRssiSupported; }
  void readRSSI(const platform::PeripheralId& peripheral) override;

 private:
  using Key = std::pair<platform::PeripheralId, BleUuid>;
  template <typename F>
  void later(std::chrono::milliseconds delay, F&& f);
  void advertise();
  std::shared_ptr<platform::CentralDelegate> delegate() const { return delegate_.lock(); }
  BleUuid reported(const BleUuid& uuid) const { return report128BitUuids ? uuid.full() : uuid; }
  bool knowsCharacteristic(const platform::PeripheralId& peripheral, const BleUuid& service,
                           const BleUuid& characteristic) const;
  void forget(const platform::PeripheralId& peripheral);
  void deliver(const platform::PeripheralId& peripheral, const BleUuid& service, const BleUuid& characteristic,
               const Bytes& value, platform::WriteType type);

  platform::CentralState state_;
  std::weak_ptr<platform::CentralDelegate> delegate_;
  std::map<platform::PeripheralId, std::shared_ptr<VirtualBox>> boxes_;
  std::set<platform::PeripheralId> connected_;
  std::set<platform::PeripheralId> pendingConnects_;
  std::set<platform::PeripheralId> failConnect_;
  std::set<platform::PeripheralId> discoveredServices_;
  std::set<Key> discoveredCharacteristics_;
  std::map<Key, platform::Clock::time_point> notifying_;
  std::map<Key, Bytes> values_;
  // The write pipe (with a limit): writes without response waiting, and when the last write
  // leaves it.
  std::map<platform::PeripheralId, std::size_t> waiting_;
  std::map<platform::PeripheralId, platform::Clock::time_point> pipeFreeAt_;
  std::vector<BleUuid> scanServices_;
  bool allowDuplicates_ = false;
  std::set<platform::PeripheralId> reportedThisScan_;
  platform::TimerId scanTimer_ = 0;
  std::vector<RecordedWrite> writes_;
  int droppedWrites_ = 0;
  std::size_t mostWaiting_ = 0;
  int connectRequests_ = 0;
  int cancelRequests_ = 0;
  int nextId_ = 1;
  // Bumped by every link change, so that a scheduled event of an earlier link is dropped.
  std::map<platform::PeripheralId, int> linkGeneration_;
};

}  // namespace mobrix::sandbox
