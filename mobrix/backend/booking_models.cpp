/*
 * Converts booking records, the single- and all-bookings response envelopes and the create-booking
 * request body between structs and JSON. BookingDetails is the shared unit: the single-booking
 * envelope wraps one, and the all-bookings envelope holds an optional array of them plus a count.
 * CreateBookingBody stores its start and end as time points but writes them as seconds since the
 * reference date rather than since the Unix epoch; a pair of local helpers does that conversion in
 * both directions. Unlike the other types, every field of the body is required.
 */
#include <cmath>

#include "mobrix/backend/create_booking_body.hpp"
#include "mobrix/backend/internal/booking_models.hpp"
#include "mobrix/backend/internal/json_coding.hpp"

namespace mobrix {

namespace {
using jsoncoding::Json;
using jsoncoding::ObjectReader;

// Seconds between the Unix epoch and 2001-01-01 00:00:00 UTC, the reference date of the
// platform's default date coding.
constexpr double kReferenceDateOffset = 978307200.0;
}  // namespace

BookingDetails BookingDetails::fromJson(const nlohmann::json& json, const std::string& path) {
  const ObjectReader r(json, path);
  BookingDetails b;
  b.returnTime = r.optionalString("returnTime");
  b.updatedAt = r.optionalString("updatedAt");
  b.vin = r.optionalString("vin");
  b.asset = r.optionalString("asset");
  // The JSON key here is _id, and further down __v maps to v; every other key matches its member
  // name.
  b.id = r.optionalString("_id");
  // Trips are kept as untyped JSONAny values, so any element shape is accepted and written back as
  // it was read.
  b.trips = r.optionalArray<JSONAny>("trips", [](const Json& e, const std::string&) { return JSONAny::decode(e); });
  b.type = r.optionalString("type");
  b.bookingTime = r.optionalString("bookingTime");
  b.leasor = r.optionalString("leasor");
  b.endTime = r.optionalString("endTime");
  // bookingData is optional, but once present both odometer readings are required integers.
  if (auto d = r.optionalObject("bookingData")) b.bookingData = BookingData{d->requiredInt("startOdo"), d->requiredInt("endOdo")};
  b.leasee = r.optionalString("leasee");
  b.priceInfo = r.optionalString("priceInfo");
  b.v = r.optionalInt("__v");
  b.contract = r.optionalString("contract");
  b.startTime = r.optionalString("startTime");
  b.status = r.optionalString("status");
  b.createdAt = r.optionalString("createdAt");
  b.orderId = r.optionalString("orderId");
  // orderDetails, when present, must carry both the payment status and the payment link.
  if (auto o = r.optionalObject("orderDetails"))
    b.orderDetails = OrderDetails{o->requiredString("status"), o->requiredString("paymentLink")};
  return b;
}

nlohmann::json BookingDetails::toJson() const {
  Json j = Json::object();
  jsoncoding::putOptional(j, "returnTime", returnTime);
  jsoncoding::putOptional(j, "updatedAt", updatedAt);
  jsoncoding::putOptional(j, "vin", vin);
  jsoncoding::putOptional(j, "asset", asset);
  jsoncoding::putOptional(j, "_id", id);
  jsoncoding::putOptionalArray(j, "trips", trips, [](const JSONAny& t) { return t.encode(); });
  jsoncoding::putOptional(j, "type", type);
  jsoncoding::putOptional(j, "bookingTime", bookingTime);
  jsoncoding::putOptional(j, "leasor", leasor);
  jsoncoding::putOptional(j, "endTime", endTime);
  if (bookingData) j["bookingData"] = Json{{"startOdo", bookingData->startOdo}, {"endOdo", bookingData->endOdo}};
  jsoncoding::putOptional(j, "leasee", leasee);
  jsoncoding::putOptional(j, "priceInfo", priceInfo);
  jsoncoding::putOptional(j, "__v", v);
  jsoncoding::putOptional(j, "contract", contract);
  jsoncoding::putOptional(j, "startTime", startTime);
  jsoncoding::putOptional(j, "status", status);
  jsoncoding::putOptional(j, "createdAt", createdAt);
  jsoncoding::putOptional(j, "orderId", orderId);
  if (orderDetails) j["orderDetails"] = Json{{"status", orderDetails->status}, {"paymentLink", orderDetails->paymentLink}};
  return j;
}

BookingResponseModel BookingResponseModel::fromJson(const nlohmann::json& json) {
  return jsoncoding::decodeEnvelope<BookingResponseModel>(
      json, [](const Json& e, const std::string& path) { return BookingDetails::fromJson(e, path); });
}

nlohmann::json BookingResponseModel::toJson() const {
  return jsoncoding::encodeEnvelope(status, data.toJson(), message);
}

GetAllBookingsModel GetAllBookingsModel::fromJson(const nlohmann::json& json) {
  return jsoncoding::decodeEnvelope<GetAllBookingsModel>(json, [](const Json& e, const std::string& path) {
    const ObjectReader d(e, path);
    Data data;
    // The path passed to each element lets a decode error name the failing booking's position.
    data.bookings = d.optionalArray<BookingDetails>(
        "bookings", [](const Json& b, const std::string& at) { return BookingDetails::fromJson(b, at); });
    data.count = d.optionalInt("count");
    return data;
  });
}

nlohmann::json GetAllBookingsModel::toJson() const {
  Json data = Json::object();
  jsoncoding::putOptionalArray(data, "bookings", this->data.bookings,
                               [](const BookingDetails& b) { return b.toJson(); });
  jsoncoding::putOptional(data, "count", this->data.count);
  return jsoncoding::encodeEnvelope(status, std::move(data), message);
}

namespace {
// Reads a required number of seconds since the reference date and shifts it to the Unix epoch.
// Example: 0 becomes 978307200 s, which is 2001-01-01 00:00:00 UTC, and the cast down to the
// clock's duration drops any fraction below its tick.
CreateBookingBody::Date dateFromReferenceSeconds(const ObjectReader& r, const char* key) {
  const double seconds = r.requiredDouble(key);
  // The check below is written negated so that NaN, which compares false, is rejected as a
  // typeMismatch at this key's path along with out-of-range values.
  const double unix = seconds + kReferenceDateOffset;
  // Bound to what the clock's representation holds (about +-292 years around 1970 in ns).
  if (!(std::fabs(unix) < 9.0e9)) throw DecodingError(DecodingError::Kind::typeMismatch, r.pathOf(key));
  return CreateBookingBody::Date(std::chrono::duration_cast<CreateBookingBody::Date::duration>(
      std::chrono::duration<double>(unix)));
}

// Inverse of the reading helper: Unix seconds minus the offset, so 2001-01-01 00:00:00 UTC encodes
// as 0 and earlier dates as negative numbers.
double referenceSeconds(CreateBookingBody::Date date) {
  return std::chrono::duration<double>(date.time_since_epoch()).count() - kReferenceDateOffset;
}
}  // namespace

// Every field is required, and both dates go through the reference-date conversion, so it reads
// the same layout toJson writes.
CreateBookingBody CreateBookingBody::fromJson(const nlohmann::json& json) {
  const ObjectReader r(json, "");
  CreateBookingBody b;
  b.vin = r.requiredString("vin");
  b.type = r.requiredString("type");
  b.startTime = dateFromReferenceSeconds(r, "startTime");
  b.endTime = dateFromReferenceSeconds(r, "endTime");
  // The two amounts are read as integers.
  b.amount = r.requiredInt("amount");
  b.amountPaid = r.requiredInt("amountPaid");
  b.priceInfo = r.requiredString("priceInfo");
  b.remarks = r.requiredString("remarks");
  b.stage = r.requiredString("stage");
  return b;
}

nlohmann::json CreateBookingBody::toJson() const {
  Json j = Json::object();
  j["vin"] = vin;
  j["type"] = type;
  j["startTime"] = referenceSeconds(startTime);
  j["endTime"] = referenceSeconds(endTime);
  j["amount"] = amount;
  j["amountPaid"] = amountPaid;
  j["priceInfo"] = priceInfo;
  j["remarks"] = remarks;
  j["stage"] = stage;
  return j;
}

}  // namespace mobrix
