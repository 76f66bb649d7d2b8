/*
 * Asks the backend for a payment order's status and reduces the answer to its order details. The
 * request posts {"orderId": id} with the headers of the given tokens. handleOrderStatusResponse
 * turns a status other than 200 into an error in the mixed-case domain.
 */
#include "mobrix/backend/internal/payment_service.hpp"

#include <utility>

#include "mobrix/backend/internal/endpoints.hpp"
#include "mobrix/backend/internal/rest_answer.hpp"

namespace mobrix {

Response<ZentuPaymentService::OrderDetails> ZentuPaymentService::handleOrderStatusResponse(
    const Response<ResponseBytes>& outcome) {
  return handleAnswer<OrderDetails, GetOrderStatusResponseModel>(outcome, [](const GetOrderStatusResponseModel& m) {
    if (m.status != 200) return statusError<OrderDetails>(kZentuMixedCaseErrorDomain, m.status, m.message);
    // A 200 answer without order details still becomes an error, code 200, so the completion
    // always receives either details or an error.
    if (!m.details.orderDetails) return statusError<OrderDetails>(kZentuErrorDomain, 200, "ORDER DETAILS IS NIL");
    return Response<OrderDetails>::object(*m.details.orderDetails);
  });
}

void ZentuPaymentService::getOrderStatus(const std::string& orderId, const Tokens& tokens,
                                         std::function<void(Response<OrderDetails>)> completion) {
  const nlohmann::json body = {{"orderId", orderId}};
  sendRequest(endpoint(Endpoint::orderStatus), body, RequestMethod::post, tokens.headers(),
              answeredBy(std::move(completion), handleOrderStatusResponse));
}

}  // namespace mobrix
