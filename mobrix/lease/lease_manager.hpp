// The host's entry for rentals: rental vehicles, bookings (create, start, end, cancel), their
// payments, and lock and unlock of a rented vehicle, over the backend's JSON REST services.
// Every outcome reaches the delegate on the main queue; no operation returns a result or throws.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "mobrix/lease/rental_vehicle.hpp"
#include "mobrix/lease/booking.hpp"

namespace mobrix {

class LeaseManagerDelegate {
 public:
  virtual ~LeaseManagerDelegate() = default;
  virtual void onVehiclesAvailable(const std::vector<RentalVehicle>& rentalVehicles) = 0;
  virtual void onVehicleAvailable(const RentalVehicle& rentalVehicle) = 0;
  virtual void onBookingsAvailable(const std::vector<Booking>& bookings) = 0;
  virtual void onBookingAvailable(const Booking& booking) = 0;
  virtual void onBookingCreated(const Booking& booking) = 0;
  virtual void onBookingSuccessful(const Booking& booking) = 0;
  virtual void onPaymentFailed(const Booking& booking) = 0;
  virtual void onBookingStarted(const std::string& bookingId) = 0;
  virtual void onBookingEnded(const std::string& bookingId) = 0;
  virtual void onBookingCancelled(const std::string& bookingId) = 0;
  virtual void onVehicleLocked(const std::string& status) = 0;
  virtual void onVehicleUnlocked(const std::string& status) = 0;
  virtual void onPaymentPending() = 0;
  // Declared for hosts; Mobrix never calls it.
  virtual void onBookingUpdated(const Booking& booking) = 0;
  virtual void onPaymentInitialised(const std::string& orderId, const std::string& paymentLink) = 0;
  // Declared for hosts; Mobrix never calls it.
  virtual void onPaymentSuccess() = 0;
  // Mobrix always passes a text.
  virtual void onError(const std::optional<std::string>& message) = 0;
};

class LeaseManager {
 public:
  static LeaseManager& shared();

  LeaseManager(const LeaseManager&) = delete;
  LeaseManager& operator=(const LeaseManager&) = delete;

  // The host owns its delegate: it is held weakly, so keep your own std::shared_ptr to it for as
  // long as you want the reports (setDelegate(std::make_shared<...>()) drops it at once). A report
  // that finds no delegate is lost, and the first one is named in the system log.
  std::shared_ptr<LeaseManagerDelegate> delegate() const;
  void setDelegate(const std::shared_ptr<LeaseManagerDelegate>& delegate);

  // The list is always asked for in ascending order of creation; orderBy is not sent.
  void getAllRentalVehicle(std::int64_t first, const std::optional<std::string>& orderBy, std::int64_t skip);
  void getRentalVehicle(const std::string& vin);
  void lockVehicle(const std::string& vin);
  void unlockVehicle(const std::string& vin);

  void getAllBookings(std::int64_t first, std::int64_t skip);
  void getBooking(const std::string& bookingId);
  void createBooking(const Booking& booking);
  void startBooking(const std::string& bookingId);
  void endBooking(const std::string& vin, const std::string& bookingId);
  void cancelBooking(const std::string& bookingId, const std::string& paymentOrderId, std::int64_t refundAmount);

  void paymentConfirm(const std::string& bookingId, const std::string& paymentOrderId);
  void getPaymentStatus(const std::string& orderId, const std::string& bookingId);

  struct Impl;

 private:
  LeaseManager();
  std::unique_ptr<Impl> impl_;
};

}  // namespace mobrix
