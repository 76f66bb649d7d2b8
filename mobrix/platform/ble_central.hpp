// Bluetooth LE central: what the Tbit stack needs of the platform's Bluetooth central role, and
// what it relies on. A backend for a real adapter implements `Central` and reports to the
// `CentralDelegate` it was given. makeCentral() gives the central of the factory a host installed
// (installCentralFactory); without one, the BlueZ central (bluez_central.hpp) when the system bus
// can be reached, else a central whose state is `unsupported` and which does nothing.
//
// The contract (every backend honours all of it; the sandbox's SimulatedCentral does)
// --------------------------------------------------------------------------------------
// Threads. Every call is made on the main queue. Every report reaches the delegate on the main
//   queue, later: never from inside a call, so a call never re-enters the delegate.
//
// Peripherals are named by an id that stays the same for as long as the central lives. What a
//   caller keeps per peripheral lives in a side table of its own, keyed by that id.
//
// UUIDs compare base-aware: a 16-bit UUID equals its 128-bit form on the Bluetooth base UUID
//   0000xxxx-0000-1000-8000-00805f9b34fb (BleUuid::operator==). A central may report services,
//   characteristics and advertised services in either form (BlueZ reports 128-bit strings) and
//   takes either form in every call.
//
// Advertisements. `manufacturerData` is the manufacturer-specific data as it travels in the
//   advertisement: the 2-byte company identifier first, little-endian, then the data. An adapter
//   that hands the company identifier apart (BlueZ: ManufacturerData, a dict {uint16 company id:
//   bytes}) fills it with Advertisement::manufacturerDataOf(companyId, bytes); when it holds
//   several entries, it reports the advertisement once per entry. With duplicates allowed, every
//   advertisement received is reported (BlueZ: every change of ManufacturerData or RSSI while
//   discovering), with the RSSI of that advertisement.
//
// State. After setDelegate the central reports its state once, and then every change. When the
//   state leaves poweredOn every link and every pending connect is gone: the central need not
//   report didDisconnect or didFailToConnect for them (the stack takes the state report as the
//   end of all of them, and ignores such reports if they still come).
//
// Call order, per peripheral: a scan reports it -> connect -> didConnect -> discoverServices ->
//   didDiscoverServices -> discoverCharacteristics(service) for a service listed by services() ->
//   didDiscoverCharacteristicsForService -> setNotifyValue / writeValue for a characteristic
//   listed by characteristics(). A call out of this order (peripheral not connected, service or
//   characteristic not discovered yet) does nothing and is not kept for later. services() and
//   characteristics() list what discovery found, in the peripheral's order; empty before it.
//
// Connect. connect() starts one attempt; the central reports exactly one of didConnect and
//   didFailToConnect for it (it needs no time-out of its own: the stack bounds every attempt).
//   cancelPeripheralConnection() of a pending attempt abandons it: no didConnect follows, and
//   the central reports didFailToConnect with CentralErrorCode::cancelled (BlueZ: Disconnect()
//   while Connect() has not returned). Where the link came up before the cancel took effect,
//   the central reports didConnect and then, having dropped the link, didDisconnect with no
//   error. The stack, for its part, cancels at once any link that comes up for an attempt it
//   no longer wants, so a link is never left up behind its back.
//
// Disconnect reason. didDisconnect(peripheral, error): no error when the link was dropped
//   because the stack asked for it (cancelPeripheralConnection); otherwise an Error of domain
//   kCentralErrorDomain whose code is a CentralErrorCode (BlueZ: the Disconnected signal's
//   reason, org.bluez.Reason.Timeout -> linkLost, .Remote -> remoteDisconnected, .Local ->
//   localDisconnected, .Authentication -> authenticationFailed, others -> unknown) and whose
//   description is logged. The stack treats every reason alike.
//
// Notifications. setNotifyValue(true, ...) is confirmed by
//   peripheralDidUpdateNotificationStateForCharacteristic (enabled, or an error) once the
//   peripheral has switched them on (BlueZ: StartNotify() returned and Notifying is true).
//   Values sent before that may be lost; the stack sends its first command only after the
//   confirmation.
//
// Writes. At most 20 bytes per write (the stack cuts longer data). A write with response is
//   confirmed by exactly one peripheralDidWriteValueForCharacteristic (BlueZ: WriteValue with
//   type "request" returned), with an error when it failed, got no answer within the central's
//   own bound or could not be delivered any more (the link's services changed); a success
//   reaches the delegate before any notification the peripheral sent after handling the write,
//   but the peripheral may notify before its answer arrives. Writes without response (BlueZ:
//   type "command") are not confirmed and have flow control: canSendWriteWithoutResponse()
//   says whether the central takes another one now; after it answered false, the central calls
//   peripheralIsReadyToSendWriteWithoutResponse once it can take one again. The stack never
//   makes a write without response while the answer is false (such a write may be dropped). A
//   central without a limit always answers true and never calls back. A central whose writes
//   with response can stall (BlueZ) answers false while one is unanswered, so that writes behind
//   it wait with the caller, who can still drop them. Writes of either kind reach the peripheral
//   in the order they were made.
//
// Service Changed. When the peripheral's services change on a link (BlueZ: ServicesResolved
//   turns false, the GATT objects are made again), the central reports
//   peripheralDidModifyServices: everything discovered on the link is forgotten (services() and
//   characteristics() are empty, notifications are off), writes it still held are failed or
//   dropped, and the caller starts again at discoverServices.
//
// Signal strength. supportsConnectedRSSI() tells whether readRSSI() can read the signal of a
//   connected peripheral (BlueZ cannot: its RSSI property is the advertisements'). The stack
//   asks only a central that can; if asked anyway, an unsupporting central answers
//   peripheralDidReadRSSI with a notSupported error. With an error, the RSSI value is
//   meaningless.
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
  // "FEF6" (4 hex digits) or the 36-character form "0783b03e-8535-b5a0-7140-a304d2495cb7", in
  // either case; anything else gives nullopt.
  static std::optional<BleUuid> fromString(std::string_view text);
  // For literals known to be valid; an invalid text gives the empty UUID.
  static BleUuid parse(std::string_view text) { return fromString(text).value_or(BleUuid{}); }

  const Bytes& bytes() const { return bytes_; }
  bool empty() const { return bytes_.empty(); }
  // Upper-case hex: 4 digits for a 16-bit UUID, the 36-character form for a 128-bit one.
  std::string toString() const;
  // The 16-byte form (a 16-bit UUID placed in the Bluetooth base UUID).
  Bytes fullBytes() const;
  // The same UUID as a 128-bit one (what BlueZ reports).
  BleUuid full() const { return BleUuid(fullBytes()); }

  // Base-aware: a 16-bit UUID equals its 128-bit form on the Bluetooth base UUID.
  friend bool operator==(const BleUuid& a, const BleUuid& b) { return a.fullBytes() == b.fullBytes(); }
  // Orders by the 128-bit form, so that both forms of one UUID are one key.
  friend bool operator<(const BleUuid& a, const BleUuid& b) { return a.fullBytes() < b.fullBytes(); }

 private:
  Bytes bytes_;
};

