// PnpDevice: what VehicleManager::getPnpDevice hands out for a device of a known family ("TBIT",
// "ICONCOX"), through which the host locks, unlocks, finds and disconnects the vehicle. Every
// operation returns at once; outcomes reach VehicleManagerDelegate on the main queue
// (onVehicleLocked / onVehicleUnLocked / onVehicleFound, or onError).
//
// The object acts on the vehicle of the device it was made for: a backend command carries that
// vehicle's VIN and the PIN stored for that vehicle when the command is sent (a PIN changed since
// the object was made is the one sent). When no device is stored, or it has no PIN or belongs to
// another vehicle, nothing is sent and the report is vehicleNotFound.
//
// Keep the object until the outcome of its lock() or unlock() has arrived. For a Tbit box the
// command goes over Bluetooth, and its result (with the backend command that stands in when
// Bluetooth fails) is handled only while the object lives: a host that dropped it earlier, as in
// getPnpDevice(device)->lock() on a temporary, still has the command sent to the box but hears
// nothing about it, and no backend command goes.
#pragma once

#include <string>

namespace mobrix {

class PnpDevice {
 public:
  virtual ~PnpDevice() = default;
  virtual void lock() = 0;
  virtual void unlock() = 0;
  virtual void findVehicle() = 0;
  virtual void disconnect() = 0;
  // The empty string for every family.
  virtual std::string get() = 0;
  virtual bool isConnected() = 0;
};

}  // namespace mobrix
