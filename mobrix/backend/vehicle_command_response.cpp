/*
 * JSON conversion for VehicleCommandResponse and PNPVehicleCommandResponse. Each method passes
 * straight to jsoncoding::decode or jsoncoding::encode for its own type.
 */
#include "mobrix/backend/internal/vehicle_command_response.hpp"

namespace mobrix {

VehicleCommandResponse VehicleCommandResponse::fromJson(const nlohmann::json& json) {
  return jsoncoding::decode<VehicleCommandResponse>(json);
}

nlohmann::json VehicleCommandResponse::toJson() const { return jsoncoding::encode(*this); }

PNPVehicleCommandResponse PNPVehicleCommandResponse::fromJson(const nlohmann::json& json) {
  return jsoncoding::decode<PNPVehicleCommandResponse>(json);
}

nlohmann::json PNPVehicleCommandResponse::toJson() const { return jsoncoding::encode(*this); }

}  // namespace mobrix
