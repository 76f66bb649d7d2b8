/*
 * Implements LeaseManager, the shared entry point through which the host drives rental vehicles,
 * bookings and payments. Each public call forwards to the lease or payment service of the
 * MainRepository, and each answer returns in a callback that checks the error, the status text and
 * the fields it needs, then converts the record and tells the delegate, or reports a text through
 * onError. Booking creation chains into payment initialisation, a paid order leads to
 * confirmation, and starting or ending a booking wraps the booking request with an unlock or a
 * lock.
 */
#include "mobrix/lease/lease_manager.hpp"

#include <cmath>
#include <mutex>
#include <utility>

#include "mobrix/backend/internal/deployment_stage.hpp"
#include "mobrix/backend/internal/endpoints.hpp"
#include "mobrix/backend/internal/json_coding.hpp"
#include "mobrix/backend/internal/main_repository.hpp"
#include "mobrix/backend/internal/rest_answer.hpp"
#include "mobrix/backend/internal/tokens.hpp"
#include "mobrix/lease/date_formatter.hpp"
#include "mobrix/lease/internal/booking_conversion.hpp"
#include "mobrix/lease/internal/rental_vehicle_conversion.hpp"
#include "mobrix/platform/internal/delegate_holder.hpp"

namespace mobrix {

namespace {

// Reports for answers that succeed but lack what the flow needs. The texts are part of the API.
constexpr const char* kBookingStatusIsNil = "BOOKING STATUS IS NIL";
// The trailing period is the only difference from kBookingIdIsNil; that text marks a created
// booking without an id and is reported only by startPayment.
constexpr const char* kBookingIdIsNil = "BOOKING ID IS NIL";
constexpr const char* kCreatedBookingIdIsNil = "BOOKING ID IS NIL.";
constexpr const char* kVehicleVinIsNil = "VEHICLE VIN IS NIL";
constexpr const char* kOrderStatusIsNil = "ORDER STATUS IS NIL";
constexpr const char* kPaymentOrderIsNil = "PAYMENT ORDER IS NIL";
constexpr const char* kBookingDetailsIsNil = "BOOKING DETAILS IS NIL";
constexpr const char* kBookingDetailsAreInvalid = "BOOKING DETAILS ARE INVALID";
constexpr const char* kBookingAmountIsInvalid = "BOOKING AMOUNT IS INVALID";

}  // namespace

// Callbacks capture a raw Impl pointer or this; that holds because shared allocates its instance
// with new and never deletes it, so the Impl outlives any callback.
struct LeaseManager::Impl {
  platform::DelegateHolder<LeaseManagerDelegate> delegate{"LeaseManager"};
  // Guards currentBooking.
  mutable std::mutex mutex;
  // The last booking created or confirmed; it is written only through setCurrentBooking, under
  // mutex.
  std::optional<Booking> currentBooking;
  MainRepository mainRepository;

  ZentuLeaseService& lease() { return *mainRepository.zentuLeaseService; }

  // The message is moved into the closure so it stays alive until report runs it; both text
  // reports and Error reports reach the delegate's onError through here.
  void reportMessage(std::string message) {
    delegate.report("onError", [message = std::move(message)](LeaseManagerDelegate& d) { d.onError(message); });
  }
  void reportError(const Error& error) { reportMessage(error.localizedDescription()); }

  void setCurrentBooking(const Booking& booking) {
    std::lock_guard lock(mutex);
    currentBooking = booking;
  }

  // Runs `next` with the booking record of a successful booking answer; a failure is reported.
  template <class F>
  void handleBookingResponse(const Response<BookingDetails>& outcome, F&& next) {
    // An error ends the flow after onError; otherwise the answer holds a value and next runs on it
    // synchronously, which is why callers pass lambdas that capture by reference.
    if (const Error* e = outcome.error()) return reportError(*e);
    next(*outcome.value());
  }

