// The REST client of the bookings backend: rental vehicles, bookings, their payments, and lock and
// unlock of a rented vehicle. Stateless: what a later step of a flow needs (the tokens, a booking
// id, a booking) travels through the completion.
//
// Every completion is called exactly once: on the main queue when an answer or a transport
// failure arrives, or before the operation returns when the request cannot be made (a URL value
// that would change the path, a body JSON cannot hold).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "mobrix/backend/internal/booking_details.hpp"
#include "mobrix/backend/internal/booking_model.hpp"
#include "mobrix/backend/internal/get_all_vehicles_model.hpp"
#include "mobrix/backend/internal/rental_vehicle_model.hpp"
#include "mobrix/backend/internal/session_service.hpp"
#include "mobrix/backend/internal/tokens.hpp"
#include "mobrix/response.hpp"

namespace mobrix {

class ZentuLeaseService {
 public:
  template <class T>
  using Completion = std::function<void(Response<T>)>;
  using StatusCompletion = std::function<void(Status)>;
  using Vehicles = std::vector<GetAllVehiclesModel::Data::Vehicle>;
  using Bookings = std::vector<BookingDetails>;

  void getAllRentalVehicles(std::int64_t first, std::int64_t skip, const Tokens& tokens,
                            Completion<Vehicles> completion);
  void getRentalVehicle(const std::string& vin, const Tokens& tokens, Completion<RentalVehicleModel::Data> completion);
  void getAllBookings(std::int64_t first, std::int64_t skip, const Tokens& tokens, Completion<Bookings> completion);
  void getBooking(const std::string& bookingId, const Tokens& tokens, Completion<BookingModel::Data> completion);
  void initialisePayment(const std::string& bookingId, const nlohmann::json& body, const Tokens& tokens,
                         Completion<BookingDetails> completion);
  void failPayment(const std::string& bookingId, const Tokens& tokens, Completion<BookingDetails> completion);
  // Keeps the tokens for the unlock that follows.
  void startBooking(const std::string& bookingId, const Tokens& tokens,
                    std::function<void(Response<BookingDetails>, Tokens)> completion);
  void cancelBooking(const std::string& bookingId, const std::string& paymentOrderId, std::int64_t refundAmount,
                     const Tokens& tokens, Completion<BookingDetails> completion);
  void lockVehicle(const std::string& vin, const Tokens& tokens, StatusCompletion completion);
  void unlockVehicle(const std::string& vin, const Tokens& tokens, StatusCompletion completion);
  // The request of lockVehicle; keeps the booking id and the tokens for the end request.
  void lockVehicleForBooking(const std::string& vin, const Tokens& tokens,
                             std::function<void(Status, std::string bookingId, Tokens)> completion,
                             const std::string& bookingId);
  // The request of unlockVehicle; keeps the started booking.
  void unlockVehicleForBooking(const std::string& vin, const Tokens& tokens,
                               std::function<void(Status, BookingDetails)> completion, BookingDetails booking);

  // Answer handlers: decode, then status 200 is success and any other status an error
  // {"ZENTU", status, message}. A list answer with status 200 but no list is an error too
  // ({"ZENTU", 200, "VEHICLE LIST IS NIL"} / "BOOKING LIST IS NIL").
  static Response<Vehicles> handleVehicleListResponse(const Response<ResponseBytes>& outcome);
  static Response<Bookings> handleBookingListResponse(const Response<ResponseBytes>& outcome);
  static Response<RentalVehicleModel::Data> handleRentalVehicleResponse(const Response<ResponseBytes>& outcome);
  static Response<BookingModel::Data> handleBookingModelResponse(const Response<ResponseBytes>& outcome);
  static Response<BookingDetails> handleBookingDetailsResponse(const Response<ResponseBytes>& outcome);
  static Status handleLockUnlockResponse(const Response<ResponseBytes>& outcome);
};

}  // namespace mobrix
