// The device families behind PnpDevice. Not installed.
//
// TbitDevice locks and unlocks over Bluetooth through the Tbit stack and falls back to the
// backend command when the stack's result is anything but 0; it finds through the backend.
// IconCoxDevice sends every operation as a backend command. Both act on the VIN and PIN of the
// device they were made for.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "mobrix/vehicle/internal/vehicle_manager_impl.hpp"
#include "mobrix/vehicle/pnp_device.hpp"

namespace mobrix {

class TbitDevice final : public PnpDevice, public std::enable_shared_from_this<TbitDevice> {
 public:
  TbitDevice(VehicleManager::Impl& vehicleManager, CommandTarget target)
      : vehicleManager_(vehicleManager), target_(std::move(target)) {}

  // Lock and unlock keep the object alive until the stack's result has been handled, so a host
  // may drop it right after the call. They run on the main queue (posted there when called from
  // another thread), where the stack lives.
  void lock() override;
  void unlock() override;
  // The backend's "FIND", as the IconCox family sends it.
  void findVehicle() override;
  // Drops the Bluetooth link when one is up; nothing is reported.
  void disconnect() override;
  std::string get() override { return std::string(); }
  bool isConnected() override;

 private:
  void bluetoothCommand(VehicleCommand command);

  VehicleManager::Impl& vehicleManager_;
  CommandTarget target_;
};

class IconCoxDevice final : public PnpDevice {
 public:
  IconCoxDevice(VehicleManager::Impl& vehicleManager, CommandTarget target)
      : vehicleManager_(vehicleManager), target_(std::move(target)) {}

  void lock() override;
  void unlock() override;
  void findVehicle() override;
  // The backend's "LOCK", answered through onVehicleLocked.
  void disconnect() override;
  std::string get() override { return std::string(); }
  bool isConnected() override { return false; }

 private:
  VehicleManager::Impl& vehicleManager_;
  CommandTarget target_;
};

}  // namespace mobrix
