// The vehicle manager's state and the reporting paths the device families use. Not installed.
#pragma once

#include <string>
#include <string_view>

#include "mobrix/platform/internal/delegate_holder.hpp"
#include "mobrix/vehicle/event_bus.hpp"
#include "mobrix/vehicle/internal/vehicle_repository.hpp"
#include "mobrix/vehicle/vehicle_manager.hpp"

namespace mobrix {

// The words a device family passes to onCommandResponse for a Bluetooth result.
inline constexpr std::string_view kLockCommandWord = "bt_request_lock_vehicle";
inline constexpr std::string_view kUnlockCommandWord = "bt_request_unlock_vehicle";
inline constexpr std::string_view kFindCommandWord = "bt_event_request_send_find_my_vehicle_command";

struct VehicleManager::Impl {
  platform::DelegateHolder<VehicleManagerDelegate> delegate{"VehicleManager"};
  VehicleRepository vehicleRepository;
  // The owner of the host-event registrations (never destroyed: the manager lives on).
  EventBus::Owner eventOwner;

  // Hands a status to onConnectionStatusUpdate through the main queue.
  void reportConnection(ConnectionStatus status);
  // Calls the requirement the command word names, at once, on the calling thread (the Bluetooth
  // stack's, which is the main thread); any other word does nothing.
  void onCommandResponse(CmdResponse status, std::string_view command);
  // Sends a backend command; its outcome reaches the command's requirement (or onError) through
  // the main queue.
  void sendVehicleCommand(VehicleCommand command, const std::optional<std::string>& vin);
};

}  // namespace mobrix
