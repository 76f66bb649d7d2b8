/*
 * Gives Model its JSON codec by forwarding fromJson and toJson to the jsoncoding templates.
 */
#include "mobrix/backend/model.hpp"

#include "mobrix/backend/internal/device_records.hpp"

namespace mobrix {

Model Model::fromJson(const nlohmann::json& json) { return jsoncoding::decode<Model>(json); }

nlohmann::json Model::toJson() const { return jsoncoding::encode(*this); }

}  // namespace mobrix
