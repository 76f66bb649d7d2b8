/*
 * Decodes and encodes two backend answers: the booking answer and the order-status answer. The
 * booking answer's payload goes through the shared envelope helpers, while the order-status answer
 * is read field by field from its root. Each decoder walks the JSON with ObjectReader, taking an
 * optional block only when its key is present and then reading the fields inside that block with
 * the required accessors. Each encoder writes the same keys back and passes optional values
 * through putOptional. Every fromJson/toJson pair mirrors the other key by key, so a renamed key
 * must change in both.
 */
#include "mobrix/backend/internal/json_coding.hpp"
#include "mobrix/lease/internal/booking_model.hpp"
#include "mobrix/lease/internal/order_status_model.hpp"

namespace mobrix {

namespace {
using jsoncoding::Json;
using jsoncoding::ObjectReader;
using jsoncoding::putOptional;
}  // namespace

BookingModel BookingModel::fromJson(const nlohmann::json& json) {
  // decodeEnvelope handles the outer envelope. The lambda gets only the payload element and its
  // path and builds Data from them.
  return jsoncoding::decodeEnvelope<BookingModel>(json, [](const Json& e, const std::string& path) {
    const ObjectReader d(e, path);
    Data data;
    data.amount = d.optionalInt("amount");
    // bookingDetails is decoded by its own fromJson, given the nested path so its readers name
    // their place under this object.
    if (const Json* b = d.find("bookingDetails"))
      data.bookingDetails = BookingDetails::fromJson(*b, d.pathOf("bookingDetails"));
    // Only the whole leasor block is optional. Once it is present, company with its id and name,
    // and the leasor's own id and type, all go through the required accessors.
    if (auto l = d.optionalObject("leasor")) {
      const ObjectReader c = l->requiredObject("company");
      data.leasor = Leasor{Leasor::Company{c.requiredString("id"), c.requiredString("name")}, l->requiredString("id"),
                           l->requiredString("type")};
    }
    if (auto l = d.optionalObject("leasee")) {
      Leasee x;
      x.id = l->requiredString("id");
      x.type = l->requiredString("type");
      // user is required inside a present leasee, but its email and phone may be missing and stay
      // absent.
      const ObjectReader u = l->requiredObject("user");
      x.user = Leasee::User{u.requiredString("firstName"), u.requiredString("id"), u.optionalString("email"),
                            u.optionalString("phone")};
      data.leasee = std::move(x);
    }
    if (auto a = d.optionalObject("asset")) {
      // A present asset must carry a vehicle with vin, id and status, plus its own id and type.
      const ObjectReader v = a->requiredObject("vehicle");
      data.asset = Asset{Asset::Vehicle{v.requiredString("vin"), v.requiredString("id"), v.requiredString("status")},
                         a->requiredString("id"), a->requiredString("type")};
    }
    return data;
  });
}

// This builds the same payload shape that fromJson reads and writes each optional block only when
// it is set. The result is wrapped with status and message by encodeEnvelope, the counterpart of
// decodeEnvelope.
nlohmann::json BookingModel::toJson() const {
  Json d = Json::object();
  putOptional(d, "amount", data.amount);
  if (data.bookingDetails) d["bookingDetails"] = data.bookingDetails->toJson();
  if (data.leasor)
    d["leasor"] = Json{{"company", Json{{"id", data.leasor->company.id}, {"name", data.leasor->company.name}}},
                       {"id", data.leasor->id},
                       {"type", data.leasor->type}};
  if (data.leasee) {
    // firstName and id are always written. email and phone go through putOptional, matching the
    // optional reads in fromJson.
    Json u = Json{{"firstName", data.leasee->user.firstName}, {"id", data.leasee->user.id}};
    putOptional(u, "email", data.leasee->user.email);
    putOptional(u, "phone", data.leasee->user.phone);
    d["leasee"] = Json{{"id", data.leasee->id}, {"type", data.leasee->type}, {"user", std::move(u)}};
  }
  if (data.asset)
    d["asset"] = Json{{"vehicle", Json{{"vin", data.asset->vehicle.vin},
                                       {"id", data.asset->vehicle.id},
                                       {"status", data.asset->vehicle.status}}},
                      {"id", data.asset->id},
                      {"type", data.asset->type}};
  return jsoncoding::encodeEnvelope(status, std::move(d), message);
}

GetOrderStatusResponseModel GetOrderStatusResponseModel::fromJson(const nlohmann::json& json) {
  // The order-status answer has no envelope. status, details, message and traceId are required at
  // the root, and the empty path marks the root.
  const ObjectReader r(json, "");
  GetOrderStatusResponseModel out;
  out.status = r.requiredInt("status");
  const ObjectReader d = r.requiredObject("details");
  // The JSON key orderId maps to the field orderID, and traceId to traceID further down. toJson
  // uses the same mapping.
  out.details.orderID = d.optionalString("orderId");
  // Everything inside orderDetails is optional, so a present but empty object still yields an
  // engaged orderDetails whose fields are all absent.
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
  // details is always written, even as an empty object when orderID and orderDetails are both
  // absent, because fromJson requires it.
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
