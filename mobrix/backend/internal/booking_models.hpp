// The bookings backend's booking answers: the booking record BookingDetails, the answer of every
// booking change (BookingResponseModel) and the bookings list (GetAllBookingsModel).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "mobrix/backend/internal/json_any.hpp"

namespace mobrix {

struct BookingDetails {
  struct BookingData {
    std::int64_t startOdo = 0;
    std::int64_t endOdo = 0;
  };
  struct OrderDetails {
    std::string status;
    std::string paymentLink;
  };

  std::optional<std::string> returnTime;
  std::optional<std::string> updatedAt;
  std::optional<std::string> vin;
  std::optional<std::string> asset;
  std::optional<std::string> id;  // key "_id"
  // Free-form: each element any JSON value.
  std::optional<std::vector<JSONAny>> trips;
  std::optional<std::string> type;
  std::optional<std::string> bookingTime;
  std::optional<std::string> leasor;
  std::optional<std::string> endTime;
  std::optional<BookingData> bookingData;
  std::optional<std::string> leasee;
  std::optional<std::string> priceInfo;
  std::optional<std::int64_t> v;  // key "__v"
  std::optional<std::string> contract;
  std::optional<std::string> startTime;
  std::optional<std::string> status;
  std::optional<std::string> createdAt;
  std::optional<std::string> orderId;
  std::optional<OrderDetails> orderDetails;

  // Throws DecodingError. `path` names the object in error texts.
  static BookingDetails fromJson(const nlohmann::json& json, const std::string& path = "");
  nlohmann::json toJson() const;
};

struct BookingResponseModel {
  std::int64_t status = 0;
  BookingDetails data;
  std::string message;

  static BookingResponseModel fromJson(const nlohmann::json& json);
  nlohmann::json toJson() const;
};

struct GetAllBookingsModel {
  struct Data {
    std::optional<std::vector<BookingDetails>> bookings;
    std::optional<std::int64_t> count;
  };
  std::int64_t status = 0;
  Data data;
  std::string message;

  static GetAllBookingsModel fromJson(const nlohmann::json& json);
  nlohmann::json toJson() const;
};

}  // namespace mobrix
