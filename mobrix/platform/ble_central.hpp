// Bluetooth LE central: what the Tbit stack needs of the platform's Bluetooth central role.
//
// A Central reports every event to its delegate (the event sink) on the main queue. Peripherals
// are named by an id that stays the same for as long as the central lives; whatever a caller wants
// to keep per peripheral lives in a side table of its own, keyed by that id.
//
// No backend for a real adapter ships yet: until a host installs a factory (a BlueZ backend, or
// the simulated central of the tests), makeCentral() answers a central whose state is
// `unsupported` and which does nothing.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mobrix/error.hpp"

namespace mobrix::platform {

using PeripheralId = std::string;
using Bytes = std::vector<std::uint8_t>;

// A Bluetooth UUID in its byte form: 2 bytes for a 16-bit UUID, 16 bytes for a 128-bit one.
class BleUuid {
 public:
  BleUuid() = default;
  explicit BleUuid(Bytes bytes) : bytes_(std::move(bytes)) {}
  static BleUuid fromUInt16(std::uint16_t value);
  // "FEF6" (4 hex digits) or the 36-character form "0783b03e-8535-b5a0-7140-a304d2495cb7";
  // anything else gives nullopt.
  static std::optional<BleUuid> fromString(std::string_view text);
  // For literals known to be valid; an invalid text gives the empty UUID.
  static BleUuid parse(std::string_view text) { return fromString(text).value_or(BleUuid{}); }

  const Bytes& bytes() const { return bytes_; }
  bool empty() const { return bytes_.empty(); }
  // Upper-case hex: 4 digits for a 16-bit UUID, the 36-character form for a 128-bit one.
  std::string toString() const;
  // The 16-byte form (a 16-bit UUID placed in the Bluetooth base UUID).
  Bytes fullBytes() const;

  // Platform equality: a 16-bit UUID equals its 128-bit form in the base UUID.
  friend bool operator==(const BleUuid& a, const BleUuid& b) { return a.fullBytes() == b.fullBytes(); }

 private:
  Bytes bytes_;
};

// Values of CoreBluetooth's manager state, which the stack hands to the host unchanged.
enum class CentralState : std::int64_t {
  unknown = 0,
  resetting = 1,
  unsupported = 2,
  unauthorized = 3,
  poweredOff = 4,
  poweredOn = 5,
};

enum class WriteType : int {
  withResponse = 0,
  withoutResponse = 1,
};

struct Advertisement {
  std::optional<std::string> localName;
  std::optional<Bytes> manufacturerData;
  std::vector<BleUuid> serviceUuids;
  // Log form, e.g. {kCBAdvDataLocalName = "box"; kCBAdvDataManufacturerData = <aabb...>;}
  std::string description() const;
};

// The event sink. Every call arrives on the main queue.
class CentralDelegate {
 public:
  virtual ~CentralDelegate() = default;
  virtual void centralManagerDidUpdateState(CentralState state) = 0;
  virtual void centralManagerDidDiscoverPeripheral(const PeripheralId& peripheral, const Advertisement& advertisement,
                                                   int rssi) = 0;
  virtual void centralManagerDidConnectPeripheral(const PeripheralId& peripheral) = 0;
  virtual void centralManagerDidFailToConnectPeripheral(const PeripheralId& peripheral,
                                                        const std::optional<Error>& error) = 0;
  virtual void centralManagerDidDisconnectPeripheral(const PeripheralId& peripheral,
                                                     const std::optional<Error>& error) = 0;
  virtual void peripheralDidDiscoverServices(const PeripheralId& peripheral, const std::optional<Error>& error) = 0;
  virtual void peripheralDidDiscoverCharacteristicsForService(const PeripheralId& peripheral, const BleUuid& service,
                                                              const std::optional<Error>& error) = 0;
  virtual void peripheralDidUpdateValueForCharacteristic(const PeripheralId& peripheral, const BleUuid& service,
                                                         const BleUuid& characteristic, const Bytes& value,
                                                         const std::optional<Error>& error) = 0;
  virtual void peripheralDidReadRSSI(const PeripheralId& peripheral, int rssi, const std::optional<Error>& error) = 0;
  virtual void peripheralDidUpdateNotificationStateForCharacteristic(const PeripheralId&, const BleUuid&,
                                                                     const BleUuid&, bool,
                                                                     const std::optional<Error>&) {}
  virtual void peripheralDidWriteValueForCharacteristic(const PeripheralId&, const BleUuid&, const BleUuid&,
                                                        const std::optional<Error>&) {}
};

// The central role. Called on the main queue only; reports through the delegate, also on the
// main queue and never from inside a call (always later).
class Central {
 public:
  virtual ~Central() = default;

  virtual void setDelegate(std::weak_ptr<CentralDelegate> delegate) = 0;
  virtual CentralState state() const = 0;

  // Scans for peripherals advertising any of the services; with allowDuplicates every
  // advertisement is reported again.
  virtual void scanForPeripherals(const std::vector<BleUuid>& services, bool allowDuplicates) = 0;
  virtual void stopScan() = 0;
  virtual bool isScanning() const = 0;

  virtual void connect(const PeripheralId& peripheral) = 0;
  virtual void cancelPeripheralConnection(const PeripheralId& peripheral) = 0;

  virtual std::optional<std::string> name(const PeripheralId& peripheral) const = 0;
  virtual void discoverServices(const PeripheralId& peripheral) = 0;
  virtual void discoverCharacteristics(const PeripheralId& peripheral, const BleUuid& service) = 0;
  // What discovery found so far, in the peripheral's order.
  virtual std::vector<BleUuid> services(const PeripheralId& peripheral) const = 0;
  virtual std::vector<BleUuid> characteristics(const PeripheralId& peripheral, const BleUuid& service) const = 0;
  // The characteristic's last value, when one was read or notified.
  virtual std::optional<Bytes> value(const PeripheralId& peripheral, const BleUuid& service,
                                     const BleUuid& characteristic) const = 0;

  virtual void setNotifyValue(bool enabled, const PeripheralId& peripheral, const BleUuid& service,
                              const BleUuid& characteristic) = 0;
  virtual void writeValue(const Bytes& value, const PeripheralId& peripheral, const BleUuid& service,
                          const BleUuid& characteristic, WriteType type) = 0;
  virtual void readRSSI(const PeripheralId& peripheral) = 0;
};

using CentralFactory = std::function<std::shared_ptr<Central>()>;

// Installs the factory that makeCentral() uses (nullptr: back to the unavailable central).
// A host installs its backend before it first uses the Bluetooth stack.
void installCentralFactory(CentralFactory factory);
// A new central from the installed factory; without one, a central that reports `unsupported`
// (once, on the main queue, after its delegate is set) and does nothing else.
std::shared_ptr<Central> makeCentral();

}  // namespace mobrix::platform
