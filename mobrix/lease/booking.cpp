/*
 * Maps the booking enums to and from their backend raw strings and builds a Booking from its named
 * Args or from positional fields. Both raw tables list their strings in enumerator order, so an
 * enumerator's underlying value is its table index in both directions. The positional constructor
 * packs its arguments into Args and delegates, so the clock readings and the field moves happen in
 * one place.
 */
#include "mobrix/lease/booking.hpp"

#include <array>
#include <utility>

namespace mobrix {

namespace {
// The order must match Booking::TYPE and Booking::Status exactly: adding or reordering a case on
// one side only would map strings to the wrong case without any error.
constexpr std::array<std::string_view, 2> kTypeRaw{"SHORT_TERM", "LONG_TERM"};
constexpr std::array<std::string_view, 7> kStatusRaw{
    "PENDING_PAYMENT", "BOOKED", "TERMINATED", "ACTIVE", "ENDED", "PAYMENT_INITIALISED", "TERMINATED_FAILED_PAYMENT"};
}  // namespace

// A linear, byte-for-byte search: "LONG_TERM" is index 1, thus TYPE::LONG_TERM, while "long_term"
// or "LONG_TERM " gives nothing.
std::optional<Booking::TYPE> Booking::typeFromRawValue(std::string_view raw) {
  for (std::size_t i = 0; i < kTypeRaw.size(); ++i)
    if (kTypeRaw[i] == raw) return static_cast<TYPE>(i);
  return std::nullopt;
}

std::optional<Booking::Status> Booking::statusFromRawValue(std::string_view raw) {
  for (std::size_t i = 0; i < kStatusRaw.size(); ++i)
    if (kStatusRaw[i] == raw) return static_cast<Status>(i);
  return std::nullopt;
}

// Indexes the table by the enumerator's value, so it holds only for the declared enumerators;
// Status::ENDED, value 4, gives "ENDED".
std::string_view rawValue(Booking::TYPE type) { return kTypeRaw[static_cast<std::size_t>(type)]; }
std::string_view rawValue(Booking::Status status) { return kStatusRaw[static_cast<std::size_t>(status)]; }

// Members initialize in their declaration order, not this list's order; the Required fields are
// read through get or take and the optional ones moved in as they are.
Booking::Booking(Args args)
    : bookingTime(std::chrono::system_clock::now()),
      startTime(args.startTime.get()),
      endTime(args.endTime.get()),
      createdAt(std::chrono::system_clock::now()),
      type(args.type.get()),
      remarks(std::move(args.remarks).take()),
      vin(std::move(args.vin).take()),
      id(std::move(args.id)),
      amount(args.amount.get()),
      leasee(std::move(args.leasee)),
      leasor(std::move(args.leasor)),
      priceInfo(std::move(args.priceInfo)),
      v(args.v.get()),
      updatedAt(std::move(args.updatedAt)),
      status(args.status),
      trips(std::move(args.trips)),
      asset(std::move(args.asset)),
      paymentOrderId(std::move(args.paymentOrderId)) {}

Booking::Booking(Date startTime_, Date endTime_, TYPE type_, std::string remarks_, std::string vin_,
                 std::optional<std::string> id_, float amount_, std::optional<std::string> leasee_,
                 std::optional<std::string> leasor_, std::optional<std::string> priceInfo_, std::int64_t v_,
                 std::optional<std::string> updatedAt_, std::optional<Status> status_,
                 std::optional<std::vector<std::string>> trips_, std::optional<std::string> asset_,
                 std::optional<std::string> paymentOrderId_)
    : Booking(Args{.startTime = startTime_,
                   .endTime = endTime_,
                   .type = type_,
                   .remarks = std::move(remarks_),
                   .vin = std::move(vin_),
                   .id = std::move(id_),
                   .amount = amount_,
                   .leasee = std::move(leasee_),
                   .leasor = std::move(leasor_),
                   .priceInfo = std::move(priceInfo_),
                   .v = v_,
                   .updatedAt = std::move(updatedAt_),
                   .status = status_,
                   .trips = std::move(trips_),
                   .asset = std::move(asset_),
                   .paymentOrderId = std::move(paymentOrderId_)}) {}

}  // namespace mobrix
