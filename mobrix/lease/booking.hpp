// The public record of one rental booking: the host makes one for LeaseManager::createBooking, and
// the lease manager hands one to its delegate for every booking the backend reports.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mobrix/required.hpp"

namespace mobrix {

struct Booking {
  using Date = std::chrono::system_clock::time_point;

  enum class TYPE { SHORT_TERM, LONG_TERM };
  enum class Status {
    PENDING_PAYMENT,
    BOOKED,
    TERMINATED,
    ACTIVE,
    ENDED,
    PAYMENT_INITIALISED,
    TERMINATED_FAILED_PAYMENT,
  };

  // The case whose raw string equals `raw` exactly, or nothing.
  static std::optional<TYPE> typeFromRawValue(std::string_view raw);
  static std::optional<Status> statusFromRawValue(std::string_view raw);

  // The fields the host gives, by name and in field order; the optional ones default to absent,
  // the Required ones must be written:
  //
  //   Booking booking({.startTime = from, .endTime = to, .type = Booking::TYPE::SHORT_TERM,
  //                    .remarks = "helmet please", .vin = vin, .amount = 120.0f,
  //                    .priceInfo = "hourly", .v = 0});   // designators out of field order do not compile
  struct Args {
    Required<Date> startTime;
    Required<Date> endTime;
    Required<TYPE> type;
    Required<std::string> remarks;
    Required<std::string> vin;
    std::optional<std::string> id{};
    Required<float> amount;
    std::optional<std::string> leasee{};
    std::optional<std::string> leasor{};
    std::optional<std::string> priceInfo{};
    Required<std::int64_t> v;
    std::optional<std::string> updatedAt{};
    std::optional<Status> status{};
    std::optional<std::vector<std::string>> trips{};
    std::optional<std::string> asset{};
    std::optional<std::string> paymentOrderId{};
  };

  // The host's way to make a booking for LeaseManager::createBooking. bookingTime and createdAt
  // are the time of the call (the clock is read twice, in that order).
  Booking(Args args);
  // The same, every field given in order.
  Booking(Date startTime, Date endTime, TYPE type, std::string remarks, std::string vin, std::optional<std::string> id,
          float amount, std::optional<std::string> leasee, std::optional<std::string> leasor,
          std::optional<std::string> priceInfo, std::int64_t v, std::optional<std::string> updatedAt,
          std::optional<Status> status, std::optional<std::vector<std::string>> trips, std::optional<std::string> asset,
          std::optional<std::string> paymentOrderId);

  Date bookingTime;
  Date startTime;
  Date endTime;
  Date createdAt;
  TYPE type;
  std::string remarks;
  std::string vin;
  std::optional<std::string> id;
  float amount;
  std::optional<std::string> leasee;
  std::optional<std::string> leasor;
  std::optional<std::string> priceInfo;
  std::int64_t v;
  std::optional<std::string> updatedAt;
  std::optional<Status> status;
  std::optional<std::vector<std::string>> trips;
  std::optional<std::string> asset;
  std::optional<std::string> paymentOrderId;
};

std::string_view rawValue(Booking::TYPE type);
std::string_view rawValue(Booking::Status status);

}  // namespace mobrix
