#include "mobrix/vehicle/internal/vehicle_repository.hpp"

#include <algorithm>
#include <chrono>
#include <utility>

#include "mobrix/backend/internal/endpoints.hpp"
#include "mobrix/backend/internal/data_feed_snapshot.hpp"
#include "mobrix/backend/internal/request_token.hpp"
#include "mobrix/backend/internal/shared_preference_manager.hpp"
#include "mobrix/backend/internal/vehicle_command_response.hpp"
#include "mobrix/config.hpp"
#include "mobrix/vehicle/event_bus.hpp"
#include "mobrix/vehicle/event_names.hpp"
#include "mobrix/backend/internal/request_token.hpp"

namespace mobrix {

namespace {

// The two ways into the connect flow differ only in whether a status report ends it.
enum class ConnectPath { deviceId, vin };

// Status words, compared exactly.
constexpr std::string_view kInitialized = "INITIALIZED";
constexpr std::string_view kActivated = "ACTIVATED";
constexpr std::string_view kSold = "SOLD";
constexpr std::string_view kRental = "RENTAL";
constexpr std::string_view kPnp = "PNP";
constexpr std::string_view kTbit = "TBIT";
constexpr std::string_view kIconCox = "ICONCOX";

bool is(const std::optional<std::string>& value, std::string_view word) { return value && *value == word; }

void post(const char* event) { EventBus::postToMainThread(event, nullptr); }

// Reports markedRental when the host stored an active rental that is not this vehicle (the empty
// VIN included). A host that never stores the key has said nothing about rentals, so a rented
// vehicle is not reported as someone else's.
void rentalCheck(const Vehicle& vehicle, const VehicleRepository::ConnectionCompletion& completion) {
  const std::optional<std::string> activeRentalVin =
      SharedPreferenceManager::shared().getStringForKey(PreferenceKey::activeRentalVin);
  if (activeRentalVin && (activeRentalVin->empty() || activeRentalVin != vehicle.vin))
    completion(ConnectionStatus::markedRental);
}

// Asks the host to connect: by the model's protocol, then (for "PNP") the PIN and the family.
void connectStep(const Device& device, const VehicleRepository::ConnectionCompletion& completion) {
  const Vehicle& vehicle = *device.vehicle;
  const bool pnp = vehicle.model && is(vehicle.model->modelProtocol, kPnp);
  if (!pnp) return post(eventName::requestConnectToDevice);
  if (device.pin) {
    post(eventName::enterPinToConnect);
    completion(ConnectionStatus::enterPin);
  }
  if (is(device.deviceType, kTbit)) post(eventName::requestConnectTbit);
  else if (is(device.deviceType, kIconCox)) post(eventName::requestConnectIconCox);
}

// The status checks of a mapped device (which always carries a vehicle), then the connect step
// unless a report ended the flow.
void checkAndConnect(ConnectPath path, const Device& device, const VehicleRepository::ConnectionCompletion& completion) {
  const Vehicle& vehicle = *device.vehicle;
  const bool byDeviceId = path == ConnectPath::deviceId;
  if (is(device.status, kInitialized)) {
    if (!is(vehicle.status, kSold)) {
      completion(ConnectionStatus::notMarkedSold);
      if (byDeviceId) return;
    }
  } else if (is(device.status, kActivated)) {
    if (is(vehicle.status, kRental)) {
      rentalCheck(vehicle, completion);
    } else if (!is(vehicle.status, kSold)) {
      completion(ConnectionStatus::notMarkedSold);
      if (byDeviceId) return;
    }
  } else if (byDeviceId) {
    // A disabled, deleted, reset or unknown device is not connected by id.
    return completion(ConnectionStatus::failed);
  }
  connectStep(device, completion);
}

template <class Selection, class Map>
void handleFetched(ConnectPath path, const Response<std::optional<Selection>>& outcome, Map map,
                   const VehicleRepository::ConnectionCompletion& completion) {
  if (outcome.isError()) return completion(ConnectionStatus::unableToFetchData);
  if (!*outcome.value()) return completion(ConnectionStatus::noDeviceFound);
  const Response<Device> mapped = map(**outcome.value());
  if (mapped.isError()) return completion(ConnectionStatus::unableToFetchData);
  checkAndConnect(path, *mapped.value(), completion);
}

RequestHeaders vehicleApiHeaders() {
  return RequestHeaders{{"token", config::kRequestToken},
                        {"Authorization", "Bearer " + SharedPreferenceManager::shared().getAuthToken()}};
}

bool storeDouble(double value, PreferenceKey key) {
  return SharedPreferenceManager::shared().setValue(platform::UserDefaults::Value(value), key);
}

BaseResponse saveLivePacket(const DataFeedVehicleSnapshotModel::VehicleSnapshot& snapshot) {
  if (const auto& location = snapshot.location) {
    // A position is one value: both coordinates or neither.
    if (location->latitude && location->longitude) {
      storeDouble(*location->latitude, PreferenceKey::lastKnownLatitude);
      storeDouble(*location->longitude, PreferenceKey::lastKnownLongitude);
    }
    if (location->gpsSpeed) storeDouble(*location->gpsSpeed, PreferenceKey::lastKnownSpeed);
  }
  if (!snapshot.battery) return BaseResponse::noData;
  if (const auto soc = snapshot.battery->batterySOC) storeDouble(std::clamp(*soc, 0.0, 100.0), PreferenceKey::batteryStatus);
  // The snapshot is kept for the host; failing to keep it does not fail the refresh.
  (void)SharedPreferenceManager::shared().setObject(snapshot, keyString(PreferenceKey::livePacketJson));
  const double now = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
  storeDouble(now, PreferenceKey::livePacketRefreshedTimestamp);
  return BaseResponse::success;
}

}  // namespace

std::string_view commandWord(VehicleCommand command) {
  switch (command) {
    case VehicleCommand::find: return "FIND";
    case VehicleCommand::lock: return "LOCK";
    case VehicleCommand::unlock: return "UNLOCK";
  }
  return {};
}

// ---- connect flow ----

void VehicleRepository::handleFetchedDevice(const Response<std::optional<FetchedDevice>>& outcome,
                                            const ConnectionCompletion& completion) const {
  handleFetched(ConnectPath::deviceId, outcome, mapFetchDeviceResult, completion);
}

void VehicleRepository::handleFetchedVehicle(const Response<std::optional<FetchedVehicleDevice>>& outcome,
                                             const ConnectionCompletion& completion) const {
  handleFetched(ConnectPath::vin, outcome, mapFetchVehicleDeviceResult, completion);
}

// ---- backend vehicle command ----

void VehicleRepository::sendVehicleCommand(VehicleCommand command, const std::optional<std::string>& vin,
                                           CommandCompletion completion) const {
  const auto stored = SharedPreferenceManager::shared().getObject<Device>(keyString(PreferenceKey::deviceModel));
  const Device* device = stored.value();
  // Only the stored device knows the vehicle's current PIN; one of another vehicle is never used.
  if (!vin || !device || !device->pin || !device->vehicle || device->vehicle->vin != vin)
    return completion(Response<CmdResponse>::object(CmdResponse::vehicleNotFound));
  const auto url = fillURL(endpoint(Endpoint::vehicleCommand), {{kPlaceholderVinString, *vin}});
  if (!url) return completion(Response<CmdResponse>::error(invalidURLError()));
  const nlohmann::json body = {{"command", std::string(commandWord(command))}, {"pin", *device->pin}};
  SessionService::shared().request(*url, body, RequestMethod::post, vehicleApiHeaders(),
                                   [completion = std::move(completion)](Response<ResponseBytes> r) {
                                     completion(handleVehicleCommandResponse(r));
                                   });
}

Response<CmdResponse> VehicleRepository::handleVehicleCommandResponse(const Response<ResponseBytes>& outcome) {
  if (const Error* error = outcome.error()) return Response<CmdResponse>::error(*error);
  const auto answer = jsoncoding::decodeBody<PNPVehicleCommandResponse>(*outcome.value());
  if (const Error* error = answer.error()) return Response<CmdResponse>::error(*error);
  if (answer.value()->status == 200) return Response<CmdResponse>::object(CmdResponse::success);
  // The service puts its reason in "data", not "message".
  return Response<CmdResponse>::error(
      Error(kZentuMixedCaseErrorDomain, answer.value()->status, answer.value()->data.value_or(std::string())));
}

// ---- live data ----

void VehicleRepository::refreshVehicleLiveData(RefreshCompletion completion) const {
  const auto vehicle = SharedPreferenceManager::shared().getObject<Vehicle>(keyString(PreferenceKey::vehicleModel));
  if (vehicle.isError() || !vehicle.value()->vin) return completion(BaseResponse::noData);
  const auto url = fillURL(endpoint(Endpoint::vehicleSnapshot), {{kPlaceholderVin, *vehicle.value()->vin}});
  if (!url) return completion(BaseResponse::failed);
  SessionService::shared().request(*url, std::nullopt, RequestMethod::get, vehicleApiHeaders(),
                                   [completion = std::move(completion)](Response<ResponseBytes> r) {
                                     completion(handleLiveDataResponse(r));
                                   });
}

BaseResponse VehicleRepository::handleLiveDataResponse(const Response<ResponseBytes>& outcome) {
  if (outcome.isError()) return BaseResponse::failed;
  const auto answer = jsoncoding::decodeBody<DataFeedVehicleSnapshotModel>(*outcome.value());
  if (answer.isError() || answer.value()->status != 200) return BaseResponse::failed;
  return saveLivePacket(answer.value()->data);
}

// ---- device refresh ----

BaseResponse VehicleRepository::handleRefreshedDevice(const Response<std::optional<FetchedDevice>>& outcome,
                                                      const std::string& requestedDeviceId) {
  if (outcome.isError()) return BaseResponse::failed;
  if (!*outcome.value()) return BaseResponse::noData;
  const std::optional<std::string> pin = (*outcome.value())->pin();
  if (!pin) return BaseResponse::noData;
  auto& store = SharedPreferenceManager::shared();
  store.setValue(platform::UserDefaults::Value(*pin), PreferenceKey::devicePin);
  // Commands send the stored device's PIN: keep it current, unless another device was stored
  // since the refresh asked.
  auto device = store.getObject<Device>(keyString(PreferenceKey::deviceModel));
  if (Device* stored = device.value(); stored && stored->deviceId == requestedDeviceId) {
    stored->pin = pin;
    (void)store.setObject(*stored, keyString(PreferenceKey::deviceModel));
  }
  return BaseResponse::success;
}

}  // namespace mobrix
