/*
 * Turns the GraphQL device selections of four answers into the flat Device record, and for three
 * of them saves it as the current device. buildDevice copies the device's own fields, while
 * buildVehicle and buildModel flatten the nested vehicle, owner, buyer, distributor, warranty,
 * invoice and model config into Vehicle and Model, with enum values kept as their raw strings. The
 * Answer template argument picks, at compile time, the fields that a given answer does or does not
 * select. mapDeviceResult then writes the vehicle and the device to the preference store, and a
 * failed write turns the whole result into an error.
 */
#include "mobrix/backend/internal/device_mappers.hpp"

#include <optional>
#include <string>

#include "mobrix/backend/internal/device_records.hpp"
#include "mobrix/backend/internal/shared_preference_manager.hpp"
#include "mobrix/backend/preference_key.hpp"

namespace mobrix {

namespace {

// Which answer a device selection comes from: the selections share their field names but not
// what each answer carries.
enum class Answer { fetchDevice, fetchVehicle, setPin, ownersVehicles };

// An absent enum stays absent; a present one is copied as its raw string.
template <class E>
std::optional<std::string> rawValue(const std::optional<E>& value) {
  if (!value) return std::nullopt;
  return std::string(value->rawValue());
}

// Overload for an enum field that a selection always carries, so the result is never nullopt.
template <class E>
std::optional<std::string> rawValue(const E& value) {
  return std::string(value.rawValue());
}

// With no model selected the result is a default Model, not an absent one. With a model but no
// config, only id, name and protocol are filled.
template <class ModelSelection>
Model buildModel(const std::optional<ModelSelection>& model) {
  Model out;
  if (!model) return out;
  out.id = model->id();
  out.name = model->name();
  out.modelProtocol = rawValue(model->protocol());
  const auto config = model->config();
  if (!config) return out;
  out.modelAccessType = rawValue(config->accessType());
  out.speedDivisor = config->speedDivisor();
  out.odoDivisor = config->odoDivisor();
  out.maxSpeed = config->maxSpeed();
  out.speedLimit = config->speedLimit();
  out.pickupLimit = config->pickupControlLimit();
  out.brakeRegenLimit = config->brakeRegenLimit();
  out.zeroThrottleRegenLimit = config->zeroThrottleRegenLimit();
  out.currentLimit = config->currentLimit();
  out.overVoltageLimit = config->overVoltageLimit();
  out.underVoltageLimit = config->underVoltageLimit();
  out.wheelDiameter = config->wheelDiameter();
  out.batteryMaxVoltageLimit = config->batteryMaxVoltage();
  out.batteryMinVoltageLimit = config->batteryMinVoltage();
  out.isHillAssist = config->hillAssistStatus();
  out.isParking = config->parkingStatus();
  out.isRegenBraking = config->regenBrakingStatus();
  out.eAbs = config->eabsStatus();
  return out;
}

// Always returns a Vehicle; when none is selected it holds an empty Model, so the stored vehicle
// always has a model.
template <Answer A, class VehicleSelection>
Vehicle buildVehicle(const std::optional<VehicleSelection>& vehicle) {
  Vehicle out;
  // Only the fetch-device answer selects the invoice's date; the others always carry "".
  if constexpr (A != Answer::fetchDevice) out.invoiceCreationDate = std::string();
  if (!vehicle) {
    out.model = Model{};
    return out;
  }
  out.vin = vehicle->vin();
  out.status = rawValue(vehicle->status());
  // Owner, buyer, distributor, vehicle config, warranty and metrics are each optional, and a
  // missing one leaves its fields at Vehicle's defaults.
  if (const auto owner = vehicle->owner()) {
    out.ownerId = owner->id();
    out.ownerFirstName = owner->firstName();
    out.ownerLastName = owner->lastName();
    out.ownerEmailId = owner->email();
    out.ownerPhoneNo = owner->phone();
  }
  if (const auto buyer = vehicle->buyer()) {
    out.buyerFirstName = buyer->firstName();
    out.buyerLastName = buyer->lastName();
    out.buyerPhoneNo = buyer->phone();
  }
  out.vehicleId = vehicle->id();
  out.model = buildModel(vehicle->model());
  if (const auto distributor = vehicle->distributor()) {
    out.distributorName = distributor->name();
    out.distributorPhoneNo1 = distributor->phone();
    out.distributorPhoneNo2 = distributor->phone1();
    out.distributorAddress = distributor->address();
  }
  if (const auto config = vehicle->config()) {
    out.followMeHeadlamp = config->followMeHomeHeadLamp();
    out.childSpeedLock = config->childSpeedLock();
  }
  if (const auto warranty = vehicle->warranty()) {
    out.warrantyStatus = rawValue(warranty->status());
    out.warrantyExpiryTime = warranty->expiry();
  }
  if (const auto invoice = vehicle->invoice()) {
    // Only the first passbook entry counts.
    if (const auto passbook = invoice->passbook(); passbook && !passbook->empty())
      out.invoiceStatus = rawValue(passbook->front().status());
    // For fetchDevice the date comes only from a present invoice, and without one it keeps
    // Vehicle's default. The other answers keep the "" set at the start even when an invoice is
    // present.
    if constexpr (A == Answer::fetchDevice) out.invoiceCreationDate = invoice->createdAt();
  }
  if (const auto metrics = vehicle->metrics()) out.odoValue = metrics->odometer();
  return out;
}

// DeviceSelection must provide every accessor used below, except odoResetRequired for
// ownersVehicles, which is never read there.
template <Answer A, class DeviceSelection>
Device buildDevice(const DeviceSelection& device) {
  Device out;
  out.id = device.id();
  out.macId = device.macId();
  out.deviceId = device.deviceId();
  out.deviceType = rawValue(device.type());
  out.status = rawValue(device.status());
  out.key = device.key();
  out.isPinResetRequired = device.pinResetRequired();
  // buildVehicle always yields a value, so out.vehicle is never empty after mapping.
  out.vehicle = buildVehicle<A>(device.vehicle());
  out.firmware = device.firmware();
  out.expectedFirmware = device.expectedFirmware();
  out.deviceUpdateStatus = rawValue(device.updateStatus());
  // The owner's-vehicles query does not select the flag.
  if constexpr (A == Answer::ownersVehicles) out.odoResetRequired = false;
  else out.odoResetRequired = device.odoResetRequired();
  out.pin = device.pin();
  return out;
}

// Stores before answering: the caller gets the Device only when encoding and both preference
// writes succeed, otherwise the encoder's or the store's Error.
template <Answer A, class DeviceSelection>
Response<Device> mapDeviceResult(const DeviceSelection& selection) {
  Device device = buildDevice<A>(selection);
  const Status stored = storeCurrentDevice(device);
  if (const Error* error = stored.error()) return Response<Device>::error(*error);
  return Response<Device>::object(std::move(device));
}

}  // namespace

// Encodes both records before touching the store, so an encoding failure writes nothing. An absent
// vehicle is stored as an empty Vehicle under its own key. If the vehicle write fails, the device
// is not written; if the device write fails, the vehicle already written stays.
Status storeCurrentDevice(const Device& device) {
  nlohmann::json vehicleJSON;
  nlohmann::json deviceJSON;
  try {
    vehicleJSON = jsoncoding::encode(device.vehicle.value_or(Vehicle{}));
    deviceJSON = jsoncoding::encode(device);
  } catch (const EncodingError&) {
    return Status::error(ObjectSavableError(ObjectSavableError::unableToEncode).toError());
  }
  auto& store = SharedPreferenceManager::shared();
  if (Status stored = store.setObject(vehicleJSON, keyString(PreferenceKey::vehicleModel)); stored.isError())
    return stored;
  return store.setObject(deviceJSON, keyString(PreferenceKey::deviceModel));
}

Response<Device> mapFetchDeviceResult(const FetchedDevice& device) {
  return mapDeviceResult<Answer::fetchDevice>(device);
}

Response<Device> mapFetchVehicleDeviceResult(const FetchedVehicleDevice& device) {
  return mapDeviceResult<Answer::fetchVehicle>(device);
}

Response<Device> mapSetPinDeviceResult(const SetPinDevice& device) { return mapDeviceResult<Answer::setPin>(device); }

// Unlike the three map functions, this one neither stores the device nor can fail.
Device deviceFromOwnersVehicle(const OwnersVehicleDevice& device) {
  return buildDevice<Answer::ownersVehicles>(device);
}

}  // namespace mobrix
