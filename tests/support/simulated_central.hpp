// A simulated Bluetooth LE central hosting virtual boxes, for tests. Every event reaches the
// delegate through the main queue (posted, or scheduled after a short delay), so tests run it on
// the manual clock and never sleep.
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
#include "tests/support/virtual_box.hpp"

namespace mobrix::testsupport {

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

  // ---- test controls ----
  platform::PeripheralId addBox(std::shared_ptr<VirtualBox> box);
  std::shared_ptr<VirtualBox> box(const platform::PeripheralId& id) const;
  // Reports a new adapter state (powering off drops every link silently, as a real adapter does).
  void setState(platform::CentralState state);
  void setState(platform::CentralState state, std::chrono::milliseconds delay);
  // How often a box advertises while a scan runs.
  std::chrono::milliseconds advertisingInterval{250};
  // Delay of platform answers (connect, discovery, RSSI).
  std::chrono::milliseconds answerDelay{30};
  // The next connect attempt to this box fails at the platform level.
  void failNextConnect(const platform::PeripheralId& id) { failConnect_.insert(id); }
  // The box drops the link (as seen from the central).
  void dropLink(const platform::PeripheralId& id, std::chrono::milliseconds delay = std::chrono::milliseconds(0));
  // A notification value from the box, after delay (dropped when the link is down or the
  // characteristic is not notifying, except for the memory-information characteristic, whose
  // values always arrive as reads do).
  void notify(const platform::PeripheralId& id, const BleUuid& service, const BleUuid& characteristic,
              const Bytes& value, std::chrono::milliseconds delay);

  const std::vector<RecordedWrite>& writes() const { return writes_; }
  std::vector<RecordedWrite> writesTo(const BleUuid& characteristic) const;
  void clearWrites() { writes_.clear(); }
  bool isConnected(const platform::PeripheralId& id) const { return connected_.count(id) > 0; }
  bool isNotifying(const platform::PeripheralId& id, const BleUuid& characteristic) const;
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
  void readRSSI(const platform::PeripheralId& peripheral) override;

 private:
  template <typename F>
  void later(std::chrono::milliseconds delay, F&& f);
  void advertise();
  std::shared_ptr<platform::CentralDelegate> delegate() const { return delegate_.lock(); }

  platform::CentralState state_;
  std::weak_ptr<platform::CentralDelegate> delegate_;
  std::map<platform::PeripheralId, std::shared_ptr<VirtualBox>> boxes_;
  std::set<platform::PeripheralId> connected_;
  std::set<platform::PeripheralId> failConnect_;
  std::set<platform::PeripheralId> discoveredServices_;
  std::set<std::pair<platform::PeripheralId, std::string>> discoveredCharacteristics_;
  std::set<std::pair<platform::PeripheralId, std::string>> notifying_;
  std::map<std::pair<platform::PeripheralId, std::string>, Bytes> values_;
  std::vector<BleUuid> scanServices_;
  bool allowDuplicates_ = false;
  std::set<platform::PeripheralId> reportedThisScan_;
  platform::TimerId scanTimer_ = 0;
  std::vector<RecordedWrite> writes_;
  int connectRequests_ = 0;
  int cancelRequests_ = 0;
  int nextId_ = 1;
};

}  // namespace mobrix::testsupport
