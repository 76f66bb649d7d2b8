// The bookings backend's answer to the rental-vehicle list request.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "mobrix/backend/internal/json_coding.hpp"
#include "mobrix/backend/internal/rest_envelope.hpp"

namespace mobrix {

// Holds the data part of the rental-vehicle list answer as a list of Vehicle records and a count.
// The jsoncoding codec decodes and encodes both types through their field tables, and RestEnvelope
// wraps the outer one as GetAllVehiclesModel. Keys the tables do not name are ignored.
struct GetAllVehiclesData {
  struct Vehicle {
    std::optional<bool> isDeliverable;
    // A required text: a missing key fails with keyNotFound, a null with valueNotFound, a
    // non-string with typeMismatch.
    std::string updatedAt;
    // Required too; false holds only until decoding, which then fails or overwrites it.
    bool isHealthy = false;
    std::optional<std::string> rentalStatus;
    std::string id;
    // Coordinates come as text, not numbers. A number here fails with typeMismatch.
    std::optional<std::string> lastMarkedLatitude;
    std::string status;
    std::string vin;
    std::string createdAt;
    std::optional<std::string> lastMarkedLongitude;
    std::optional<std::string> modelTag;
  };
  std::optional<std::vector<Vehicle>> vehicles;
  std::optional<std::int64_t> count;
};

using GetAllVehiclesModel = RestEnvelope<GetAllVehiclesData>;

template <>
struct jsoncoding::Record<GetAllVehiclesData::Vehicle> {
  using T = GetAllVehiclesData::Vehicle;
  // Decoding follows this order, so of a vehicle missing both updatedAt and vin, the error names
  // updatedAt.
  static constexpr auto fields = fieldTable(field("isDeliverable", &T::isDeliverable),
                                            field("updatedAt", &T::updatedAt),
                                            field("isHealthy", &T::isHealthy),
                                            field("rentalStatus", &T::rentalStatus),
                                            field("id", &T::id),
                                            field("lastMarkedLatitude", &T::lastMarkedLatitude),
                                            field("status", &T::status),
                                            field("vin", &T::vin),
                                            field("createdAt", &T::createdAt),
                                            field("lastMarkedLongitude", &T::lastMarkedLongitude),
                                            field("modelTag", &T::modelTag));
};

template <>
struct jsoncoding::Record<GetAllVehiclesData> {
  // A missing vehicles key leaves the list absent rather than empty.
  static constexpr auto fields =
      fieldTable(field("vehicles", &GetAllVehiclesData::vehicles), field("count", &GetAllVehiclesData::count));
};

}  // namespace mobrix
