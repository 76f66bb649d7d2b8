// A BlueZ-shaped service for tests: owns org.bluez on a (private) bus and exposes what
// bluetoothd exposes to a Bluetooth LE central, laid out as bluetoothd lays it out:
//
//   /                                   ObjectManager (GetManagedObjects, InterfacesAdded/Removed)
//   /org/bluez                          AgentManager1, ProfileManager1 (empty)
//   /org/bluez/hci0                     Adapter1 (Powered, Discovering, SetDiscoveryFilter, ...)
//   /org/bluez/hci0/dev_C0_00_00_00_00_01                        Device1
//   /org/bluez/hci0/dev_.../service000a                          GattService1
//   /org/bluez/hci0/dev_.../service000a/char000b                 GattCharacteristic1
//   /org/bluez/hci0/dev_.../service000a/char000b/desc000d        GattDescriptor1 (notify CCC)
//
// Behaviour a client can tell apart, as bluetoothd has it: UUIDs in their lower-case 128-bit
// form; ManufacturerData keyed by company id; devices appear (InterfacesAdded) only while a
// discovery session matches them, and their RSSI is invalidated when discovery ends; Connect
// answers once the link is up and ServicesResolved follows; a disconnect from either side sets
// Notifying, ServicesResolved and Connected false (GATT objects stay, as with the GATT cache,
// unless a device is added with keepGattAfterDisconnect = false); errors by name and text:
//   StartDiscovery twice from one client       org.bluez.Error.InProgress "Operation already in progress"
//   StopDiscovery without a session            org.bluez.Error.Failed "No discovery started"
//   adapter calls or Connect while powered off org.bluez.Error.NotReady "Resource Not Ready"
//   Connect while a Connect is pending         org.bluez.Error.Failed "Operation already in progress"
//   Connect that gets no link in time          org.bluez.Error.Failed "le-connection-abort-by-local"
//   Disconnect while not connected             org.bluez.Error.NotConnected "Not Connected"
//   a request write while one is pending       org.bluez.Error.InProgress "In Progress"
//   GATT calls while not connected             org.bluez.Error.Failed "Not connected"
//   a write or notify the flags do not allow   org.bluez.Error.NotSupported "Operation is not supported"
//   StopNotify without a session               org.bluez.Error.Failed "No notify session started"
//   bad arguments                              org.bluez.Error.InvalidArguments "Invalid arguments in method call"
// Discovery and notify sessions belong to the calling client and end when it leaves the bus.
//
// Behaviour of bluetoothd and real boxes that a client must cope with, each off by default:
//   notify sessions that outlive a link      FakeBluezOptions::notifySessionsOutliveLinks
//   StartNotify of a client that has one     FakeBluezOptions::repeatedStartNotify
//   Connect while bluetoothd connects itself ConnectAnswer::alreadyConnecting
//   write requests answered late or never    holdWriteResponses
//   Service Changed                          changeServices
//   a notification delayed in the air        holdNextValue, releaseHeldValues
//
// Runs on the main queue (its advertising and connect timers too).
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "mobrix/error.hpp"
#include "mobrix/platform/main_queue.hpp"
#include "tests/support/bluez_fake/fake_peripheral.hpp"
#include "tests/support/bluez_fake/object_server.hpp"

