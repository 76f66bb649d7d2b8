/*
 * Reads and writes the booking response envelope, whose data holds an optional amount, booking
 * details, the leasor with its company, the leasee with its user, and the asset with its vehicle.
 * fromJson leaves the outer status and message to decodeEnvelope and builds Data from the inner
 * object with an ObjectReader. toJson mirrors the same keys and hands the built object back to
 * encodeEnvelope with status and message.
 */
#include "mobrix/backend/internal/booking_model.hpp"

#include "mobrix/backend/internal/json_coding.hpp"

namespace mobrix {

namespace {
using jsoncoding::Json;
using jsoncoding::ObjectReader;
using jsoncoding::putOptional;
}  // namespace

BookingModel BookingModel::fromJson(const nlohmann::json& json) {
  return jsoncoding::decodeEnvelope<BookingModel>(json, [](const Json& e, const std::string& path) {
    const ObjectReader d(e, path);
    Data data;
    data.amount = d.optionalInt("amount");
    if (const Json* b = d.find("bookingDetails"))
      data.bookingDetails = BookingDetails::fromJson(*b, d.pathOf("bookingDetails"));
    // The leasor is optional only as a whole: once present, its company with id and name, and its
    // own id and type, are read as required fields.
    if (auto l = d.optionalObject("leasor")) {
      const ObjectReader c = l->requiredObject("company");
      data.leasor = Leasor{Leasor::Company{c.requiredString("id"), c.requiredString("name")}, l->requiredString("id"),
                           l->requiredString("type")};
    }
    if (auto l = d.optionalObject("leasee")) {
      Leasee x;
      x.id = l->requiredString("id");
      x.type = l->requiredString("type");
      const ObjectReader u = l->requiredObject("user");
      // Of the leasee's user only email and phone may be absent; firstName and id are required.
      x.user = Leasee::User{u.requiredString("firstName"), u.requiredString("id"), u.optionalString("email"),
                            u.optionalString("phone")};
      data.leasee = std::move(x);
    }
    // Like the leasor, a present asset requires its vehicle's vin, id and status and its own id
    // and type.
    if (auto a = d.optionalObject("asset")) {
      const ObjectReader v = a->requiredObject("vehicle");
      data.asset = Asset{Asset::Vehicle{v.requiredString("vin"), v.requiredString("id"), v.requiredString("status")},
                         a->requiredString("id"), a->requiredString("type")};
    }
    return data;
  });
}

nlohmann::json BookingModel::toJson() const {
  Json d = Json::object();
  putOptional(d, "amount", data.amount);
  if (data.bookingDetails) d["bookingDetails"] = data.bookingDetails->toJson();
  // Leasor, leasee and asset are written only when present, matching their optional reads in
  // fromJson.
  if (data.leasor)
    d["leasor"] = Json{{"company", Json{{"id", data.leasor->company.id}, {"name", data.leasor->company.name}}},
                       {"id", data.leasor->id},
                       {"type", data.leasor->type}};
  if (data.leasee) {
    Json u = Json{{"firstName", data.leasee->user.firstName}, {"id", data.leasee->user.id}};
    // Email and phone go in through putOptional, the counterpart of their optionalString reads.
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

}  // namespace mobrix
