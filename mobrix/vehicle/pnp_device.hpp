// PnpDevice: what VehicleManager::getPnpDevice hands out for a device of a known family ("TBIT",
// "ICONCOX"), through which the host locks, unlocks, finds and disconnects the vehicle. Every
// operation returns at once; outcomes reach VehicleManagerDelegate on the main queue
// (onVehicleLocked / onVehicleUnLocked / onVehicleFound, or onError).
//
// The object acts on the device it was made for: a backend command carries that device's VIN and
// PIN, whatever device is stored later.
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