namespace mobrix::testsupport::bluez {

// How StartNotify answers a client that already has a notify session on the characteristic.
enum class RepeatedStartNotify {
  succeed,           // returns at once
  inProgress,        // org.bluez.Error.InProgress "In Progress" (its registration is under way)
  alreadyNotifying,  // org.bluez.Error.Failed "Already notifying"
};

struct FakeBluezOptions {
  std::string adapterName = "hci0";
  std::string adapterAddress = "00:1A:7D:DA:71:13";
  bool powered = true;
  // How often a discovering adapter hears each peripheral advertise.
  std::chrono::milliseconds advertisingInterval{50};
  // How long a Connect waits for the link before it fails.
  std::chrono::milliseconds connectTimeout{2000};
  std::uint16_t mtu = 23;  // writes without response take at most mtu - 3 bytes
  // Sends Device1.Disconnected before Connected turns false, as bluetoothd newer than bookworm's
  // 5.66 does: reason Local for Disconnect and power off, Remote when the peripheral ends the
  // link, Timeout for dropLink (out of range).
  bool disconnectedSignal = false;
  // A client's notify sessions survive the end of a link (Notifying stays true) and are registered
  // with the peripheral again on the next one; only StopNotify (or the client leaving) ends them.
  bool notifySessionsOutliveLinks = false;
  RepeatedStartNotify repeatedStartNotify = RepeatedStartNotify::succeed;
};
struct FakeDeviceOptions {
  std::string address{};  // empty: C0:00:00:00:00:01, C0:00:00:00:00:02, ... in order of adding
  std::string addressType = "random";
  bool cached = false;  // known from an earlier discovery: exported at once, without RSSI
  bool keepGattAfterDisconnect = true;
};

class FakeBluez : public std::enable_shared_from_this<FakeBluez> {
 public:
  using Options = FakeBluezOptions;
  using DeviceOptions = FakeDeviceOptions;
  // What a Connect to a device does.
  enum class ConnectAnswer {
    link,     // asks the peripheral to bring the link up
    fail,     // fails at once (le-connection-abort-by-local)
    silence,  // the device never answers: the attempt times out after connectTimeout
    // bluetoothd is connecting the device on its own (an auto-connect under way): Connect answers
    // org.bluez.Error.InProgress at once, and the link comes up as that attempt succeeds.
    alreadyConnecting,
  };
  struct WriteRecord {
    std::string device;
    std::string characteristic;  // object path
    std::string sender;
    Bytes value;
    std::string type;  // "command" or "request"
  };
  struct DiscoverySession {
    std::string client;
    std::vector<std::string> uuids;
    std::string transport;
    bool duplicateData = false;
  };

  // Connects to the bus, exports the adapter and asks for org.bluez; ready() tells when the name
  // is ours. Throws std::runtime_error when the bus cannot be reached.
  static std::shared_ptr<FakeBluez> start(const std::string& busAddress, Options options = {});
  // Leaves the bus: clients see org.bluez go.
  ~FakeBluez();
  FakeBluez(const FakeBluez&) = delete;
  FakeBluez& operator=(const FakeBluez&) = delete;

  bool ready() const { return ready_; }
  // The options in force; a test may change them between calls.
  Options& options() { return options_; }
  const std::optional<Error>& startError() const { return startError_; }
  const std::string& adapterPath() const { return adapterPath_; }

  // Adds a peripheral in range; returns its device object path.
  std::string addDevice(std::shared_ptr<FakePeripheral> peripheral, DeviceOptions options = {});
  // The device goes away (InterfacesRemoved), its link first.
  void removeDevice(const std::string& device);

  // ---- test controls ----
  // As if the adapter was switched: off ends every link and discovery session.
  void setPowered(bool powered);
  void setConnectAnswer(const std::string& device, ConnectAnswer answer);
  // Request writes wait for their response until released (hold false answers them all).
  void holdWriteResponses(bool hold);
  // StartNotify answers, but Notifying turns true only when released: bluetoothd announces it
  // after the answer (in an idle callback), and a busy one noticeably later.
  void holdNotifying(bool hold);
  // The link ends from the device's side (out of range, the peripheral reset).
  void dropLink(const std::string& device);
  // Service Changed on a connected device, as bluetoothd handles it: ServicesResolved turns
  // false, the GATT objects go with their notify sessions and come back (at new object paths
  // when newPaths, the handles having moved), then ServicesResolved turns true. Happens on the
  // main queue after the call, so a peripheral may ask for it while it handles a write.
  void changeServices(const std::string& device, bool newPaths);
  // The next value the peripheral notifies on this characteristic (object path) stays in the air
  // until releaseHeldValues(); bluetoothd drops it if the notify session it was sent on has
  // ended by then.
  void holdNextValue(const std::string& characteristic);
  void releaseHeldValues();

