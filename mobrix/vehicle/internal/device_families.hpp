// The device families behind PnpDevice. Not installed.
//
// TbitDevice locks and unlocks over Bluetooth through the Tbit stack and falls back to the
// backend command when the stack's result is anything but 0; it finds through the backend.
// IconCoxDevice sends every operation as a backend command. Both act on the vehicle (the VIN) of
// the device they were made for, with the PIN stored for it when the command is sent.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "mobrix/vehicle/internal/vehicle_manager_impl.hpp"
#include "mobrix/vehicle/pnp_device.hpp"

namespace mobrix {

// What both families are made of: the manager to report through and the vehicle they act on.
class FamilyDevice : public PnpDevice {
 public:
  FamilyDevice(VehicleManager::Impl& vehicleManager, std::optional<std::string> vin)
      : vehicleManager_(vehicleManager), vin_(std::move(vin)) {}
  std::string get() override { return std::string(); }

 protected:
  // The backend command for this vehicle; its outcome reaches the delegate through the main queue.
  void sendCommand(VehicleCommand command) { vehicleManager_.sendVehicleCommand(command, vin_); }

  VehicleManager::Impl& vehicleManager_;
  const std::optional<std::string> vin_;
};

class TbitDevice final : public FamilyDevice, public std::enable_shared_from_this<TbitDevice> {
 public:
  using FamilyDevice::FamilyDevice;

  // Lock and unlock hand the command to the stack whatever becomes of the object, but its result
  // is handled only while the object lives: the stack's result block holds it weakly, so a host
  // that dropped the object before the box answered hears nothing, and no backend fallback goes.
  // They run on the main queue (posted there when called from another thread), where the stack
  // lives.
  void lock() override;
  void unlock() override;
  // The backend's "FIND", as the IconCox family sends it.
  void findVehicle() override;
  // Drops the Bluetooth link when one is up; nothing is reported.
  void disconnect() override;
  bool isConnected() override;

 private:
  void bluetoothCommand(VehicleCommand command);
};

class IconCoxDevice final : public FamilyDevice {
 public:
  using FamilyDevice::FamilyDevice;

  void lock() override { sendCommand(VehicleCommand::lock); }
  void unlock() override { sendCommand(VehicleCommand::unlock); }
  void findVehicle() override { sendCommand(VehicleCommand::find); }
  // The backend's "LOCK", answered through onVehicleLocked.
  void disconnect() override { sendCommand(VehicleCommand::lock); }
  bool isConnected() override { return false; }
};

}  // namespace mobrix
