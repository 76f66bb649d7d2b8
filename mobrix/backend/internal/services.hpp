// The REST clients of the authentication, bookings and payments backends, and MainRepository,
// the holder of one instance of each. The services keep no state: what a later step of a flow
// needs (tokens, a booking id, a booking) travels through the completion.
//
// Every completion is called exactly once: on the main queue when an answer or a transport
// failure arrives, or before the operation returns when the request cannot be made (a URL value
// that would change the path, a body JSON cannot hold).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "mobrix/backend/internal/booking_model.hpp"
#include "mobrix/backend/internal/booking_models.hpp"
#include "mobrix/backend/internal/login_response_model.hpp"
#include "mobrix/backend/internal/order_status_model.hpp"
#include "mobrix/backend/internal/rental_vehicle_model.hpp"
#include "mobrix/backend/internal/rental_vehicle_models.hpp"
#include "mobrix/backend/session_service.hpp"
#include "mobrix/response.hpp"

namespace mobrix {

class ZentuAuthService {
 public:
  using Completion = std::function<void(Response<LoginResponseModel::Data>)>;

  // Accepts status 200 or 206.
  void login(const nlohmann::json& body, const RequestHeaders& headers, Completion completion);
  // Accept status 200 only.
  void register_(const nlohmann::json& body, const RequestHeaders& headers, Completion completion);
  void updateUser(const nlohmann::json& body, const RequestHeaders& headers, Completion completion);

  // Decodes a LoginResponseModel; an unaccepted status becomes {"ZENTU", status, message or ""}.
  static Response<LoginResponseModel::Data> handleLoginResponse(const Response<ResponseBytes>& outcome,
                                                                bool accept206);
};

class ZentuLeaseService {
 public:
  template <class T>
  using Completion = std::function<void(Response<T>)>;
  using StatusCompletion = std::function<void(Status)>;
  using Vehicles = std::vector<GetAllVehiclesModel::Data::Vehicle>;
  using Bookings = std::vector<BookingDetails>;

  void getAllRentalVehicles(std::int64_t first, std::int64_t skip, const std::string& appToken,
                            const std::string& bearerToken, Completion<Vehicles> completion);
  void getRentalVehicle(const std::string& vin, const std::string& appToken, const std::string& bearerToken,
                        Completion<RentalVehicleModel::Data> completion);
  void getAllBookings(std::int64_t first, std::int64_t skip, const std::string& appToken,
                      const std::string& bearerToken, Completion<Bookings> completion);
  void getBooking(const std::string& bookingId, const std::string& appToken, const std::string& bearerToken,
                  Completion<BookingModel::Data> completion);
  void initialisePayment(const std::string& bookingId, const nlohmann::json& body, const std::string& appToken,
                         const std::string& bearerToken, Completion<BookingDetails> completion);
  void failPayment(const std::string& bookingId, const std::string& appToken, const std::string& bearerToken,
                   Completion<BookingDetails> completion);
  // Keeps the two tokens for the unlock that follows.
  void startBooking(const std::string& bookingId, const std::string& appToken, const std::string& bearerToken,
                    std::function<void(Response<BookingDetails>, std::string appToken, std::string bearerToken)>
                        completion);
  void cancelBooking(const std::string& bookingId, const std::string& paymentOrderId, std::int64_t refundAmount,
                     const std::string& appToken, const std::string& bearerToken,
                     Completion<BookingDetails> completion);
  void lockVehicle(const std::string& vin, const std::string& appToken, const std::string& bearerToken,
                   StatusCompletion completion);
  void unlockVehicle(const std::string& vin, const std::string& appToken, const std::string& bearerToken,
                     StatusCompletion completion);
  // The request of lockVehicle; keeps the booking id and the tokens for the end request.
  void lockVehicleForBooking(
      const std::string& vin, const std::string& appToken, const std::string& bearerToken,
      std::function<void(Status, std::string bookingId, std::string appToken, std::string bearerToken)> completion,
      const std::string& bookingId);
  // The request of unlockVehicle; keeps the started booking.
  void unlockVehicleForBooking(const std::string& vin, const std::string& appToken, const std::string& bearerToken,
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

class ZentuPaymentService {
 public:
  using OrderDetails = GetOrderStatusResponseModel::Details::OrderDetails;

  void getOrderStatus(const std::string& orderId, const std::string& appToken, const std::string& bearerToken,
                      std::function<void(Response<OrderDetails>)> completion);

  // Status 200 with order details: the details; 200 without: {"ZENTU", 200, "ORDER DETAILS IS
  // NIL"}; any other status: {"Zentu", status, message}.
  static Response<OrderDetails> handleOrderStatusResponse(const Response<ResponseBytes>& outcome);
};

struct MainRepository {
  std::shared_ptr<ZentuAuthService> zentuAuthService = std::make_shared<ZentuAuthService>();
  std::shared_ptr<ZentuLeaseService> zentuLeaseService = std::make_shared<ZentuLeaseService>();
  std::shared_ptr<ZentuPaymentService> zentuPaymentService = std::make_shared<ZentuPaymentService>();
};

}  // namespace mobrix
