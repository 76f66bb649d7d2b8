// The field tables of Device, Vehicle and Model. They nest (a Device holds its Vehicle, which holds
// its Model), so each table must be visible wherever an outer record is coded.
#pragma once

#include "mobrix/backend/device.hpp"
#include "mobrix/backend/internal/json_coding.hpp"
#include "mobrix/backend/model.hpp"
#include "mobrix/backend/vehicle.hpp"

namespace mobrix {

// Model's table. Every key equals its member name, and Vehicle's table below reaches Model through
// its model member, so the order of the three tables follows the nesting.
template <>
struct jsoncoding::Record<Model> {
  using T = Model;
  // These keys form the layout of the model inside a stored vehicle, since the current vehicle and
  // device are encoded into the preference store as coded records. A changed key string leaves
  // records stored earlier with the old key.
  static constexpr auto fields = fieldTable(field("id", &T::id),
                                            field("name", &T::name),
                                            field("modelProtocol", &T::modelProtocol),
                                            field("modelAccessType", &T::modelAccessType),
                                            field("speedDivisor", &T::speedDivisor),
                                            field("odoDivisor", &T::odoDivisor),
                                            field("maxSpeed", &T::maxSpeed),
                                            field("speedLimit", &T::speedLimit),
                                            field("pickupLimit", &T::pickupLimit),
                                            field("brakeRegenLimit", &T::brakeRegenLimit),
                                            field("zeroThrottleRegenLimit", &T::zeroThrottleRegenLimit),
                                            field("currentLimit", &T::currentLimit),
                                            field("overVoltageLimit", &T::overVoltageLimit),
                                            field("underVoltageLimit", &T::underVoltageLimit),
                                            field("wheelDiameter", &T::wheelDiameter),
                                            field("batteryMaxVoltageLimit", &T::batteryMaxVoltageLimit),
                                            field("batteryMinVoltageLimit", &T::batteryMinVoltageLimit),
                                            field("isHillAssist", &T::isHillAssist),
                                            field("isParking", &T::isParking),
                                            field("isRegenBraking", &T::isRegenBraking),
                                            field("eAbs", &T::eAbs));
};

// Vehicle's table: model is coded as a nested object through Record<Model> above.
template <>
struct jsoncoding::Record<Vehicle> {
  using T = Vehicle;
  // invoiceCreationDate holds the invoice's createdAt only for a device from the fetch-device
  // answer. The vehicle-fetch, set-pin and owners'-vehicles mappings leave it as the empty string,
  // so a reader of a stored vehicle must allow for that.
  static constexpr auto fields = fieldTable(field("vin", &T::vin),
                                            field("status", &T::status),
                                            field("ownerId", &T::ownerId),
                                            field("ownerFirstName", &T::ownerFirstName),
                                            field("ownerLastName", &T::ownerLastName),
                                            field("ownerEmailId", &T::ownerEmailId),
                                            field("ownerPhoneNo", &T::ownerPhoneNo),
                                            field("buyerFirstName", &T::buyerFirstName),
                                            field("buyerLastName", &T::buyerLastName),
                                            field("buyerPhoneNo", &T::buyerPhoneNo),
                                            field("vehicleId", &T::vehicleId),
                                            field("model", &T::model),
                                            field("distributorName", &T::distributorName),
                                            field("distributorPhoneNo1", &T::distributorPhoneNo1),
                                            field("distributorPhoneNo2", &T::distributorPhoneNo2),
                                            field("distributorAddress", &T::distributorAddress),
                                            field("followMeHeadlamp", &T::followMeHeadlamp),
                                            field("childSpeedLock", &T::childSpeedLock),
                                            field("warrantyStatus", &T::warrantyStatus),
                                            field("warrantyExpiryTime", &T::warrantyExpiryTime),
                                            field("invoiceStatus", &T::invoiceStatus),
                                            field("invoiceCreationDate", &T::invoiceCreationDate),
                                            field("odoValue", &T::odoValue));
};

// Device's table. vehicle nests the Vehicle table, and through it the Model table, so coding a
// Device needs all three specializations visible.
template <>
struct jsoncoding::Record<Device> {
  using T = Device;
  // odoResetRequired is false for a Device built from an owner's-vehicles entry, whose query does
  // not select it, so there a false does not come from the backend. storeCurrentDevice encodes a
  // Device through this table, together with its vehicle, before writing either.
  static constexpr auto fields = fieldTable(field("id", &T::id),
                                            field("macId", &T::macId),
                                            field("deviceId", &T::deviceId),
                                            field("deviceType", &T::deviceType),
                                            field("status", &T::status),
                                            field("key", &T::key),
                                            field("isPinResetRequired", &T::isPinResetRequired),
                                            field("vehicle", &T::vehicle),
                                            field("firmware", &T::firmware),
                                            field("expectedFirmware", &T::expectedFirmware),
                                            field("deviceUpdateStatus", &T::deviceUpdateStatus),
                                            field("odoResetRequired", &T::odoResetRequired),
                                            field("pin", &T::pin));
};

}  // namespace mobrix
