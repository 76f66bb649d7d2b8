/*
 * Device's JSON entry points, both delegating to the record coder with the field table from
 * device_records.
 */
#include "mobrix/backend/device.hpp"

#include "mobrix/backend/internal/device_records.hpp"

namespace mobrix {

Device Device::fromJson(const nlohmann::json& json) { return jsoncoding::decode<Device>(json); }

nlohmann::json Device::toJson() const { return jsoncoding::encode(*this); }

}  // namespace mobrix
