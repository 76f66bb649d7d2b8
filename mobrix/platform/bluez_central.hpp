// The Bluetooth LE central of Linux: bluetoothd (BlueZ) over the D-Bus system bus.
//
// makeCentral() gives it when the host installed no factory of its own and the system bus can be
// reached; a host may also open it itself (to install it explicitly, or to tell its users why
// Bluetooth is unusable). It honours the whole contract of ble_central.hpp. What it adds:
//
// - State. `unknown` while it asks bluetoothd for its objects (asynchronously: the first state
//   report waits for the answer). Then `unsupported` when org.bluez is not on the bus or has no
//   adapter, `unauthorized` when the bus policy denies access to org.bluez, `poweredOff` /
//   `poweredOn` after the adapter's Powered property. It follows bluetoothd leaving and coming
//   back, and adapters being switched, added or removed.
// - Peripheral ids are bluetoothd's device object paths ("/org/bluez/hci0/dev_C0_00_00_00_00_01").
// - Writes without response: at most kWritesWithoutResponseInFlight per peripheral are handed to
//   bluetoothd and not yet answered (it answers once it queued the write for the link); none is
//   taken while a write with response is unanswered (canSendWriteWithoutResponse says no), so
//   what waits behind a stalled write stays with the caller.
// - Every GATT call (WriteValue, StartNotify, StopNotify) is bounded by kGattCallTimeout: a
//   write with response left unanswered that long is reported failed.
// - Service Changed (ServicesResolved false, GATT objects re-created): reported as
//   peripheralDidModifyServices; writes with response still waiting are failed.
// - Connected RSSI is not supported.
// - Not done: pairing and bonding, classic (BR/EDR) Bluetooth, reads of characteristic values,
//   descriptors, MTU exchange, powering the adapter on.
//
// Create, use and destroy it on the main queue.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

#include "mobrix/platform/ble_central.hpp"
#include "mobrix/response.hpp"

namespace mobrix::platform {

class BluezCentral : public Central {
 public:
  static constexpr std::size_t kWritesWithoutResponseInFlight = 4;
  // bluetoothd answers a GATT call within a second unless it or the peripheral stalled; sd-bus
  // alone would wait 25 s, holding every later write behind a stalled one.
  static constexpr std::chrono::seconds kGattCallTimeout{5};

  // A central over the system bus (DBUS_SYSTEM_BUS_ADDRESS when set, else the standard socket).
  // Fails only when the bus cannot be reached; whether bluetoothd and an adapter are there is
  // told by the state (and stateDescription) once known. Never blocks on the bus.
  static Response<std::shared_ptr<BluezCentral>> openSystemBus();

  // Why the state is what it is, in a sentence for people: "bluetoothd (org.bluez) is not on the
  // system bus.", "bluetoothd has no Bluetooth adapter.", "The Bluetooth adapter hci0 is powered
  // off.", ...
  virtual std::string stateDescription() const = 0;
  // The adapter in use ("/org/bluez/hci0"); empty when there is none.
  virtual std::string adapterPath() const = 0;
};

}  // namespace mobrix::platform
