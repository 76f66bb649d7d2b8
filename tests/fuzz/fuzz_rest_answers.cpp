// libFuzzer entry point for the decoders of the REST answers (outside bytes): every answer model,
// the login's user record, the data-feed snapshot, the booking conversion and the coordinate
// reading must either succeed or fail cleanly. Seeds (tests/fuzz/seeds/fuzz_rest_answers) are the
// test fixtures' answers; the dictionary holds the models' keys.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "mobrix/backend/internal/booking_details.hpp"
#include "mobrix/backend/internal/booking_model.hpp"
#include "mobrix/backend/internal/data_feed_snapshot.hpp"
#include "mobrix/backend/internal/get_all_bookings_model.hpp"
#include "mobrix/backend/internal/get_all_vehicles_model.hpp"
#include "mobrix/backend/internal/json_coding.hpp"
#include "mobrix/backend/internal/login_response_model.hpp"
#include "mobrix/backend/internal/order_status_model.hpp"
#include "mobrix/backend/internal/rental_vehicle_model.hpp"
#include "mobrix/backend/internal/vehicle_command_response.hpp"
#include "mobrix/backend/zentu_user.hpp"
#include "mobrix/lease/internal/booking_conversion.hpp"
#include "mobrix/lease/internal/rental_vehicle_conversion.hpp"

namespace {
template <class Model>
void decode(std::string_view bytes) {
  (void)mobrix::jsoncoding::decodeBody<Model>(bytes);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  decode<mobrix::LoginResponseModel>(bytes);
  decode<mobrix::GetAllVehiclesModel>(bytes);
  decode<mobrix::RentalVehicleModel>(bytes);
  decode<mobrix::GetAllBookingsModel>(bytes);
  decode<mobrix::BookingModel>(bytes);
  decode<mobrix::GetOrderStatusResponseModel>(bytes);
  decode<mobrix::VehicleCommandResponse>(bytes);
  decode<mobrix::PNPVehicleCommandResponse>(bytes);
  decode<mobrix::DataFeedVehicleSnapshotModel>(bytes);
  // A public record: its field table is private to its source, so it decodes through fromJson.
  (void)mobrix::jsoncoding::decodeBody<mobrix::ZentuUser>(bytes, mobrix::ZentuUser::fromJson);
  const auto booking = mobrix::jsoncoding::decodeBody<mobrix::BookingResponseModel>(bytes);
  if (booking.isObject()) (void)mobrix::bookingFromBookingDetails(booking.value()->data);
  (void)mobrix::coordinateFromText(std::string(bytes));
  return 0;
}