  // ---- what clients did ----
  bool powered() const { return powered_; }
  bool discovering() const { return !sessions_.empty(); }
  std::vector<DiscoverySession> discoverySessions() const;
  const std::vector<WriteRecord>& writes() const { return writes_; }
  int connectRequests(const std::string& device) const;
  // Clients with a notify session on the characteristic (object path).
  std::size_t notifySessions(const std::string& characteristic) const;
  // Clients (unique bus names) that called a method here and are still on the bus.
  std::size_t activeClients() const { return clients_.size(); }
  bool connected(const std::string& device) const;
  // Object path of a characteristic of a resolved device, by UUIDs in any form; empty if none.
  std::string characteristicPath(const std::string& device, const std::string& service,
                                 const std::string& characteristic) const;

 private:
  struct Device;
  struct GattService;
  struct Characteristic;
  struct Filter {
    std::vector<std::string> uuids;
    std::string transport = "auto";
    bool duplicateData = false;
    std::optional<std::int16_t> rssi;
  };
  struct HeldWrite {
    std::string characteristic;
    std::string device;
    PendingReply reply;
  };
  struct HeldValue {
    std::string characteristic;
    Bytes value;
    std::uint64_t session = 0;  // the notify registration it was sent on
  };

  explicit FakeBluez(Options options);
  void install(const std::string& busAddress);
  void publish(const std::string& path, InterfaceMap interfaces);
  void exportRoot();
  void registerHandlers();
  Device* device(const std::string& path);
  const Device* device(const std::string& path) const;
  std::pair<Device*, Characteristic*> characteristicAt(const std::string& path);

  // discovery
  void setDiscoveryFilter(const CallInfo& call, PendingReply reply);
  void startDiscovery(const CallInfo& call, PendingReply reply);
  void stopDiscovery(const CallInfo& call, PendingReply reply);
  void endSession(const std::string& client);
  void discoveryEnded();
  void advertise();
  bool wanted(const FakePeripheral::Advertisement& ad, bool& duplicateData) const;
  void exportDevice(Device& d, const std::optional<FakePeripheral::Advertisement>& ad);
  // link
  void connect(const CallInfo& call, PendingReply reply);
  void disconnect(const CallInfo& call, PendingReply reply);
  void linkResult(const std::string& path, std::uint64_t attempt, bool up);
  void resolveServices(const std::string& path, std::uint64_t link);
  void redoServices(const std::string& path, std::uint64_t link, bool newPaths);
  // Ends the link; `reason` is Device1.Disconnected's (sent only with disconnectedSignal).
  void tearDown(Device& d, const char* reason);
  void withdrawGatt(Device& d);
  void cancelConnect(Device& d);
  void onNotified(Device& d, const std::string& service, const std::string& characteristic, const Bytes& value);
  void onDropped(Device& d);
  // GATT
  void startNotify(const CallInfo& call, PendingReply reply);
  void stopNotify(const CallInfo& call, PendingReply reply);
  void writeValue(const CallInfo& call, PendingReply reply);
  void readValue(const CallInfo& call, PendingReply reply);
  void releaseNotify(Device& d, Characteristic& c, const std::string& client);
  void clientLeft(const std::string& client);
  std::vector<std::string> deviceUuids(const Device& d) const;
  template <class F>
  void later(std::chrono::milliseconds delay, F&& f);

  Options options_;
  std::string adapterPath_;
  std::shared_ptr<DBusConnection> connection_;
  std::unique_ptr<ObjectServer> server_;
  std::vector<DBusConnection::SubscriptionId> subscriptions_;
  bool ready_ = false;
  std::optional<Error> startError_;
  bool powered_ = true;
  std::map<std::string, std::unique_ptr<Device>> devices_;
  int nextAddress_ = 1;
  std::map<std::string, Filter> filters_;
  std::set<std::string> sessions_;
  platform::TimerId advertiseTimer_ = 0;
  bool holdWrites_ = false;
  std::vector<HeldWrite> heldWrites_;
  std::set<std::string> clients_;
  bool holdNotifying_ = false;
  std::vector<std::string> heldNotifying_;  // characteristic paths
  std::set<std::string> holdNext_;          // characteristic paths
  std::vector<HeldValue> heldValues_;
  std::uint64_t registrations_ = 0;  // notify registrations ever made
  std::vector<WriteRecord> writes_;
};

}  // namespace mobrix::testsupport::bluez
