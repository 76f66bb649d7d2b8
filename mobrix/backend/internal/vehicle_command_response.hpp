// Answers of the backend's vehicle commands: VehicleCommandResponse (rental lock and unlock on the
// bookings backend) and PNPVehicleCommandResponse (the vehicle-command service).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "mobrix/backend/internal/json_coding.hpp"

namespace mobrix {

// Its keys are read in the order data, message, status, and its data is never looked at: not a
// RestEnvelope.
struct VehicleCommandResponse {
  // "data" must be present; its value (any JSON, null included) is not examined.
  using Data = jsoncoding::Unexamined;
  Data data;
  std::string message;
  std::int64_t status = 0;

  // Throws DecodingError.
  static VehicleCommandResponse fromJson(const nlohmann::json& json);
  // Throws EncodingError.
  nlohmann::json toJson() const;
};

struct PNPVehicleCommandResponse {
  std::optional<std::string> data;
  std::optional<std::string> message;
  std::int64_t status = 0;

  // Throws DecodingError.
  static PNPVehicleCommandResponse fromJson(const nlohmann::json& json);
  // Throws EncodingError.
  nlohmann::json toJson() const;
};

template <>
struct jsoncoding::Record<VehicleCommandResponse> {
  using T = VehicleCommandResponse;
  static constexpr auto fields =
      fieldTable(field("data", &T::data), field("message", &T::message), field("status", &T::status));
};

template <>
struct jsoncoding::Record<PNPVehicleCommandResponse> {
  using T = PNPVehicleCommandResponse;
  static constexpr auto fields =
      fieldTable(field("data", &T::data), field("message", &T::message), field("status", &T::status));
};

}  // namespace mobrix
