#include "mobrix/backend/internal/vehicle_command_response.hpp"

#include "mobrix/backend/internal/json_coding.hpp"

namespace mobrix {

VehicleCommandResponse VehicleCommandResponse::fromJson(const nlohmann::json& json) {
  const jsoncoding::ObjectReader r(json, "");
  VehicleCommandResponse out;
  if (!json.contains("data")) throw DecodingError(DecodingError::Kind::keyNotFound, "data");
  out.message = r.requiredString("message");
  out.status = r.requiredInt("status");
  return out;
}

nlohmann::json VehicleCommandResponse::toJson() const {
  return nlohmann::json{{"data", nlohmann::json::object()}, {"message", message}, {"status", status}};
}

PNPVehicleCommandResponse PNPVehicleCommandResponse::fromJson(const nlohmann::json& json) {
  const jsoncoding::ObjectReader r(json, "");
  PNPVehicleCommandResponse out;
  out.data = r.optionalString("data");
  out.message = r.optionalString("message");
  out.status = r.requiredInt("status");
  return out;
}

nlohmann::json PNPVehicleCommandResponse::toJson() const {
  nlohmann::json j = nlohmann::json::object();
  jsoncoding::putOptional(j, "data", data);
  jsoncoding::putOptional(j, "message", message);
  j["status"] = status;
  return j;
}

}  // namespace mobrix
