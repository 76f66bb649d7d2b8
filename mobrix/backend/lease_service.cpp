/*
 * Implements ZentuLeaseService's rental-vehicle, booking, payment and lock requests. Each request
 * fills an endpoint template with its parameters and sends it through sendRequest with the token
 * headers. It wraps the caller's completion so the raw answer first passes through a static
 * handler. The handler decodes the envelope's data or the command answer and turns bad status
 * fields into errors. A refused fill reaches the completion as invalidURLError() before the call
 * returns. startBooking and the ...ForBooking variants also hand caller context back beside the
 * result.
 */
#include "mobrix/backend/internal/lease_service.hpp"

#include <optional>
#include <utility>

#include "mobrix/backend/internal/endpoints.hpp"
#include "mobrix/backend/internal/get_all_bookings_model.hpp"
#include "mobrix/backend/internal/rest_answer.hpp"
#include "mobrix/backend/internal/vehicle_command_response.hpp"

namespace mobrix {

namespace {

// The list a list answer's data holds; a success without it is {"ZENTU", 200, whenAbsent}, since
// the caller would otherwise wait for ever.
template <class List, class Data>
Response<List> listIn(Response<Data> answer, std::optional<List> Data::*list, const char* whenAbsent) {
  // A transport, decoding or status error from the envelope passes through unchanged.
  if (const Error* e = answer.error()) return Response<List>::error(*e);
  // The member pointer picks which optional list to take, for example
  // &GetAllVehiclesData::vehicles.
  auto& found = answer.value()->*list;
  // Example: a successful vehicle-list answer whose data lacks vehicles yields Error{"ZENTU", 200,
  // "VEHICLE LIST IS NIL"}.
  if (!found) return statusError<List>(kZentuErrorDomain, 200, whenAbsent);
  // The answer is held by value, so the list is moved out rather than copied.
  return Response<List>::object(std::move(*found));
}

}  // namespace

// ---------------- answer handlers ----------------

Response<ZentuLeaseService::Vehicles> ZentuLeaseService::handleVehicleListResponse(
    const Response<ResponseBytes>& outcome) {
  // envelopeData yields the decoded data or its error, and listIn then extracts the list or
  // reports its absence.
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
  // Done carries nothing; handleAnswer needs a result type, and only whether an error arose
  // matters here.
  struct Done {};
  // Only status 200 counts as success; for example, status 403 with message "denied" becomes
  // Error{"ZENTU", 403, "denied"}.
  const auto r = handleAnswer<Done, VehicleCommandResponse>(outcome, [](const VehicleCommandResponse& m) {
    if (m.status != 200) return statusError<Done>(kZentuErrorDomain, m.status, m.message);
    return Response<Done>::object(Done{});
  });
  // The Done value is dropped, leaving only success or the error.
  if (const Error* e = r.error()) return Status::error(*e);
  return Status::success();
}

// ---------------- requests ----------------

void ZentuLeaseService::getAllRentalVehicles(std::int64_t first, std::int64_t skip, const Tokens& tokens,
                                             Completion<Vehicles> completion) {
  // first and skip fill the template's two count placeholders; a fill refused for them becomes
  // invalidURLError() with nothing sent.
  sendRequest(fillURL(endpoint(Endpoint::listRentalVehicles),
                      {{kPlaceholderFirstCount, first}, {kPlaceholderSkipCount, skip}}),
              std::nullopt, RequestMethod::get, tokens.headers(),
              answeredBy(std::move(completion), handleVehicleListResponse));
}

void ZentuLeaseService::getRentalVehicle(const std::string& vin, const Tokens& tokens,
                                         Completion<RentalVehicleModel::Data> completion) {
  sendRequest(fillURL(endpoint(Endpoint::getRentalVehicle), {{kPlaceholderVin, vin}}), std::nullopt,
              RequestMethod::get, tokens.headers(), answeredBy(std::move(completion), handleRentalVehicleResponse));
}

void ZentuLeaseService::getAllBookings(std::int64_t first, std::int64_t skip, const Tokens& tokens,
                                       Completion<Bookings> completion) {
  sendRequest(fillURL(endpoint(Endpoint::listBookings),
                      {{kPlaceholderFirstCount, first}, {kPlaceholderSkipCount, skip}}),
              std::nullopt, RequestMethod::get, tokens.headers(),
              answeredBy(std::move(completion), handleBookingListResponse));
}

void ZentuLeaseService::getBooking(const std::string& bookingId, const Tokens& tokens,
                                   Completion<BookingModel::Data> completion) {
  sendRequest(fillURL(endpoint(Endpoint::getBooking), {{kPlaceholderBoookingId, bookingId}}), std::nullopt,
              RequestMethod::get, tokens.headers(), answeredBy(std::move(completion), handleBookingModelResponse));
}

void ZentuLeaseService::initialisePayment(const std::string& bookingId, const nlohmann::json& body,
                                          const Tokens& tokens, Completion<BookingDetails> completion) {
  // The caller's body is sent as given; if it cannot be encoded as JSON, the completion gets the
  // encoding error before the call returns.
  sendRequest(fillURL(endpoint(Endpoint::paymentInit), {{kPlaceholderBoookingId, bookingId}}), body,
              RequestMethod::post, tokens.headers(), answeredBy(std::move(completion), handleBookingDetailsResponse));
}

void ZentuLeaseService::failPayment(const std::string& bookingId, const Tokens& tokens,
                                    Completion<BookingDetails> completion) {
  sendRequest(fillURL(endpoint(Endpoint::paymentFail), {{kPlaceholderBoookingId, bookingId}}), std::nullopt,
              RequestMethod::post, tokens.headers(), answeredBy(std::move(completion), handleBookingDetailsResponse));
}

void ZentuLeaseService::startBooking(const std::string& bookingId, const Tokens& tokens,
                                     std::function<void(Response<BookingDetails>, Tokens)> completion) {
  sendRequest(fillURL(endpoint(Endpoint::startBooking), {{kPlaceholderBookingId, bookingId}}), std::nullopt,
              RequestMethod::post, tokens.headers(),
              [completion = std::move(completion), tokens](Response<ResponseBytes> r) {
                completion(handleBookingDetailsResponse(r), tokens);
              });
}

void ZentuLeaseService::cancelBooking(const std::string& bookingId, const std::string& paymentOrderId,
                                      std::int64_t refundAmount, const Tokens& tokens,
                                      Completion<BookingDetails> completion) {
  // refundAmount goes into the body as a JSON integer next to the payment order id.
  const nlohmann::json body = {{"paymentOrderId", paymentOrderId}, {"refundAmount", refundAmount}};
  sendRequest(fillURL(endpoint(Endpoint::cancelBooking), {{kPlaceholderBookingId, bookingId}}), body,
              RequestMethod::post, tokens.headers(), answeredBy(std::move(completion), handleBookingDetailsResponse));
}

void ZentuLeaseService::lockVehicle(const std::string& vin, const Tokens& tokens, StatusCompletion completion) {
  // Lock and unlock share handleLockUnlockResponse, which judges only the answer's status and
  // message.
  sendRequest(fillURL(endpoint(Endpoint::lock), {{kPlaceholderVin, vin}}), std::nullopt, RequestMethod::post,
              tokens.headers(), answeredBy(std::move(completion), handleLockUnlockResponse));
}

void ZentuLeaseService::unlockVehicle(const std::string& vin, const Tokens& tokens, StatusCompletion completion) {
  sendRequest(fillURL(endpoint(Endpoint::unlock), {{kPlaceholderVin, vin}}), std::nullopt, RequestMethod::post,
              tokens.headers(), answeredBy(std::move(completion), handleLockUnlockResponse));
}

void ZentuLeaseService::lockVehicleForBooking(const std::string& vin, const Tokens& tokens,
                                              std::function<void(Status, std::string, Tokens)> completion,
                                              const std::string& bookingId) {
  // bookingId and tokens are copied into the closure so they return with the lock result after the
  // call has finished.
  lockVehicle(vin, tokens, [completion = std::move(completion), bookingId, tokens](Status s) {
    completion(std::move(s), bookingId, tokens);
  });
}

void ZentuLeaseService::unlockVehicleForBooking(const std::string& vin, const Tokens& tokens,
                                                std::function<void(Status, BookingDetails)> completion,
                                                BookingDetails booking) {
  // The booking is moved into the closure; because the lambda is not mutable, the completion
  // receives a copy of it.
  unlockVehicle(vin, tokens, [completion = std::move(completion), booking = std::move(booking)](Status s) {
    completion(std::move(s), booking);
  });
}

}  // namespace mobrix
