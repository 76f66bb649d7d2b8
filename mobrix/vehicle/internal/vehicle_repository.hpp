// VehicleRepository: the connect flow's handling of fetched devices and vehicles, the backend
// vehicle commands and the data-feed refresh. Stateless; the vehicle manager owns one.
//
// Completions: the connect handlers and the refresh call theirs on the main queue (where the
// GraphQL and REST answers arrive) or, for a refresh that has nothing to ask, inside the call;
// the manager hands every outcome on to the delegate through the main queue.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "mobrix/backend/device.hpp"
#include "mobrix/backend/internal/device_mappers.hpp"
#include "mobrix/backend/internal/session_service.hpp"
#include "mobrix/response.hpp"
#include "mobrix/vehicle/vehicle_results.hpp"

namespace mobrix {

enum class VehicleCommand : std::uint8_t { find, lock, unlock };

// "FIND", "LOCK", "UNLOCK".
std::string_view commandWord(VehicleCommand command);

class VehicleRepository {
 public:
  using ConnectionCompletion = std::function<void(ConnectionStatus)>;
  using RefreshCompletion = std::function<void(BaseResponse)>;
  using CommandCompletion = std::function<void(Response<CmdResponse>)>;

  // Connect by device id: unableToFetchData for a failed fetch or mapping, noDeviceFound when no
  // device came back, otherwise the status checks (a report that ends the flow, or the connect
  // step). Events go to the bus through EventBus::postToMainThread.
  void handleFetchedDevice(const Response<std::optional<FetchedDevice>>& outcome,
                           const ConnectionCompletion& completion) const;
  // Connect by VIN: the same, except that the checks never end the flow before the connect step.
  void handleFetchedVehicle(const Response<std::optional<FetchedVehicleDevice>>& outcome,
                            const ConnectionCompletion& completion) const;

  // POSTs {"command": <word>, "pin": <PIN>} for `vin` with the fixed request token and the current
  // bearer token. The PIN is the stored device's, read now, so a PIN changed since the caller got
  // hold of the VIN is the one sent. vehicleNotFound, nothing sent, when there is no VIN, no
  // stored device, or the stored device has no PIN or belongs to another vehicle.
  void sendVehicleCommand(VehicleCommand command, const std::optional<std::string>& vin,
                          CommandCompletion completion) const;
  // status 200: success; another status: Error{"Zentu", status, the answer's "data" text or ""};
  // a transport failure or an undecodable answer: that error.
  static Response<CmdResponse> handleVehicleCommandResponse(const Response<ResponseBytes>& outcome);

  // Asks the data feed for the stored vehicle's last snapshot and stores what it holds.
  void refreshVehicleLiveData(RefreshCompletion completion) const;
  // failed for a failed request, an undecodable answer or a status other than 200; else what
  // saveLivePacket gives.
  static BaseResponse handleLiveDataResponse(const Response<ResponseBytes>& outcome);

  // The answer of the device fetch made by refreshDeviceData: its PIN goes under
  // "device_pin_key" and into the stored device when that is still the device asked for.
  static BaseResponse handleRefreshedDevice(const Response<std::optional<FetchedDevice>>& outcome,
                                            const std::string& requestedDeviceId);
};

}  // namespace mobrix
