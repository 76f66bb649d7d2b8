// The org.bluez client: a mirror of bluetoothd's objects (adapters, devices, GATT services and
// characteristics) kept current from its ObjectManager and PropertiesChanged signals, and the
// method calls a Bluetooth LE central makes. Not installed.
//
// Everything runs on the main queue: observer calls happen while the connection processes the
// signal that caused them, so the mirror already holds the new values when an observer runs (and
// each Value notification is seen, none is folded into a later one). Only signals sent by the
// current owner of org.bluez are taken; the mirror is reloaded whenever that owner changes.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mobrix/error.hpp"
#include "mobrix/platform/internal/bluez/dbus_connection.hpp"
#include "mobrix/platform/internal/bluez/dbus_value.hpp"
#include "mobrix/response.hpp"

namespace mobrix::platform::bluez {

inline constexpr const char* kBluezService = "org.bluez";

namespace interface_names {
inline constexpr const char* kAdapter = "org.bluez.Adapter1";
inline constexpr const char* kDevice = "org.bluez.Device1";
inline constexpr const char* kGattService = "org.bluez.GattService1";
inline constexpr const char* kGattCharacteristic = "org.bluez.GattCharacteristic1";
inline constexpr const char* kObjectManager = "org.freedesktop.DBus.ObjectManager";
inline constexpr const char* kProperties = "org.freedesktop.DBus.Properties";
}  // namespace interface_names

// Error names bluetoothd answers with (the Error's domain).
namespace bluez_errors {
inline constexpr const char* kInProgress = "org.bluez.Error.InProgress";
inline constexpr const char* kNotReady = "org.bluez.Error.NotReady";
inline constexpr const char* kFailed = "org.bluez.Error.Failed";
inline constexpr const char* kNotSupported = "org.bluez.Error.NotSupported";
inline constexpr const char* kNotPermitted = "org.bluez.Error.NotPermitted";
inline constexpr const char* kNotConnected = "org.bluez.Error.NotConnected";
inline constexpr const char* kInvalidArguments = "org.bluez.Error.InvalidArguments";
inline constexpr const char* kInvalidValueLength = "org.bluez.Error.InvalidValueLength";
}  // namespace bluez_errors

using ObjectPath = std::string;

// The lower-case 128-bit form of a UUID given as 4, 8 or 32 hex digits or in the 36-character
// form, any case (16- and 32-bit UUIDs sit on the Bluetooth base UUID); nullopt otherwise.
// BlueZ names every UUID in this form.
std::optional<std::string> canonicalUuid(std::string_view text);
// True when both name the same UUID (base-aware, case-insensitive).
bool sameUuid(std::string_view a, std::string_view b);

struct AdapterInfo {
  ObjectPath path;
  std::string address;
  bool powered = false;
  bool discovering = false;

  static AdapterInfo from(const ObjectPath& path, const PropertyMap& properties);
};

struct DeviceInfo {
  ObjectPath path;
  ObjectPath adapter;
  std::string address;
  std::optional<std::string> name;
  std::optional<std::string> alias;
  std::optional<std::int16_t> rssi;  // absent outside discovery
  // Company id → data after it, as BlueZ keys it.
  std::map<std::uint16_t, Bytes> manufacturerData;
  std::vector<std::string> uuids;  // 128-bit form
  bool connected = false;
  bool servicesResolved = false;

  static DeviceInfo from(const ObjectPath& path, const PropertyMap& properties);
};

struct GattServiceInfo {
  ObjectPath path;
  ObjectPath device;
  std::string uuid;
  bool primary = true;

  static GattServiceInfo from(const ObjectPath& path, const PropertyMap& properties);
};

struct GattCharacteristicInfo {
  ObjectPath path;
  ObjectPath service;
  std::string uuid;
  std::vector<std::string> flags;  // "read", "write", "write-without-response", "notify", ...
  bool notifying = false;
  std::optional<Bytes> value;  // the cached value: last read or notified

  bool hasFlag(std::string_view flag) const;
  static GattCharacteristicInfo from(const ObjectPath& path, const PropertyMap& properties);
};

enum class BluezInterface { adapter, device, gattService, gattCharacteristic };

struct DiscoveryFilter {
  std::vector<std::string> uuids{};  // any form canonicalUuid takes; empty: every device
  std::string transport = "le";
  bool duplicateData = false;
  std::optional<std::int16_t> rssi{};
};

enum class GattWriteType {
  command,  // write without response
  request,  // write with response
};

// Every call arrives on the main queue.
class BluezObserver {
 public:
  virtual ~BluezObserver() = default;
  // org.bluez's objects were loaded: at start, or after bluetoothd (re)appeared on the bus.
  virtual void bluezAvailable() {}
  // org.bluez is not on the bus (at start), left it, or the connection broke: the mirror is empty.
  virtual void bluezUnavailable(const Error&) {}
  virtual void interfaceAdded(const ObjectPath&, BluezInterface) {}
  virtual void interfaceRemoved(const ObjectPath&, BluezInterface) {}
  // Values in `changed` are already in the mirror; `invalidated` names properties now absent.
  virtual void propertiesChanged(const ObjectPath&, BluezInterface, const PropertyMap& /*changed*/,
                                 const std::vector<std::string>& /*invalidated*/) {}
  // Device1.Disconnected, from a bluetoothd that sends it (newer than bookworm's 5.66): the
  // reason ("org.bluez.Reason.Timeout", ...) and its message. Sent before Connected turns false.
  virtual void deviceDisconnected(const ObjectPath&, const std::string& /*reason*/, const std::string& /*message*/) {}
};

class BluezClient : public std::enable_shared_from_this<BluezClient> {
 public:
  using StatusHandler = std::function<void(Status)>;

