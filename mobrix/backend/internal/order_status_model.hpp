// The payments backend's answer to the status request of one payment order.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "mobrix/backend/internal/json_coding.hpp"

namespace mobrix {

// ZentuPaymentService::handleOrderStatusResponse decodes this model. With status 200 it returns
// details.orderDetails, or {"ZENTU", 200, "ORDER DETAILS IS NIL"} when that is absent. Any other
// status becomes {"Zentu", status, message}.
struct GetOrderStatusResponseModel {
  struct Details {
    // Every field is optional text, the amount and the times included, so any numeric use of
    // orderAmount or orderExpiryTime needs its own conversion by the caller.
    struct OrderDetails {
      std::optional<std::string> orderStatus;
      std::optional<std::string> orderAmount;
      std::optional<std::string> orderExpiryTime;
      std::optional<std::string> status;
      std::optional<std::string> txStatus;
      std::optional<std::string> txTime;
      std::optional<std::string> txMsg;
      std::optional<std::string> paymentMode;
      std::optional<std::string> orderCurrency;
    };
    // Optional, so an answer may carry no order id. An absent orderDetails, by contrast, is the
    // case the payment service reports as an error.
    std::optional<std::string> orderID;  // key "orderId"
    std::optional<OrderDetails> orderDetails;
  };

  // 0 until decoded; the payment service, not the decoder, compares it with 200.
  std::int64_t status = 0;
  Details details;
  std::string message;
  std::string traceID;  // key "traceId"

  // Throws DecodingError.
  static GetOrderStatusResponseModel fromJson(const nlohmann::json& json);
  // Throws EncodingError.
  nlohmann::json toJson() const;
};

template <>
struct jsoncoding::Record<GetOrderStatusResponseModel::Details::OrderDetails> {
  using T = GetOrderStatusResponseModel::Details::OrderDetails;
  // Each key equals its member's name.
  static constexpr auto fields = fieldTable(field("orderStatus", &T::orderStatus),
                                            field("orderAmount", &T::orderAmount),
                                            field("orderExpiryTime", &T::orderExpiryTime),
                                            field("status", &T::status),
                                            field("txStatus", &T::txStatus),
                                            field("txTime", &T::txTime),
                                            field("txMsg", &T::txMsg),
                                            field("paymentMode", &T::paymentMode),
                                            field("orderCurrency", &T::orderCurrency));
};

template <>
struct jsoncoding::Record<GetOrderStatusResponseModel::Details> {
  using T = GetOrderStatusResponseModel::Details;
  // Maps the key orderId onto orderID. A Details record is read from the answer's "details" key,
  // not from "data".
  static constexpr auto fields = fieldTable(field("orderId", &T::orderID), field("orderDetails", &T::orderDetails));
};

template <>
struct jsoncoding::Record<GetOrderStatusResponseModel> {
  using T = GetOrderStatusResponseModel;
  // This is not a RestEnvelope: the payload sits under "details" and the answer adds traceId, so
  // this model keeps its own four-key table.
  static constexpr auto fields = fieldTable(field("status", &T::status),
                                            field("details", &T::details),
                                            field("message", &T::message),
                                            field("traceId", &T::traceID));
};

}  // namespace mobrix
