#include "mobrix/backend/create_booking_body.hpp"

#include <cmath>

#include "mobrix/backend/internal/json_coding.hpp"

namespace mobrix {

namespace {
using jsoncoding::Json;
using jsoncoding::Path;

// Seconds between the Unix epoch and 2001-01-01 00:00:00 UTC, the reference date of the
// platform's default date coding.
constexpr double kReferenceDateOffset = 978307200.0;

// A date as a number of seconds since the reference date.
struct ReferenceDateCoder {
  static CreateBookingBody::Date decode(const Json& value, const Path& path) {
    const double unix = jsoncoding::Coder<double>::decode(value, path) + kReferenceDateOffset;
    // Bound to what the clock's representation holds (about +-292 years around 1970 in ns).
    if (!(std::fabs(unix) < 9.0e9)) jsoncoding::failDecoding(DecodingError::Kind::typeMismatch, path);
    return CreateBookingBody::Date(
        std::chrono::duration_cast<CreateBookingBody::Date::duration>(std::chrono::duration<double>(unix)));
  }
  static Json encode(CreateBookingBody::Date date, const Path&) {
    return Json(std::chrono::duration<double>(date.time_since_epoch()).count() - kReferenceDateOffset);
  }
};
}  // namespace

template <>
struct jsoncoding::Record<CreateBookingBody> {
  using T = CreateBookingBody;
  static constexpr auto fields = fieldTable(field("vin", &T::vin),
                                            field("type", &T::type),
                                            field<ReferenceDateCoder>("startTime", &T::startTime),
                                            field<ReferenceDateCoder>("endTime", &T::endTime),
                                            field("amount", &T::amount),
                                            field("amountPaid", &T::amountPaid),
                                            field("priceInfo", &T::priceInfo),
                                            field("remarks", &T::remarks),
                                            field("stage", &T::stage));
};

CreateBookingBody CreateBookingBody::fromJson(const nlohmann::json& json) {
  return jsoncoding::decode<CreateBookingBody>(json);
}

nlohmann::json CreateBookingBody::toJson() const { return jsoncoding::encode(*this); }

}  // namespace mobrix
