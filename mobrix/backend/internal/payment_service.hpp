// The REST client of the payments backend: the status of one payment order. Stateless; the
// completion is called exactly once, on the main queue (or before the call returns when the
// request cannot be made).
#pragma once

#include <functional>
#include <string>

#include "mobrix/backend/internal/order_status_model.hpp"
#include "mobrix/backend/internal/session_service.hpp"
#include "mobrix/backend/internal/tokens.hpp"
#include "mobrix/response.hpp"

namespace mobrix {

class ZentuPaymentService {
 public:
  using OrderDetails = GetOrderStatusResponseModel::Details::OrderDetails;

  void getOrderStatus(const std::string& orderId, const Tokens& tokens,
                      std::function<void(Response<OrderDetails>)> completion);

  // Status 200 with order details: the details; 200 without: {"ZENTU", 200, "ORDER DETAILS IS
  // NIL"}; any other status: {"Zentu", status, message}.
  static Response<OrderDetails> handleOrderStatusResponse(const Response<ResponseBytes>& outcome);
};

}  // namespace mobrix
