// The host's entry to its vehicles: connect by device id or VIN, verify and change the PIN,
// refresh the device and the data-feed values, list the owner's vehicles, hand out the device
// family object that locks, unlocks and finds the vehicle, and read the stored device, vehicle,
// position, speed and battery.
//
// Before calling: the bearer token must be in the preference store (after ZentuLoginManager's
// login, or feedAuthToken), and for getMyVehicles() the user too (feedUserData). Every
// asynchronous outcome reaches the delegate on the main queue, never inside the call that caused
// it; reports and event-bus posts of one flow keep the order in which the flow made them. No
// operation throws.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "mobrix/backend/device.hpp"
#include "mobrix/backend/vehicle.hpp"
#include "mobrix/vehicle/pnp_device.hpp"
#include "mobrix/vehicle/vehicle_results.hpp"

namespace mobrix {

class VehicleManagerDelegate {
 public:
  virtual ~VehicleManagerDelegate() = default;
  virtual void onConnectionStatusUpdate(ConnectionStatus status) = 0;
  virtual void onVehicleLocked(CmdResponse status) = 0;
  virtual void onVehicleUnLocked(CmdResponse status) = 0;
  virtual void onVehicleFound(CmdResponse status) = 0;
  virtual void onDeviceAvailable(const std::vector<Device>& devices) = 0;
  virtual void onPinChange(PinStatus status) = 0;
  virtual void onPinVerified(PinStatus status) = 0;
  // Declared for hosts; Mobrix never calls it.
  virtual void onOnGoingRental(BaseResponse status) = 0;
  virtual void onDeviceDataRefreshed(BaseResponse status) = 0;
  virtual void onVehicleDataRefreshed(BaseResponse status) = 0;
  // Mobrix always passes a text (an error's description; never a PIN, key or token).
  virtual void onError(const std::optional<std::string>& message) = 0;
};

class VehicleManager {
 public:
  // Built on first use, once; it then hears the host's connection-state events
  // ("pnp_bt_event_state_connecting", "..._connected", "..._disconnected").
  static VehicleManager& shared();

  VehicleManager(const VehicleManager&) = delete;
  VehicleManager& operator=(const VehicleManager&) = delete;

  // The host owns its delegate: it is held weakly, so keep your own std::shared_ptr to it for as
  // long as you want the reports (setDelegate(std::make_shared<...>()) drops it at once). A report
  // that finds no delegate is lost, and the first one is named in the system log.
  // Read anew for every report.
  std::shared_ptr<VehicleManagerDelegate> delegate() const;
  void setDelegate(const std::shared_ptr<VehicleManagerDelegate>& delegate);

  // The device's vehicle has a model whose protocol is exactly "PNP".
  bool isPnpDevice(const std::optional<Device>& device) const;
  // The device's status is exactly "ACTIVATED".
  bool isDeviceActivated(const std::optional<Device>& device) const;

  // Registers for the host's three connection-state events (shared() already did; every further
  // call registers again).
  void onEventBusMessage();

  // Fetches the device (an id beginning with "2" is sent without it), stores it and its vehicle,
  // and reports through onConnectionStatusUpdate: unableToFetchData (the fetch failed),
  // noDeviceFound (no such device, or one without a vehicle: nothing is stored), notMarkedSold,
  // markedRental, failed (a device neither "INITIALIZED" nor "ACTIVATED"), enterPin; connect
  // requests go to the event bus.
  void connectUsingDeviceId(const std::string& deviceId);
  // The same by VIN; status reports never end this flow before its connect request.
  void connectUsingVin(const std::string& vinNumber);
  // connectUsingVin with the rental VIN the host stored under "zentuRentalVIN".
  void reconnectToPreviouslyConnectedVehicle();

  // The data feed's last values of the stored vehicle: onVehicleDataRefreshed success, noData
  // (no stored vehicle or VIN, or no battery part in the answer) or failed.
  void refreshVehicleData();
  // Fetches the stored device again and keeps its PIN: onDeviceDataRefreshed success, noData
  // (no PIN, no such device, or one without a vehicle: nothing changes) or failed.
  void refreshDeviceData();
  // The devices of the stored user's vehicles through onDeviceAvailable (not stored), or onError.
  void getMyVehicles();
  // onPinChange; on success the changed device and its vehicle are stored as the current ones.
  void changeVehiclePin(const std::optional<std::string>& phone, const std::string& vin, const std::string& oldPin,
                        const std::string& newPin);
  // onPinVerified.
  void verifyPinToConnect(const std::string& vin, const std::string& pin);

  // A new family object for deviceType "TBIT" or "ICONCOX" (after posting that family's connect
  // request to the event bus), nullptr for any other or no type. It acts on this device's VIN,
  // with the PIN stored for it when a command is sent; keep it until a lock or unlock outcome
  // arrives (see PnpDevice). Call its operations on the main thread: a Tbit device drives the
  // Bluetooth stack.
  std::shared_ptr<PnpDevice> getPnpDevice(const Device& device);

  // Readers of the stored state (nullopt when absent or unreadable).
  std::optional<Device> getDevice() const;
  std::optional<Vehicle> getVehicle() const;
  // Only when both latitude and longitude are stored.
  std::optional<LatLng> getVehicleLastKnownLocation() const;
  // The argument is not used.
  std::optional<double> getBatteryStatus(const std::shared_ptr<PnpDevice>& pnpDevice) const;
  std::optional<double> getSpeed(const std::shared_ptr<PnpDevice>& pnpDevice) const;

  struct Impl;

 private:
  VehicleManager();
  std::unique_ptr<Impl> impl_;
};

}  // namespace mobrix
