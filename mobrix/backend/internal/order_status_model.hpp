// The payments backend's answer to the status request of one payment order.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace mobrix {

struct GetOrderStatusResponseModel {
  struct Details {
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
    std::optional<std::string> orderID;  // key "orderId"
    std::optional<OrderDetails> orderDetails;
  };

  std::int64_t status = 0;
  Details details;
  std::string message;
  std::string traceID;  // key "traceId"

  // Throws DecodingError.
  static GetOrderStatusResponseModel fromJson(const nlohmann::json& json);
  nlohmann::json toJson() const;
};

}  // namespace mobrix