  // The booking converted from the record, or nothing after reporting that it is unreadable.
  std::optional<Booking> convert(const BookingDetails& record) {
    // Conversion fails when the record lacks a required field or a time text does not parse; the
    // report is made here, so callers only return.
    auto booking = bookingFromBookingDetails(record);
    if (!booking) reportMessage(kBookingDetailsAreInvalid);
    return booking;
  }

  // The lease manager's own requests (create booking, payment confirm, end booking): a POST whose
  // answer is a booking.
  void send(const std::optional<std::string>& url, const std::optional<nlohmann::json>& body,
            const Tokens& tokens, std::function<void(Response<BookingDetails>)> next) {
    // Always a POST with the headers of the given tokens; the answer is decoded by
    // handleBookingDetailsResponse before next sees it.
    sendRequest(url, body, RequestMethod::post, tokens.headers(),
                answeredBy(std::move(next), ZentuLeaseService::handleBookingDetailsResponse));
  }

  void startPayment(const BookingDetails& created, const Booking& converted, const Tokens& tokens);
  void confirm(const std::string& bookingId, const std::string& paymentOrderId, const Tokens& tokens);
  void failPayment(const std::string& bookingId);
};

LeaseManager& LeaseManager::shared() {
  // A function-local static is initialised once even under concurrent first calls, and since it is
  // never deleted it lasts until the process exits.
  static LeaseManager* instance = new LeaseManager();
  return *instance;
}

LeaseManager::LeaseManager() : impl_(std::make_unique<Impl>()) {}

std::shared_ptr<LeaseManagerDelegate> LeaseManager::delegate() const { return impl_->delegate.current(); }

void LeaseManager::setDelegate(const std::shared_ptr<LeaseManagerDelegate>& delegate) {
  impl_->delegate.set(delegate);
}

// ---------------- rental vehicles ----------------

void LeaseManager::getAllRentalVehicle(std::int64_t first, const std::optional<std::string>& /*orderBy*/,
                                       std::int64_t skip) {
  // orderBy is accepted but not passed to the service; first and skip go through as they are.
  Impl* impl = impl_.get();
  impl->lease().getAllRentalVehicles(
      first, skip, Tokens::stored(), [impl](Response<ZentuLeaseService::Vehicles> r) {
        if (const Error* e = r.error()) return impl->reportError(*e);
        std::vector<RentalVehicle> vehicles;
        vehicles.reserve(r.value()->size());
        // Converting a listed vehicle never fails, so the list keeps every vehicle in the answer's
        // order.
        for (const auto& v : *r.value()) vehicles.push_back(rentalVehicleFromListedVehicle(v));
        impl->delegate.report("onVehiclesAvailable", [vehicles = std::move(vehicles)](LeaseManagerDelegate& d) {
          d.onVehiclesAvailable(vehicles);
        });
      });
}

void LeaseManager::getRentalVehicle(const std::string& vin) {
  Impl* impl = impl_.get();
  impl->lease().getRentalVehicle(vin, Tokens::stored(), [impl](Response<RentalVehicleModel::Data> r) {
    if (const Error* e = r.error()) return impl->reportError(*e);
    impl->delegate.report("onVehicleAvailable",
                          [vehicle = rentalVehicleFromRentalVehicleData(*r.value())](LeaseManagerDelegate& d) {
                            d.onVehicleAvailable(vehicle);
                          });
  });
}

void LeaseManager::lockVehicle(const std::string& vin) {
  Impl* impl = impl_.get();
  impl->lease().lockVehicle(vin, Tokens::stored(), [impl](Status s) {
    if (const Error* e = s.error()) return impl->reportError(*e);
    // The delegate always gets the fixed text "Vehicle Locked", never anything from the answer.
    impl->delegate.report("onVehicleLocked", [](LeaseManagerDelegate& d) { d.onVehicleLocked("Vehicle Locked"); });
  });
}

void LeaseManager::unlockVehicle(const std::string& vin) {
  Impl* impl = impl_.get();
  impl->lease().unlockVehicle(vin, Tokens::stored(), [impl](Status s) {
    if (const Error* e = s.error()) return impl->reportError(*e);
    impl->delegate.report("onVehicleUnlocked",
                          [](LeaseManagerDelegate& d) { d.onVehicleUnlocked("Vehicle Unlocked"); });
  });
}

// ---------------- bookings ----------------

void LeaseManager::getAllBookings(std::int64_t first, std::int64_t skip) {
  Impl* impl = impl_.get();
  impl->lease().getAllBookings(first, skip, Tokens::stored(), [impl](Response<ZentuLeaseService::Bookings> r) {
    if (const Error* e = r.error()) return impl->reportError(*e);
    // A record that does not convert is left out; the others keep their order.
    std::vector<Booking> bookings;
    for (const auto& record : *r.value())
      if (auto b = bookingFromBookingDetails(record)) bookings.push_back(std::move(*b));
    impl->delegate.report("onBookingsAvailable", [bookings = std::move(bookings)](LeaseManagerDelegate& d) {
      d.onBookingsAvailable(bookings);
    });
  });
}

void LeaseManager::getBooking(const std::string& bookingId) {
  Impl* impl = impl_.get();
  impl->lease().getBooking(bookingId, Tokens::stored(), [impl](Response<BookingModel::Data> r) {
    if (const Error* e = r.error()) return impl->reportError(*e);
    const auto& details = r.value()->bookingDetails;
    // An answer without bookingDetails is reported apart from one whose details fail to convert.
    if (!details) return impl->reportMessage(kBookingDetailsIsNil);
    if (auto b = impl->convert(*details))
      impl->delegate.report("onBookingAvailable",
                            [b = std::move(*b)](LeaseManagerDelegate& d) { d.onBookingAvailable(b); });
  });
}

void LeaseManager::createBooking(const Booking& booking) {
  Impl* impl = impl_.get();
  // JSON cannot carry a NaN or infinite amount. Any other amount, a negative one too, is the
  // backend's to judge.
  if (!std::isfinite(booking.amount)) return impl->reportMessage(kBookingAmountIsInvalid);
  // The tokens are read once and captured, so the create request and the payment initialisation
  // that follows it use the same ones.
  const Tokens tokens = Tokens::stored();
  // startTime and endTime go out in the machine's local time with its offset, such as
  // 2021-03-04T05:06:07.089+0530; amountPaid is always 0, and an absent priceInfo is sent as null.
  const nlohmann::json body = {
      {"amount", jsoncoding::floatNumber(booking.amount)},
      {"vin", booking.vin},
      {"startTime", DateFormatterCache::createDateFormatter().string(booking.startTime)},
      {"endTime", DateFormatterCache::createDateFormatter().string(booking.endTime)},
      {"type", rawValue(booking.type)},
      {"remarks", booking.remarks},
      {"amountPaid", 0},
      {"priceInfo", booking.priceInfo ? nlohmann::json(*booking.priceInfo) : nlohmann::json(nullptr)},
      {"stage", deploymentStage().stageText()},
  };
  impl->send(endpoint(Endpoint::createBooking), body, tokens,
             [impl, tokens](Response<BookingDetails> r) {
               impl->handleBookingResponse(r, [&](const BookingDetails& record) {
                 auto created = impl->convert(record);
                 if (!created) return;
                 // The booking is stored and reported as created before its status is looked at,
                 // so onBookingCreated also comes for an answer that then fails.
                 impl->setCurrentBooking(*created);
                 impl->delegate.report("onBookingCreated",
                                       [b = *created](LeaseManagerDelegate& d) { d.onBookingCreated(b); });
                 // Only the exact text PENDING_PAYMENT goes on to payment; a missing status
                 // reports the failure text with an empty status.
                 if (record.status && *record.status == "PENDING_PAYMENT") {
                   impl->startPayment(record, *created, tokens);
                 } else {
                   impl->reportMessage("Failed to book a vehicle. status: " + record.status.value_or(""));
                 }
               });
             });
}

void LeaseManager::startBooking(const std::string& bookingId) {
  Impl* impl = impl_.get();
  impl->lease().startBooking(
      bookingId, Tokens::stored(), [impl](Response<BookingDetails> r, Tokens kept) {
        impl->handleBookingResponse(r, [&](const BookingDetails& record) {
          if (!record.status) return impl->reportMessage(kBookingStatusIsNil);
          // Only ACTIVE counts as started; the vin is needed next, to unlock the vehicle for this
          // booking.
          if (*record.status != "ACTIVE")
            return impl->reportMessage("Failed to start booking. status: " + *record.status);
          if (!record.vin) return impl->reportMessage(kVehicleVinIsNil);
          impl->lease().unlockVehicleForBooking(
              *record.vin, kept,
              [impl](Status s, BookingDetails started) {
                if (const Error* e = s.error()) return impl->reportError(*e);
                // The id comes from the record the unlock call returns, not from the start answer.
                if (!started.id) return impl->reportMessage(kBookingIdIsNil);
                impl->delegate.report("onBookingStarted",
                                      [id = *started.id](LeaseManagerDelegate& d) { d.onBookingStarted(id); });
              },
              record);
        });
      });
}

void LeaseManager::endBooking(const std::string& vin, const std::string& bookingId) {
  Impl* impl = impl_.get();
  // Checked before the lock: a booking id the URL cannot carry must not leave the vehicle locked
  // with the booking still running.
  auto endURL = fillURL(endpoint(Endpoint::endBooking), {{kPlaceholderBookingId, bookingId}});
  if (!endURL) return impl->reportError(invalidURLError());
  // Lock first, then end: the end request is sent only after the lock succeeded, with the tokens
  // the lock's answer hands back.
  impl->lease().lockVehicleForBooking(
      vin, Tokens::stored(),
      [impl, endURL](Status s, std::string, Tokens kept) {
        if (const Error* e = s.error()) return impl->reportError(*e);
        // No body: the booking id travels only in the URL.
        impl->send(endURL, std::nullopt, kept, [impl](Response<BookingDetails> r) {
          impl->handleBookingResponse(r, [&](const BookingDetails& record) {
            if (!record.status) return impl->reportMessage(kBookingStatusIsNil);
            // Only ENDED counts; any other status is reported with its text, such as "Failed to
            // end booking. status: ACTIVE".
            if (*record.status != "ENDED") return impl->reportMessage("Failed to end booking. status: " + *record.status);
            if (!record.id) return impl->reportMessage(kBookingIdIsNil);
            impl->delegate.report("onBookingEnded",
                                  [id = *record.id](LeaseManagerDelegate& d) { d.onBookingEnded(id); });
          });
        });
      },
      bookingId);
}

void LeaseManager::cancelBooking(const std::string& bookingId, const std::string& paymentOrderId,
                                 std::int64_t refundAmount) {
  Impl* impl = impl_.get();
  impl->lease().cancelBooking(
      bookingId, paymentOrderId, refundAmount, Tokens::stored(), [impl](Response<BookingDetails> r) {
        impl->handleBookingResponse(r, [&](const BookingDetails& record) {
          if (!record.status) return impl->reportMessage(kBookingStatusIsNil);
          // Only TERMINATED counts as cancelled; refundAmount goes to the service as given, with
          // no check here.
          if (*record.status != "TERMINATED")
            return impl->reportMessage("Failed to cancel booking. status: " + *record.status);
          if (!record.id) return impl->reportMessage(kBookingIdIsNil);
          impl->delegate.report("onBookingCancelled",
                                [id = *record.id](LeaseManagerDelegate& d) { d.onBookingCancelled(id); });
        });
      });
}

// ---------------- payments ----------------

// The backend prices the booking: the body carries the converted booking's amount and remarks
// (0 and "N/A"), not what the host asked for.
void LeaseManager::Impl::startPayment(const BookingDetails& created, const Booking& converted, const Tokens& tokens) {
  // Without the created booking's id the payment cannot be addressed, so the flow stops after the
  // report.
  if (!created.id) return reportMessage(kCreatedBookingIdIsNil);
  const nlohmann::json body = {
      {"amount", jsoncoding::floatNumber(converted.amount)},
      {"remarks", converted.remarks},
      {"amountPaid", 0},
      {"stage", deploymentStage().stageText()},
  };
  lease().initialisePayment(*created.id, body, tokens, [this](Response<BookingDetails> r) {
    handleBookingResponse(r, [&](const BookingDetails& record) {
      // Both the order id and the order details carrying the payment link are needed for
      // onPaymentInitialised.
      if (!record.orderId || !record.orderDetails) return reportMessage(kPaymentOrderIsNil);
      delegate.report("onPaymentInitialised",
                      [orderId = *record.orderId, link = record.orderDetails->paymentLink](LeaseManagerDelegate& d) {
                        d.onPaymentInitialised(orderId, link);
                      });
    });
  });
}

void LeaseManager::Impl::confirm(const std::string& bookingId, const std::string& paymentOrderId,
                                 const Tokens& tokens) {
  const nlohmann::json body = {{"paymentOrderId", paymentOrderId}};
  // The booking id goes into the URL and the order id into the body, sent with the tokens the
  // caller chose.
  send(fillURL(endpoint(Endpoint::paymentConfirm), {{kPlaceholderBoookingId, bookingId}}), body, tokens,
       [this](Response<BookingDetails> r) {
         handleBookingResponse(r, [&](const BookingDetails& record) {
           if (!record.status) return reportMessage(kBookingStatusIsNil);
           if (*record.status != "BOOKED") return reportMessage("Failed to confirm payment. status: " + *record.status);
           auto booked = convert(record);
           if (!booked) return;
           // The booked record replaces the current booking that createBooking stored.
           setCurrentBooking(*booked);
           delegate.report("onBookingSuccessful",
                           [b = std::move(*booked)](LeaseManagerDelegate& d) { d.onBookingSuccessful(b); });
         });
       });
}

void LeaseManager::Impl::failPayment(const std::string& bookingId) {
  lease().failPayment(bookingId, Tokens::stored(), [this](Response<BookingDetails> r) {
    handleBookingResponse(r, [&](const BookingDetails& record) {
      // Whatever status the record has, a record that converts is reported as a failed payment.
      if (auto b = convert(record))
        delegate.report("onPaymentFailed", [b = std::move(*b)](LeaseManagerDelegate& d) { d.onPaymentFailed(b); });
    });
  });
}

void LeaseManager::paymentConfirm(const std::string& bookingId, const std::string& paymentOrderId) {
  // The host's direct confirmation reads the stored tokens at call time.
  impl_->confirm(bookingId, paymentOrderId, Tokens::stored());
}

void LeaseManager::getPaymentStatus(const std::string& orderId, const std::string& bookingId) {
  Impl* impl = impl_.get();
  impl->mainRepository.zentuPaymentService->getOrderStatus(
      orderId, Tokens::stored(), [impl, orderId, bookingId](Response<ZentuPaymentService::OrderDetails> r) {
        if (const Error* e = r.error()) return impl->reportError(*e);
        const auto& status = r.value()->orderStatus;
        if (!status) return impl->reportMessage(kOrderStatusIsNil);
        // Only the exact text PAID confirms; the order id doubles as the paymentOrderId of the
        // confirmation.
        if (*status == "PAID") {
          // The confirmation of a paid order reads the tokens again.
          impl->confirm(bookingId, orderId, Tokens::stored());
        } else if (*status == "PENDING") {
          impl->failPayment(bookingId);
        } else {
          impl->delegate.report("onPaymentPending", [](LeaseManagerDelegate& d) { d.onPaymentPending(); });
        }
      });
}

}  // namespace mobrix
