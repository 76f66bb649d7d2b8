/*
 * Gives LoginResponseModel its JSON codec by forwarding both directions to the jsoncoding decode
 * and encode templates.
 */
#include "mobrix/backend/internal/login_response_model.hpp"

namespace mobrix {

LoginResponseModel LoginResponseModel::fromJson(const nlohmann::json& json) {
  return jsoncoding::decode<LoginResponseModel>(json);
}

nlohmann::json LoginResponseModel::toJson() const { return jsoncoding::encode(*this); }

}  // namespace mobrix
