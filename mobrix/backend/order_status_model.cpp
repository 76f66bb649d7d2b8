#include "mobrix/backend/internal/order_status_model.hpp"

#include "mobrix/backend/internal/json_coding.hpp"

namespace mobrix {

namespace {
using jsoncoding::Json;
using jsoncoding::ObjectReader;
using jsoncoding::putOptional;
}  // namespace

GetOrderStatusResponseModel GetOrderStatusResponseModel::fromJson(const nlohmann::json& json) {
  const ObjectReader r(json, "");
  GetOrderStatusResponseModel out;
  out.status = r.requiredInt("status");
  const ObjectReader d = r.requiredObject("details");
  out.details.orderID = d.optionalString("orderId");
  if (auto o = d.optionalObject("orderDetails")) {
    Details::OrderDetails x;
    x.orderStatus = o->optionalString("orderStatus");
    x.orderAmount = o->optionalString("orderAmount");
    x.orderExpiryTime = o->optionalString("orderExpiryTime");
    x.status = o->optionalString("status");
    x.txStatus = o->optionalString("txStatus");
    x.txTime = o->optionalString("txTime");
    x.txMsg = o->optionalString("txMsg");
    x.paymentMode = o->optionalString("paymentMode");
    x.orderCurrency = o->optionalString("orderCurrency");
    out.details.orderDetails = std::move(x);
  }
  out.message = r.requiredString("message");
  out.traceID = r.requiredString("traceId");
  return out;
}

nlohmann::json GetOrderStatusResponseModel::toJson() const {
  Json d = Json::object();
  putOptional(d, "orderId", details.orderID);
  if (const auto& o = details.orderDetails) {
    Json x = Json::object();
    putOptional(x, "orderStatus", o->orderStatus);
    putOptional(x, "orderAmount", o->orderAmount);
    putOptional(x, "orderExpiryTime", o->orderExpiryTime);
    putOptional(x, "status", o->status);
    putOptional(x, "txStatus", o->txStatus);
    putOptional(x, "txTime", o->txTime);
    putOptional(x, "txMsg", o->txMsg);
    putOptional(x, "paymentMode", o->paymentMode);
    putOptional(x, "orderCurrency", o->orderCurrency);
    d["orderDetails"] = std::move(x);
  }
  return Json{{"status", status}, {"details", std::move(d)}, {"message", message}, {"traceId", traceID}};
}

}  // namespace mobrix