  // Subscribes to org.bluez's signals on the connection and loads its objects; the observer
  // then hears bluezAvailable or bluezUnavailable.
  static std::shared_ptr<BluezClient> create(std::shared_ptr<DBusConnection> connection,
                                             std::weak_ptr<BluezObserver> observer = {});
  ~BluezClient();
  BluezClient(const BluezClient&) = delete;
  BluezClient& operator=(const BluezClient&) = delete;

  void setObserver(std::weak_ptr<BluezObserver> observer) { observer_ = std::move(observer); }
  // org.bluez is present and its objects are loaded.
  bool available() const { return available_; }
  const std::shared_ptr<DBusConnection>& connection() const { return connection_; }

  // ---- the mirror (paths in order: bluetoothd's GATT paths follow the handles) ----
  std::vector<AdapterInfo> adapters() const;
  std::optional<AdapterInfo> adapter(const ObjectPath& path) const;
  // Devices of one adapter (every device for an empty path).
  std::vector<DeviceInfo> devices(const ObjectPath& adapter = {}) const;
  std::optional<DeviceInfo> device(const ObjectPath& path) const;
  std::vector<GattServiceInfo> services(const ObjectPath& device) const;
  std::optional<GattServiceInfo> service(const ObjectPath& path) const;
  std::vector<GattCharacteristicInfo> characteristics(const ObjectPath& service) const;
  std::optional<GattCharacteristicInfo> characteristic(const ObjectPath& path) const;
  // The device's first service with this UUID, and the service's first characteristic with it.
  std::optional<GattServiceInfo> findService(const ObjectPath& device, std::string_view uuid) const;
  std::optional<GattCharacteristicInfo> findCharacteristic(const ObjectPath& service, std::string_view uuid) const;
  // Raw properties of one interface of an object; nullptr when absent.
  const PropertyMap* properties(const ObjectPath& path, BluezInterface interface) const;

  // ---- calls: each handler runs once on the main queue (not after the client is destroyed) ----
  void setDiscoveryFilter(const ObjectPath& adapter, const DiscoveryFilter& filter, StatusHandler done);
  void startDiscovery(const ObjectPath& adapter, StatusHandler done);
  void stopDiscovery(const ObjectPath& adapter, StatusHandler done);
  void setPowered(const ObjectPath& adapter, bool powered, StatusHandler done);
  // timeout 0: sd-bus's default (25 s); bluetoothd ends a connect that gets no answer itself.
  void connect(const ObjectPath& device, StatusHandler done,
               std::chrono::milliseconds timeout = std::chrono::milliseconds(0));
  void disconnect(const ObjectPath& device, StatusHandler done);
  // GATT calls; timeout 0: sd-bus's default (25 s).
  void startNotify(const ObjectPath& characteristic, StatusHandler done,
                   std::chrono::milliseconds timeout = std::chrono::milliseconds(0));
  void stopNotify(const ObjectPath& characteristic, StatusHandler done,
                  std::chrono::milliseconds timeout = std::chrono::milliseconds(0));
  void writeValue(const ObjectPath& characteristic, const Bytes& value, GattWriteType type, StatusHandler done,
                  std::chrono::milliseconds timeout = std::chrono::milliseconds(0));
  void readValue(const ObjectPath& characteristic, std::function<void(Response<Bytes>)> done);

 private:
  explicit BluezClient(std::shared_ptr<DBusConnection> connection);
  void start();
  void load();
  void loaded(std::uint64_t generation, const Response<MethodReply>& reply);
  void becomeUnavailable(const Error& reason);
  void onNameOwnerChanged(const Signal& signal);
  void onInterfacesAdded(const Signal& signal);
  void onInterfacesRemoved(const Signal& signal);
  void onPropertiesChanged(const Signal& signal);
  void onDisconnected(const Signal& signal);
  bool fromOwner(const Signal& signal) const { return loaded_ && !owner_.empty() && signal.sender == owner_; }
  void callBluez(const ObjectPath& path, const char* interface, const char* member, Arguments arguments,
                 std::function<void(Response<MethodReply>)> done,
                 std::chrono::milliseconds timeout = std::chrono::milliseconds(0));
  void callForStatus(const ObjectPath& path, const char* interface, const char* member, Arguments arguments,
                     StatusHandler done, std::chrono::milliseconds timeout = std::chrono::milliseconds(0));
  template <class F>
  void notify(F&& f);
  template <class Info>
  std::optional<Info> snapshot(const ObjectPath& path, BluezInterface interface) const;

  std::shared_ptr<DBusConnection> connection_;
  std::weak_ptr<BluezObserver> observer_;
  std::vector<DBusConnection::SubscriptionId> subscriptions_;
  // Known interfaces of each object (others are not kept).
  std::map<ObjectPath, std::map<BluezInterface, PropertyMap>> objects_;
  std::string owner_;
  bool loaded_ = false;
  bool available_ = false;
  bool reported_ = false;
  std::uint64_t generation_ = 0;
};

}  // namespace mobrix::platform::bluez
