// Turns the device selections of the framework's GraphQL answers into Device records (with their
// Vehicle and Model) and keeps the current device and vehicle in the preference store.
//
// Enum values become their raw strings (an unknown_ case the string the backend sent); a null
// nested object leaves the fields taken from it absent; a device without a vehicle gets a Vehicle
// without values whose Model has none either. Fields the schema marks non-null are read as
// present: the GraphQL client refuses answers that lack them.
#pragma once

#include "mobrix/backend/device.hpp"
#include "mobrix/graphql/operations/FetchDeviceQueryQuery.hpp"
#include "mobrix/graphql/operations/FetchOwnersVehiclesQueryQuery.hpp"
#include "mobrix/graphql/operations/FetchVehicleQueryQuery.hpp"
#include "mobrix/graphql/operations/SetPinMutationMutation.hpp"
#include "mobrix/response.hpp"

namespace mobrix {

using FetchedDevice = graphql::FetchDeviceQueryQuery::Data::Device::Get;
using FetchedVehicleDevice = graphql::FetchVehicleQueryQuery::Data::Vehicle::Get::Device;
using SetPinDevice = graphql::SetPinMutationMutation::Data::Device::SetPin::Device;
using OwnersVehicleDevice = graphql::FetchOwnersVehiclesQueryQuery::Data::Vehicle::GetAll::Device;

// Build the Device and store it and its vehicle as the current ones ("zentuVehicleModel", then
// "zentuDeviceModel"). Both records are encoded before either is written, so a record that cannot
// be encoded fails with ObjectSavableError::unableToEncode and leaves the stored pair as it was.
// The vehicle's invoiceCreationDate is the invoice's createdAt for the fetch-device answer and
// always the empty string for the other two (their selections carry no invoice date).
Response<Device> mapFetchDeviceResult(const FetchedDevice& device);
Response<Device> mapFetchVehicleDeviceResult(const FetchedVehicleDevice& device);
Response<Device> mapSetPinDeviceResult(const SetPinDevice& device);

// An owner's-vehicles entry as a Device; not stored. odoResetRequired is false (the query does not
// select it) and invoiceCreationDate the empty string.
Device deviceFromOwnersVehicle(const OwnersVehicleDevice& device);

// Stores `device` as the current device and its vehicle (an empty one when it has none) as the
// current vehicle, encoding both before writing either.
Status storeCurrentDevice(const Device& device);

}  // namespace mobrix
