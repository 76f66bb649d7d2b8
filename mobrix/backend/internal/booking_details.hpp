// The bookings backend's booking record, BookingDetails, and the answer of every change of one
// booking (BookingResponseModel), whose data is that record.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "mobrix/backend/internal/json_any.hpp"
#include "mobrix/backend/internal/json_coding.hpp"
#include "mobrix/backend/internal/rest_envelope.hpp"

namespace mobrix {

// One booking as the bookings backend sends it. Every member is optional, so a record may carry
// any subset of them. leasor, leasee, asset, contract and priceInfo are held as plain text here,
// not as nested objects.
struct BookingDetails {
  // Odometer readings of the booking. Unlike the outer members these two are not optional, and a
  // BookingData built in code holds the zero defaults until they are set.
  struct BookingData {
    std::int64_t startOdo = 0;
    std::int64_t endOdo = 0;
  };
  // Order state and payment link of the booking. Both are plain strings, not optional, so in code
  // an empty string is the only way to hold no value.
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
  // When set, it always carries both odometer readings, since BookingData has no optional member.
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
  // Throws EncodingError.
  nlohmann::json toJson() const;
};

template <>
struct jsoncoding::Record<BookingDetails::BookingData> {
  using T = BookingDetails::BookingData;
  // The keys here equal the member names. Changing a key string changes the JSON this record reads
  // and writes, while renaming a member alone does not.
  static constexpr auto fields = fieldTable(field("startOdo", &T::startOdo), field("endOdo", &T::endOdo));
};

template <>
struct jsoncoding::Record<BookingDetails::OrderDetails> {
  using T = BookingDetails::OrderDetails;
  static constexpr auto fields = fieldTable(field("status", &T::status), field("paymentLink", &T::paymentLink));
};

template <>
struct jsoncoding::Record<BookingDetails> {
  using T = BookingDetails;
  // Only two keys differ from their member: "_id" for id and "__v" for v. bookingData and
  // orderDetails are coded through the two tables above, so those must stay declared in this
  // header.
  static constexpr auto fields = fieldTable(field("returnTime", &T::returnTime),
                                            field("updatedAt", &T::updatedAt),
                                            field("vin", &T::vin),
                                            field("asset", &T::asset),
                                            field("_id", &T::id),
                                            field("trips", &T::trips),
                                            field("type", &T::type),
                                            field("bookingTime", &T::bookingTime),
                                            field("leasor", &T::leasor),
                                            field("endTime", &T::endTime),
                                            field("bookingData", &T::bookingData),
                                            field("leasee", &T::leasee),
                                            field("priceInfo", &T::priceInfo),
                                            field("__v", &T::v),
                                            field("contract", &T::contract),
                                            field("startTime", &T::startTime),
                                            field("status", &T::status),
                                            field("createdAt", &T::createdAt),
                                            field("orderId", &T::orderId),
                                            field("orderDetails", &T::orderDetails));
};

// The answer of every change of one booking: "data" is the booking record.
using BookingResponseModel = RestEnvelope<BookingDetails>;

}  // namespace mobrix
