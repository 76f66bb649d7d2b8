// The bookings backend's rental-vehicle list answer and the conversions of listed and single
// vehicles into the public RentalVehicle.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "mobrix/backend/rental_vehicle.hpp"
#include "mobrix/backend/internal/rental_vehicle_model.hpp"

namespace mobrix {

struct GetAllVehiclesModel {
  struct Data {
    struct Vehicle {
      std::optional<bool> isDeliverable;
      std::string updatedAt;
      bool isHealthy = false;
      std::optional<std::string> rentalStatus;
      std::string id;
      std::optional<std::string> lastMarkedLatitude;
      std::string status;
      std::string vin;
      std::string createdAt;
      std::optional<std::string> lastMarkedLongitude;
      std::optional<std::string> modelTag;
    };
    std::optional<std::vector<Vehicle>> vehicles;
    std::optional<std::int64_t> count;
  };

  std::int64_t status = 0;
  Data data;
  std::string message;

  // Throws DecodingError.
  static GetAllVehiclesModel fromJson(const nlohmann::json& json);
  nlohmann::json toJson() const;
};

// A coordinate text as a number: an absent text counts as "0.0"; the text must be wholly a finite
// decimal number (sign, digits, optional point and exponent), else the result is absent.
std::optional<double> coordinateFromText(const std::optional<std::string>& text);

RentalVehicle rentalVehicleFromListedVehicle(const GetAllVehiclesModel::Data::Vehicle& vehicle);
RentalVehicle rentalVehicleFromRentalVehicleData(const RentalVehicleModel::Data& data);

}  // namespace mobrix
