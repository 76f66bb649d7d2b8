// Conversion of the bookings backend's rental-vehicle answers into the public RentalVehicle.
#pragma once

#include <optional>
#include <string>

#include "mobrix/backend/internal/get_all_vehicles_model.hpp"
#include "mobrix/backend/internal/rental_vehicle_model.hpp"
#include "mobrix/lease/rental_vehicle.hpp"

namespace mobrix {

// A coordinate text as a number: an absent text counts as "0.0"; the text must be wholly a finite
// decimal number (sign, digits, optional point and exponent), else the result is absent.
std::optional<double> coordinateFromText(const std::optional<std::string>& text);

// Never fail: an unreadable coordinate is absent, every other field is copied; pricingInfo is
// always absent.
RentalVehicle rentalVehicleFromListedVehicle(const GetAllVehiclesModel::Data::Vehicle& vehicle);
RentalVehicle rentalVehicleFromRentalVehicleData(const RentalVehicleModel::Data& data);

}  // namespace mobrix
