// The BlueZ central's class, shared by its translation units. Not installed.
//
//   bluez_central.cpp           state, adapter choice, scan, the bus's reports, opening
//   bluez_central_link.cpp      connect, cancel, the end of a link
//   bluez_central_services.cpp  service discovery, Service Changed, notify sessions
//   bluez_central_writes.cpp    the write pipeline
//
// Everything runs on the main queue; every report to the delegate is posted, in the order its
// cause arrived from the bus.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "mobrix/platform/internal/bluez/bluez_central.hpp"
#include "mobrix/platform/internal/bluez/bluez_client.hpp"
#include "mobrix/platform/main_queue.hpp"

namespace mobrix::platform::bluez {

// The UUID of a BlueZ UUID text (the empty UUID for a malformed one).
BleUuid uuidOf(const std::string& text);
// "<what>: <D-Bus error name>: <message>"
Error failure(CentralErrorCode code, const std::string& what, const Error& cause);

class BluezCentralImpl final : public BluezCentral,
                               public BluezObserver,
                               public std::enable_shared_from_this<BluezCentralImpl> {
 public:
  BluezCentralImpl(std::shared_ptr<DBusConnection> connection, BluezCentralSettings settings);
  ~BluezCentralImpl() override;
  void start();

  // ---- BluezCentral ----
  std::string stateDescription() const override { return description_; }
  std::string adapterPath() const override { return adapter_; }

  // ---- Central ----
  void setDelegate(std::weak_ptr<CentralDelegate> delegate) override;
  CentralState state() const override { return state_; }
  void scanForPeripherals(const std::vector<BleUuid>& services, bool allowDuplicates) override;
  void stopScan() override;
  bool isScanning() const override { return scanning_; }
  void connect(const PeripheralId& id) override;
  void cancelPeripheralConnection(const PeripheralId& id) override;
  std::optional<std::string> name(const PeripheralId& id) const override;
  void discoverServices(const PeripheralId& id) override;
  void discoverCharacteristics(const PeripheralId& id, const BleUuid& service) override;
  std::vector<BleUuid> services(const PeripheralId& id) const override;
  std::vector<BleUuid> characteristics(const PeripheralId& id, const BleUuid& service) const override;
  std::optional<Bytes> value(const PeripheralId& id, const BleUuid& service,
                             const BleUuid& characteristic) const override;
  void setNotifyValue(bool enabled, const PeripheralId& id, const BleUuid& service,
                      const BleUuid& characteristic) override;
  void writeValue(const Bytes& value, const PeripheralId& id, const BleUuid& service, const BleUuid& characteristic,
                  WriteType type) override;
  bool canSendWriteWithoutResponse(const PeripheralId& id) const override;
  bool supportsConnectedRSSI() const override { return false; }
  void readRSSI(const PeripheralId& id) override;

  // ---- BluezObserver ----
  void bluezAvailable() override;
  void bluezUnavailable(const Error& why) override;
  void interfaceAdded(const ObjectPath& path, BluezInterface interface) override;
  void interfaceRemoved(const ObjectPath& path, BluezInterface interface) override;
  void propertiesChanged(const ObjectPath& path, BluezInterface interface, const PropertyMap& changed,
                         const std::vector<std::string>& invalidated) override;
  void deviceDisconnected(const ObjectPath& path, const std::string& reason, const std::string& message) override;

 private:
  enum class Link { idle, connecting, cancelling, connected, disconnecting };

  struct NotifySession {
    BleUuid service;
    BleUuid characteristic;
    bool starting = false;   // StartNotify sent, not answered
    bool started = false;    // StartNotify returned (or bluetoothd already had our session)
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
    // Connect answered InProgress (bluetoothd is connecting the device itself): the attempt
    // succeeds when Connected turns true.
    bool joinedConnect = false;
    // A Connect of ours may have brought a link up that is not marked connected here.
    bool mayHoldLink = false;
    bool servicesAsked = false;
    bool servicesDiscovered = false;
    // ServicesResolved turned false on the link: the services change, or the link is ending.
    bool servicesChanging = false;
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
    std::weak_ptr<BluezCentralImpl> weak = weak_from_this();
    MainQueue::post([weak, call = std::forward<F>(call)]() {
      auto self = weak.lock();
      if (!self) return;
      if (auto d = self->delegate_.lock()) call(*d);
    });
  }
  void reportState(CentralState state);
  void reportNotifying(const PeripheralId& id, const NotifySession& s, bool enabled, std::optional<Error> error);
  void reportWritten(const PeripheralId& id, const BleUuid& service, const BleUuid& characteristic,
                     std::optional<Error> error);

  // ---- lookups ----
  Peripheral* find(const PeripheralId& id);
  const Peripheral* find(const PeripheralId& id) const;
  Peripheral* linked(const PeripheralId& id);
  const Peripheral* linked(const PeripheralId& id) const;
  // A characteristic of a service whose characteristics were discovered on this link.
  std::optional<GattCharacteristicInfo> discovered(const PeripheralId& id, const Peripheral& p, const BleUuid& service,
                                                   const BleUuid& characteristic) const;
  // The connected peripheral a characteristic object belongs to.
  std::pair<PeripheralId, Peripheral*> ownerOf(const ObjectPath& characteristic);

  // ---- state and scan (bluez_central.cpp) ----
  ObjectPath chooseAdapter() const;
  void recomputeState();
  void endEverything(bool reportLinks);
  void driveDiscovery();
  bool wanted(const DeviceInfo& info) const;
  void advertised(const ObjectPath& path);
  void deviceChanged(const ObjectPath& path, const PropertyMap& changed);

  // ---- link (bluez_central_link.cpp) ----
  void startConnect(const PeripheralId& id, Peripheral& p);
  void connectAnswered(const PeripheralId& id, std::uint64_t attempt, const Status& s);
  void linkUp(const PeripheralId& id, Peripheral& p);
  void joinedConnectTimedOut(const PeripheralId& id, std::uint64_t attempt);
  void connectedChanged(const PeripheralId& id, Peripheral& p, bool connected);
  void disconnectAnswered(const PeripheralId& id, std::uint64_t attempt);
  void cancelEnded(const PeripheralId& id, Peripheral& p);
  void disconnectEnded(const PeripheralId& id, Peripheral& p);
  // The link ended without the stack asking.
  void linkEnded(const PeripheralId& id, Peripheral& p, Error error);
  void endLink(Peripheral& p);
  void deviceRemoved(const ObjectPath& path);
  // A central going away drops every link it may have brought up, whatever it marked it.
  void dropLinksOnExit();

  // ---- services and notifications (bluez_central_services.cpp) ----
  void resolveServices(const PeripheralId& id, Peripheral& p);
  void servicesResolvedChanged(const PeripheralId& id, Peripheral& p, bool resolved);
  void notifyStarted(const PeripheralId& id, std::uint64_t attempt, const ObjectPath& path, const Status& s);
  void confirmNotifying(const PeripheralId& id, Peripheral& p, const ObjectPath& path);
  void characteristicChanged(const ObjectPath& path, const PropertyMap& changed);
  // Ends bluetoothd's sessions of a link that ended, so that none outlives it there.
  void stopSessions(Peripheral& p);

  // ---- writes (bluez_central_writes.cpp) ----
  static bool requestAhead(const Peripheral& p);
  static bool hasRoom(const Peripheral& p);
  void pumpWrites(const PeripheralId& id, Peripheral& p);
  void written(const PeripheralId& id, std::uint64_t attempt, bool request, const BleUuid& service,
               const BleUuid& characteristic, const Status& s);
  // Writes still waiting can no longer be delivered: a write with response is answered with
  // `why`; one without response is dropped (the caller hears why otherwise).
  void failWaiting(const PeripheralId& id, Peripheral& p, const std::string& why);
  void readyIfRoom(const PeripheralId& id, Peripheral& p);

  std::shared_ptr<DBusConnection> connection_;
  BluezCentralSettings settings_;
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
  bool session_ = false;          // this client's discovery session runs in bluetoothd
  bool discoveryCall_ = false;    // an adapter call is in flight
  std::uint64_t discoveryEpoch_ = 0;
};

}  // namespace mobrix::platform::bluez
