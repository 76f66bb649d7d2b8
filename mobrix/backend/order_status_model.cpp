/*
 * Forwards GetOrderStatusResponseModel's JSON decoding and encoding to the shared jsoncoding
 * templates.
 */
#include "mobrix/backend/internal/order_status_model.hpp"

namespace mobrix {

GetOrderStatusResponseModel GetOrderStatusResponseModel::fromJson(const nlohmann::json& json) {
  return jsoncoding::decode<GetOrderStatusResponseModel>(json);
}

nlohmann::json GetOrderStatusResponseModel::toJson() const { return jsoncoding::encode(*this); }

}  // namespace mobrix