// Values of the adapter's state, which the stack hands to the host unchanged.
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

// Errors a central reports (domain kCentralErrorDomain).
inline constexpr const char* kCentralErrorDomain = "mobrix.platform.central";
enum class CentralErrorCode : int {
  unknown = 0,
  notSupported = 1,          // the central cannot do what was asked (connected RSSI)
  cancelled = 2,             // a pending connect abandoned by cancelPeripheralConnection
  connectionFailed = 3,      // the attempt failed at the adapter or the peripheral
  linkLost = 4,              // supervision timeout: the peripheral went out of reach
  remoteDisconnected = 5,    // the peripheral ended the link
  localDisconnected = 6,     // the adapter or the system ended it (not asked by the stack)
  authenticationFailed = 7,
  operationFailed = 8,       // a write, notification switch or read failed
};
Error centralError(CentralErrorCode code, std::string description);

struct Advertisement {
  std::optional<std::string> localName;
  // Company identifier (2 bytes, little-endian), then the manufacturer's data.
  std::optional<Bytes> manufacturerData;
  std::vector<BleUuid> serviceUuids;

  // The manufacturerData of an adapter that reports the company identifier apart.
  static Bytes manufacturerDataOf(std::uint16_t companyId, const Bytes& data);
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
  // Confirms setNotifyValue: notifications are now on (or off), or the switch failed.
  virtual void peripheralDidUpdateNotificationStateForCharacteristic(const PeripheralId& peripheral,
                                                                     const BleUuid& service,
                                                                     const BleUuid& characteristic, bool enabled,
                                                                     const std::optional<Error>& error) = 0;
  // Confirms one write with response.
  virtual void peripheralDidWriteValueForCharacteristic(const PeripheralId& peripheral, const BleUuid& service,
                                                        const BleUuid& characteristic,
                                                        const std::optional<Error>& error) = 0;
  // The central takes writes without response again, after canSendWriteWithoutResponse said no.
  virtual void peripheralIsReadyToSendWriteWithoutResponse(const PeripheralId& peripheral) = 0;
  // The peripheral's services changed on the link: discover them again (see the contract above).
  // A central that never reports it needs no handling of it.
  virtual void peripheralDidModifyServices(const PeripheralId& /*peripheral*/) {}
};

// The central role. Called on the main queue only; reports through the delegate, also on the
// main queue and never from inside a call.
class Central {
 public:
  virtual ~Central() = default;

  virtual void setDelegate(std::weak_ptr<CentralDelegate> delegate) = 0;
  virtual CentralState state() const = 0;

  // Scans for peripherals advertising any of the services; with allowDuplicates every
  // advertisement is reported again. A new scan replaces a running one.
  virtual void scanForPeripherals(const std::vector<BleUuid>& services, bool allowDuplicates) = 0;
  virtual void stopScan() = 0;
  virtual bool isScanning() const = 0;

  virtual void connect(const PeripheralId& peripheral) = 0;
  // Drops the link, or abandons a pending connect (see the contract above).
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
  // Flow control of writes without response (see the contract above).
  virtual bool canSendWriteWithoutResponse(const PeripheralId& peripheral) const = 0;

  virtual bool supportsConnectedRSSI() const = 0;
  virtual void readRSSI(const PeripheralId& peripheral) = 0;
};

using CentralFactory = std::function<std::shared_ptr<Central>()>;

// Installs the factory that makeCentral() uses (nullptr: back to the default). A host installs
// its backend before it first uses the Bluetooth stack; with a factory installed, makeCentral()
// never touches the system bus.
void installCentralFactory(CentralFactory factory);
// A new central from the installed factory (a factory answering nullptr gives the unavailable
// central). Without one: the BlueZ central when the system bus (DBUS_SYSTEM_BUS_ADDRESS, else the
// standard socket) can be reached, whose state comes once bluetoothd answered; else a central
// that reports `unsupported` (once, on the main queue, after its delegate is set) and does
// nothing else. Call it on the main queue.
std::shared_ptr<Central> makeCentral();

}  // namespace mobrix::platform
