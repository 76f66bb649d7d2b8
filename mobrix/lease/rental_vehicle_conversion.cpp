/*
 * Turns backend vehicle answers into the public RentalVehicle. The backend sends coordinates as
 * text, so coordinateFromText first checks the text against a strict decimal grammar and then
 * parses it. Only a whole, finite number becomes a coordinate. One template serves both the listed
 * vehicle and the single-vehicle answer, because they carry the same field names.
 */
#include "mobrix/lease/internal/rental_vehicle_conversion.hpp"

#include <charconv>
#include <cmath>
#include <string_view>

namespace mobrix {

namespace {
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// sign? (digits (. digits?)? | . digits) ([eE] sign? digits)?
bool isDecimalNumber(std::string_view s) {
  // Some examples: "12.5", ".5", "5." and "-1e3" pass, while "", ".", "1e", "inf", " 1" and "1,5"
  // fail. Checking the grammar first keeps out inf and nan, which from_chars would otherwise read.
  std::size_t i = 0;
  const std::size_t n = s.size();
  if (i < n && (s[i] == '+' || s[i] == '-')) ++i;
  std::size_t intDigits = 0, fracDigits = 0;
  while (i < n && isDigit(s[i])) ++i, ++intDigits;
  if (i < n && s[i] == '.') {
    ++i;
    while (i < n && isDigit(s[i])) ++i, ++fracDigits;
  }
  // At least one digit is needed on one side of the point, which is why a lone "." or "-" is
  // rejected.
  if (intDigits + fracDigits == 0) return false;
  if (i < n && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < n && (s[i] == '+' || s[i] == '-')) ++i;
    std::size_t expDigits = 0;
    while (i < n && isDigit(s[i])) ++i, ++expDigits;
    if (expDigits == 0) return false;
  }
  // Any trailing character makes the whole text invalid. Without this check, "12.5abc" would pass.
  return i == n;
}
}  // namespace

std::optional<double> coordinateFromText(const std::optional<std::string>& text) {
  // An absent text is read as "0.0", so a missing coordinate becomes 0.0. Text that is present but
  // malformed, including an empty string, becomes absent.
  const std::string_view s = text ? std::string_view(*text) : std::string_view("0.0");
  if (!isDecimalNumber(s)) return std::nullopt;
  // from_chars reads in the C locale whatever the process locale is; it takes no leading '+'.
  const std::string_view digits = s.front() == '+' ? s.substr(1) : s;
  double value = 0;
  const auto res = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // An out-of-range value such as "1e999" fails through ec. The ptr check ensures every digit was
  // consumed.
  if (res.ec != std::errc() || res.ptr != digits.data() + digits.size() || !std::isfinite(value)) return std::nullopt;
  return value;
}

namespace {
// The list entry and the single answer carry the same fields, required in the one and optional
// in the other.
template <class Answer>
RentalVehicle rentalVehicleFrom(const Answer& v) {
  // pricingInfo is never set here, so every converted vehicle has it absent. Both coordinates go
  // through coordinateFromText, and the other fields are copied by name.
  return RentalVehicle({.createdAt = v.createdAt,
                        .id = v.id,
                        .isDeliverable = v.isDeliverable,
                        .isHealthy = v.isHealthy,
                        .lastMarkedLatitude = coordinateFromText(v.lastMarkedLatitude),
                        .lastMarkedLongitude = coordinateFromText(v.lastMarkedLongitude),
                        .modelTag = v.modelTag,
                        .rentalStatus = v.rentalStatus,
                        .status = v.status,
                        .updatedAt = v.updatedAt,
                        .vin = v.vin});
}
}  // namespace

RentalVehicle rentalVehicleFromListedVehicle(const GetAllVehiclesModel::Data::Vehicle& vehicle) {
  return rentalVehicleFrom(vehicle);
}

RentalVehicle rentalVehicleFromRentalVehicleData(const RentalVehicleModel::Data& data) {
  return rentalVehicleFrom(data);
}

}  // namespace mobrix
