// Answers of the backend's vehicle commands: VehicleCommandResponse (rental lock and unlock on the
// bookings backend) and PNPVehicleCommandResponse (the vehicle-command service).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace mobrix {

struct VehicleCommandResponse {
  // "data" must be present; its value (any JSON, null included) is not examined.
  struct Data {};
  Data data;
  std::string message;
  std::int64_t status = 0;

  // Throws DecodingError.
  static VehicleCommandResponse fromJson(const nlohmann::json& json);
  nlohmann::json toJson() const;
};

struct PNPVehicleCommandResponse {
  std::optional<std::string> data;
  std::optional<std::string> message;
  std::int64_t status = 0;

  // Throws DecodingError.
  static PNPVehicleCommandResponse fromJson(const nlohmann::json& json);
  nlohmann::json toJson() const;
};

}  // namespace mobrix
