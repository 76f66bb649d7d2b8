/*
 * Builds the public RentalVehicle value from either of the backend's two vehicle answers and turns
 * coordinates sent as text into doubles. coordinateFromText checks the text against a strict
 * decimal grammar first and only then parses it with std::from_chars. Hex, "inf", "nan", trailing
 * characters and out-of-range values therefore give no coordinate. Both conversions pass no
 * pricing list, so pricingInfo is always absent in the result.
 */
#include "mobrix/backend/rental_vehicle.hpp"

#include <cctype>
#include <charconv>
#include <cmath>

#include "mobrix/backend/internal/rental_vehicle_models.hpp"

namespace mobrix {

RentalVehicle::PricingInfo::PricingInfo(std::optional<std::int64_t> amountPayable_, std::int64_t baseAmount_,
                                        std::int64_t costPerUnit_, std::string createdAt_, std::string id_,
                                        std::int64_t minimumPayableAmount_, std::string name_, std::string status_,
                                        std::string type_, std::string unit_, std::string updatedAt_)
    : amountPayable(amountPayable_),
      baseAmount(baseAmount_),
      costPerUnit(costPerUnit_),
      createdAt(std::move(createdAt_)),
      id(std::move(id_)),
      minimumPayableAmount(minimumPayableAmount_),
      name(std::move(name_)),
      status(std::move(status_)),
      type(std::move(type_)),
      unit(std::move(unit_)),
      updatedAt(std::move(updatedAt_)) {}

RentalVehicle::RentalVehicle(std::optional<std::string> createdAt_, std::optional<std::string> id_,
                             std::optional<bool> isDeliverable_, std::optional<bool> isHealthy_,
                             std::optional<double> lastMarkedLatitude_, std::optional<double> lastMarkedLongitude_,
                             std::optional<std::string> modelTag_, std::optional<std::vector<PricingInfo>> pricingInfo_,
                             std::optional<std::string> rentalStatus_, std::optional<std::string> status_,
                             std::optional<std::string> updatedAt_, std::optional<std::string> vin_)
    : createdAt(std::move(createdAt_)),
      id(std::move(id_)),
      isDeliverable(isDeliverable_),
      isHealthy(isHealthy_),
      lastMarkedLatitude(lastMarkedLatitude_),
      lastMarkedLongitude(lastMarkedLongitude_),
      modelTag(std::move(modelTag_)),
      pricingInfo(std::move(pricingInfo_)),
      rentalStatus(std::move(rentalStatus_)),
      status(std::move(status_)),
      updatedAt(std::move(updatedAt_)),
      vin(std::move(vin_)) {}

namespace {
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// sign? (digits (. digits?)? | . digits) ([eE] sign? digits)?
bool isDecimalNumber(std::string_view s) {
  std::size_t i = 0;
  const std::size_t n = s.size();
  // At most one leading sign; "+-1" leaves '+' consumed and then fails, because '-' is neither a
  // digit nor '.'.
  if (i < n && (s[i] == '+' || s[i] == '-')) ++i;
  std::size_t intDigits = 0, fracDigits = 0;
  while (i < n && isDigit(s[i])) ++i, ++intDigits;
  if (i < n && s[i] == '.') {
    ++i;
    while (i < n && isDigit(s[i])) ++i, ++fracDigits;
  }
  // The mantissa needs at least one digit on either side of the point: "1.", ".5" and "1.5" pass,
  // while "", "+", "." and "e5" fail here.
  if (intDigits + fracDigits == 0) return false;
  if (i < n && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < n && (s[i] == '+' || s[i] == '-')) ++i;
    std::size_t expDigits = 0;
    while (i < n && isDigit(s[i])) ++i, ++expDigits;
    // An exponent marker must be followed by digits, so "1e" and "1e+" fail while "1e-3" passes.
    if (expDigits == 0) return false;
  }
  // Any leftover character fails the whole text, for example "12.5 " or "1,5".
  return i == n;
}
}  // namespace

std::optional<double> coordinateFromText(const std::optional<std::string>& text) {
  // Absent text is read as "0.0", so a vehicle with no mark gets coordinate 0.0. Only text that is
  // present but malformed gives nullopt.
  const std::string_view s = text ? std::string_view(*text) : std::string_view("0.0");
  if (!isDecimalNumber(s)) return std::nullopt;
  // from_chars reads in the C locale whatever the process locale is; it takes no leading '+'.
  const std::string_view digits = s.front() == '+' ? s.substr(1) : s;
  double value = 0;
  const auto res = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // Text such as "1e400" fits the grammar but overflows; from_chars then reports
  // result_out_of_range, so no coordinate is returned.
  if (res.ec != std::errc() || res.ptr != digits.data() + digits.size() || !std::isfinite(value)) return std::nullopt;
  return value;
}

namespace {
// The list entry and the single answer carry the same fields, required in the one and optional
// in the other.
template <class Answer>
RentalVehicle rentalVehicleFrom(const Answer& v) {
  // Both answer types are read field by field; the two coordinates go through coordinateFromText
  // and pricing is always nullopt.
  return RentalVehicle(v.createdAt, v.id, v.isDeliverable, v.isHealthy, coordinateFromText(v.lastMarkedLatitude),
                       coordinateFromText(v.lastMarkedLongitude), v.modelTag, std::nullopt, v.rentalStatus, v.status,
                       v.updatedAt, v.vin);
}
}  // namespace

RentalVehicle rentalVehicleFromListedVehicle(const GetAllVehiclesModel::Data::Vehicle& vehicle) {
  return rentalVehicleFrom(vehicle);
}

RentalVehicle rentalVehicleFromRentalVehicleData(const RentalVehicleModel::Data& data) {
  return rentalVehicleFrom(data);
}

}  // namespace mobrix
