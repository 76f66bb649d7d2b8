/*
 * Converts Vehicle to and from JSON through the jsoncoding decode and encode helpers.
 */
#include "mobrix/backend/vehicle.hpp"

#include "mobrix/backend/internal/device_records.hpp"

namespace mobrix {

Vehicle Vehicle::fromJson(const nlohmann::json& json) { return jsoncoding::decode<Vehicle>(json); }

nlohmann::json Vehicle::toJson() const { return jsoncoding::encode(*this); }

}  // namespace mobrix
