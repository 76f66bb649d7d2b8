/*
 * Sends the requests of the auth, lease and payment services through the shared SessionService and
 * hands each completion a status-checked result. handleAnswer stops at a request error, then at a
 * decoding error, and only then lets a per-call rule judge the decoded model. Most lease answers
 * go through envelopeData, and list answers also through listIn. A missing URL is answered at once
 * with an invalid-URL error, and no request is made. A backend status the rule does not accept
 * becomes an Error whose code is that status and whose text is the backend's message.
 */
#include <utility>

#include "mobrix/backend/endpoints.hpp"
#include "mobrix/backend/internal/json_coding.hpp"
#include "mobrix/backend/internal/services.hpp"
#include "mobrix/backend/internal/vehicle_command_response.hpp"

namespace mobrix {

namespace {

// Decodes the answer body as a Model, then hands the model to `onModel`, which gives the outcome.
// Request-layer errors and decoding errors pass through unchanged.
template <class T, class Model, class OnModel>
Response<T> handleAnswer(const Response<ResponseBytes>& outcome, OnModel&& onModel) {
  // A request-layer error is returned before any decoding is tried.
  if (const Error* e = outcome.error()) return Response<T>::error(*e);
  auto decoded = jsoncoding::decodeBody<Model>(*outcome.value());
  if (const Error* e = decoded.error()) return Response<T>::error(*e);
  return onModel(*decoded.value());
}

// For example, status 401 with message "expired" gives Error(domain, 401, "expired").
template <class T>
Response<T> statusError(const char* domain, std::int64_t status, const std::string& message) {
  return Response<T>::error(Error(domain, status, message));
}

// The data of a {status, data, message} answer with status 200; another status is the error
// {"ZENTU", status, message}.
template <class Data>
Response<Data> envelopeData(const Response<ResponseBytes>& outcome) {
  return handleAnswer<Data, RestEnvelope<Data>>(outcome, [](const RestEnvelope<Data>& m) {
    if (m.status != 200) return statusError<Data>(kZentuErrorDomain, m.status, m.message);
    return Response<Data>::object(m.data);
  });
}

// The list a list answer's data holds; a success without it is {"ZENTU", 200, whenAbsent}, since
// the caller would otherwise wait for ever.
template <class List, class Data>
Response<List> listIn(Response<Data> answer, std::optional<List> Data::*list, const char* whenAbsent) {
  if (const Error* e = answer.error()) return Response<List>::error(*e);
  // The list is chosen by a pointer to a data member, so one function serves both vehicles and
  // bookings. The answer is taken by value so the list can be moved out of it.
  auto& found = answer.value()->*list;
  // For example, a 200 answer whose data lacks vehicles gives an error with code 200 and text
  // "VEHICLE LIST IS NIL".
  if (!found) return statusError<List>(kZentuErrorDomain, 200, whenAbsent);
  return Response<List>::object(std::move(*found));
}

void send(const std::optional<std::string>& url, const std::optional<nlohmann::json>& body, RequestMethod method,
          const RequestHeaders& headers, SessionService::Completion completion) {
  // The completion runs before send returns, on the caller's thread, instead of after a network
  // round trip.
  if (!url) {
    completion(Response<ResponseBytes>::error(invalidURLError()));
    return;
  }
  SessionService::shared().request(*url, body, method, headers, std::move(completion));
}

// Used for endpoints whose URL has no placeholders to fill.
std::optional<std::string> plainURL(Endpoint e) { return endpoint(e); }

}  // namespace

// ---------------- authentication ----------------

Response<LoginResponseModel::Data> ZentuAuthService::handleLoginResponse(const Response<ResponseBytes>& outcome,
                                                                         bool accept206) {
  using R = Response<LoginResponseModel::Data>;
  // The rule runs before handleAnswer returns, so capturing accept206 by reference is enough.
  return handleAnswer<LoginResponseModel::Data, LoginResponseModel>(outcome, [&](const LoginResponseModel& m) {
    // Status 206 is a success only when accept206 is set. Login passes true, while register and
    // updateUser pass false, so a 206 answer to register becomes an error with code 206.
    if (m.status == 200 || (accept206 && m.status == 206)) return R::object(m.data);
    // An absent backend message becomes empty error text.
    return statusError<LoginResponseModel::Data>(kZentuErrorDomain, m.status, m.message.value_or(""));
  });
}

void ZentuAuthService::login(const nlohmann::json& body, const RequestHeaders& headers, Completion completion) {
  send(plainURL(Endpoint::login), body, RequestMethod::post, headers,
       [completion = std::move(completion)](Response<ResponseBytes> r) { completion(handleLoginResponse(r, true)); });
}

void ZentuAuthService::register_(const nlohmann::json& body, const RequestHeaders& headers, Completion completion) {
  send(plainURL(Endpoint::register_), body, RequestMethod::post, headers,
       [completion = std::move(completion)](Response<ResponseBytes> r) { completion(handleLoginResponse(r, false)); });
}

// The user-update answer is decoded and judged as a login answer, accepting only status 200.
void ZentuAuthService::updateUser(const nlohmann::json& body, const RequestHeaders& headers, Completion completion) {
  send(plainURL(Endpoint::updateUser), body, RequestMethod::post, headers,
       [completion = std::move(completion)](Response<ResponseBytes> r) { completion(handleLoginResponse(r, false)); });
}

// ---------------- lease: answer handlers ----------------

Response<ZentuLeaseService::Vehicles> ZentuLeaseService::handleVehicleListResponse(
    const Response<ResponseBytes>& outcome) {
  // The envelope status is checked first; only a 200 answer is searched for its vehicle list.
  return listIn(envelopeData<GetAllVehiclesData>(outcome), &GetAllVehiclesData::vehicles, "VEHICLE LIST IS NIL");
}

Response<ZentuLeaseService::Bookings> ZentuLeaseService::handleBookingListResponse(
    const Response<ResponseBytes>& outcome) {
  return listIn(envelopeData<GetAllBookingsData>(outcome), &GetAllBookingsData::bookings, "BOOKING LIST IS NIL");
}

Response<RentalVehicleModel::Data> ZentuLeaseService::handleRentalVehicleResponse(
    const Response<ResponseBytes>& outcome) {
  return envelopeData<RentalVehicleModel::Data>(outcome);
}

Response<BookingModel::Data> ZentuLeaseService::handleBookingModelResponse(const Response<ResponseBytes>& outcome) {
  return envelopeData<BookingModel::Data>(outcome);
}

Response<BookingDetails> ZentuLeaseService::handleBookingDetailsResponse(const Response<ResponseBytes>& outcome) {
  return envelopeData<BookingDetails>(outcome);
}

Status ZentuLeaseService::handleLockUnlockResponse(const Response<ResponseBytes>& outcome) {
  // Done is an empty placeholder, so handleAnswer can be reused when only the status matters.
  struct Done {};
  const auto r = handleAnswer<Done, VehicleCommandResponse>(outcome, [](const VehicleCommandResponse& m) {
    if (m.status != 200) return statusError<Done>(kZentuErrorDomain, m.status, m.message);
    return Response<Done>::object(Done{});
  });
  // Any request, decoding or status error becomes a failed Status, and a success carries no data.
  if (const Error* e = r.error()) return Status::error(*e);
  return Status::success();
}

// ---------------- lease: requests ----------------

void ZentuLeaseService::getAllRentalVehicles(std::int64_t first, std::int64_t skip, const std::string& appToken,
                                             const std::string& bearerToken, Completion<Vehicles> completion) {
  // first and skip fill the URL's paging placeholders; GET requests send no body.
  send(fillURL(endpoint(Endpoint::listRentalVehicles), {{kPlaceholderFirstCount, first}, {kPlaceholderSkipCount, skip}}),
       std::nullopt, RequestMethod::get, makeRequestHeaders(appToken, bearerToken),
       [completion = std::move(completion)](Response<ResponseBytes> r) { completion(handleVehicleListResponse(r)); });
}

void ZentuLeaseService::getRentalVehicle(const std::string& vin, const std::string& appToken,
                                         const std::string& bearerToken,
                                         Completion<RentalVehicleModel::Data> completion) {
  send(fillURL(endpoint(Endpoint::getRentalVehicle), {{kPlaceholderVin, vin}}), std::nullopt, RequestMethod::get,
       makeRequestHeaders(appToken, bearerToken),
       [completion = std::move(completion)](Response<ResponseBytes> r) { completion(handleRentalVehicleResponse(r)); });
}

void ZentuLeaseService::getAllBookings(std::int64_t first, std::int64_t skip, const std::string& appToken,
                                       const std::string& bearerToken, Completion<Bookings> completion) {
  send(fillURL(endpoint(Endpoint::listBookings), {{kPlaceholderFirstCount, first}, {kPlaceholderSkipCount, skip}}),
       std::nullopt, RequestMethod::get, makeRequestHeaders(appToken, bearerToken),
       [completion = std::move(completion)](Response<ResponseBytes> r) { completion(handleBookingListResponse(r)); });
}

void ZentuLeaseService::getBooking(const std::string& bookingId, const std::string& appToken,
                                   const std::string& bearerToken, Completion<BookingModel::Data> completion) {
  send(fillURL(endpoint(Endpoint::getBooking), {{kPlaceholderBoookingId, bookingId}}), std::nullopt,
       RequestMethod::get, makeRequestHeaders(appToken, bearerToken),
       [completion = std::move(completion)](Response<ResponseBytes> r) { completion(handleBookingModelResponse(r)); });
}

void ZentuLeaseService::initialisePayment(const std::string& bookingId, const nlohmann::json& body,
                                          const std::string& appToken, const std::string& bearerToken,
                                          Completion<BookingDetails> completion) {
  send(fillURL(endpoint(Endpoint::paymentInit), {{kPlaceholderBoookingId, bookingId}}), body, RequestMethod::post,
       makeRequestHeaders(appToken, bearerToken),
       [completion = std::move(completion)](Response<ResponseBytes> r) { completion(handleBookingDetailsResponse(r)); });
}

void ZentuLeaseService::failPayment(const std::string& bookingId, const std::string& appToken,
                                    const std::string& bearerToken, Completion<BookingDetails> completion) {
  send(fillURL(endpoint(Endpoint::paymentFail), {{kPlaceholderBoookingId, bookingId}}), std::nullopt,
       RequestMethod::post, makeRequestHeaders(appToken, bearerToken),
       [completion = std::move(completion)](Response<ResponseBytes> r) { completion(handleBookingDetailsResponse(r)); });
}

void ZentuLeaseService::startBooking(
    const std::string& bookingId, const std::string& appToken, const std::string& bearerToken,
    std::function<void(Response<BookingDetails>, std::string, std::string)> completion) {
  send(fillURL(endpoint(Endpoint::startBooking), {{kPlaceholderBookingId, bookingId}}), std::nullopt,
       RequestMethod::post, makeRequestHeaders(appToken, bearerToken),
       [completion = std::move(completion), appToken, bearerToken](Response<ResponseBytes> r) {
         completion(handleBookingDetailsResponse(r), appToken, bearerToken);
       });
}

void ZentuLeaseService::cancelBooking(const std::string& bookingId, const std::string& paymentOrderId,
                                      std::int64_t refundAmount, const std::string& appToken,
                                      const std::string& bearerToken, Completion<BookingDetails> completion) {
  // The refund amount is sent as a JSON integer next to the payment order id.
  const nlohmann::json body = {{"paymentOrderId", paymentOrderId}, {"refundAmount", refundAmount}};
  send(fillURL(endpoint(Endpoint::cancelBooking), {{kPlaceholderBookingId, bookingId}}), body, RequestMethod::post,
       makeRequestHeaders(appToken, bearerToken),
       [completion = std::move(completion)](Response<ResponseBytes> r) { completion(handleBookingDetailsResponse(r)); });
}

void ZentuLeaseService::lockVehicle(const std::string& vin, const std::string& appToken,
                                    const std::string& bearerToken, StatusCompletion completion) {
  send(fillURL(endpoint(Endpoint::lock), {{kPlaceholderVin, vin}}), std::nullopt, RequestMethod::post,
       makeRequestHeaders(appToken, bearerToken),
       [completion = std::move(completion)](Response<ResponseBytes> r) { completion(handleLockUnlockResponse(r)); });
}

void ZentuLeaseService::unlockVehicle(const std::string& vin, const std::string& appToken,
                                      const std::string& bearerToken, StatusCompletion completion) {
  send(fillURL(endpoint(Endpoint::unlock), {{kPlaceholderVin, vin}}), std::nullopt, RequestMethod::post,
       makeRequestHeaders(appToken, bearerToken),
       [completion = std::move(completion)](Response<ResponseBytes> r) { completion(handleLockUnlockResponse(r)); });
}

void ZentuLeaseService::lockVehicleForBooking(
    const std::string& vin, const std::string& appToken, const std::string& bearerToken,
    std::function<void(Status, std::string, std::string, std::string)> completion, const std::string& bookingId) {
  // Wraps lockVehicle and adds bookingId and both tokens to the completion. Note that bookingId
  // comes after the completion in the parameter list.
  lockVehicle(vin, appToken, bearerToken,
              [completion = std::move(completion), bookingId, appToken, bearerToken](Status s) {
                completion(std::move(s), bookingId, appToken, bearerToken);
              });
}

void ZentuLeaseService::unlockVehicleForBooking(const std::string& vin, const std::string& appToken,
                                                const std::string& bearerToken,
                                                std::function<void(Status, BookingDetails)> completion,
                                                BookingDetails booking) {
  unlockVehicle(vin, appToken, bearerToken,
                [completion = std::move(completion), booking = std::move(booking)](Status s) {
                  completion(std::move(s), booking);
                });
}

// ---------------- payments ----------------

Response<ZentuPaymentService::OrderDetails> ZentuPaymentService::handleOrderStatusResponse(
    const Response<ResponseBytes>& outcome) {
  return handleAnswer<OrderDetails, GetOrderStatusResponseModel>(outcome, [](const GetOrderStatusResponseModel& m) {
    // Unlike the other handlers, a non-200 status here is reported in the mixed-case domain. A 200
    // answer without order details gives an error with code 200 in the ZENTU domain.
    if (m.status != 200) return statusError<OrderDetails>(kZentuMixedCaseErrorDomain, m.status, m.message);
    if (!m.details.orderDetails) return statusError<OrderDetails>(kZentuErrorDomain, 200, "ORDER DETAILS IS NIL");
    return Response<OrderDetails>::object(*m.details.orderDetails);
  });
}

void ZentuPaymentService::getOrderStatus(const std::string& orderId, const std::string& appToken,
                                         const std::string& bearerToken,
                                         std::function<void(Response<OrderDetails>)> completion) {
  const nlohmann::json body = {{"orderId", orderId}};
  // Headers are built from the two token strings; the URL has no placeholders.
  send(plainURL(Endpoint::orderStatus), body, RequestMethod::post, makeRequestHeaders(appToken, bearerToken),
       [completion = std::move(completion)](Response<ResponseBytes> r) { completion(handleOrderStatusResponse(r)); });
}

}  // namespace mobrix
