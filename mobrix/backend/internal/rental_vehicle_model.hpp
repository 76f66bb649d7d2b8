// The bookings backend's answer to the lookup of one rental vehicle by VIN.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "mobrix/backend/internal/json_coding.hpp"
#include "mobrix/backend/internal/rest_envelope.hpp"

namespace mobrix {

// The payload of RentalVehicleModel. ZentuLeaseService::handleRentalVehicleResponse hands it on
// only when the envelope's status is 200, and otherwise gives {"ZENTU", status, message}.
// rentalVehicleFromRentalVehicleData then turns it into the public RentalVehicle.
struct RentalVehicleData {
  // One price plan of the vehicle. Amounts are whole integers; amountPayable and
  // minimumPayableAmount are optional and the rest are plain values.
  struct PricingInfo {
    std::string status;
    std::int64_t baseAmount = 0;
    std::int64_t costPerUnit = 0;
    std::optional<std::int64_t> amountPayable;
    std::string id;
    std::string unit;
    std::optional<std::int64_t> minimumPayableAmount;
    std::string updatedAt;
    std::string createdAt;
    std::string type;
    std::string name;
  };
  std::optional<std::string> id;
  std::optional<bool> isDeliverable;
  std::optional<std::string> updatedAt;
  // Coordinates arrive as text. coordinateFromText reads an absent text as "0.0", and gives no
  // value for text that is not wholly a finite decimal number, such as "12.5x".
  std::optional<std::string> lastMarkedLatitude;
  std::optional<std::string> vin;
  std::optional<std::string> modelTag;
  std::optional<std::string> rentalStatus;
  std::optional<bool> isHealthy;
  std::optional<std::string> lastMarkedLongitude;
  // An optional list, so an absent list differs from an empty list of plans.
  std::optional<std::vector<PricingInfo>> pricingInfo;
  std::optional<std::string> createdAt;
  std::optional<std::string> status;
};

using RentalVehicleModel = RestEnvelope<RentalVehicleData>;

template <>
struct jsoncoding::Record<RentalVehicleData::PricingInfo> {
  using T = RentalVehicleData::PricingInfo;
  // Covers all eleven PricingInfo members, each under its own name.
  static constexpr auto fields = fieldTable(field("status", &T::status),
                                            field("baseAmount", &T::baseAmount),
                                            field("costPerUnit", &T::costPerUnit),
                                            field("amountPayable", &T::amountPayable),
                                            field("id", &T::id),
                                            field("unit", &T::unit),
                                            field("minimumPayableAmount", &T::minimumPayableAmount),
                                            field("updatedAt", &T::updatedAt),
                                            field("createdAt", &T::createdAt),
                                            field("type", &T::type),
                                            field("name", &T::name));
};

// Every member of the vehicle data is optional, but a vehicle answer still needs all three of
// RestEnvelope's keys: status, data and message.
template <>
struct jsoncoding::Record<RentalVehicleData> {
  using T = RentalVehicleData;
  // Each key equals its member's name, and the table lists all twelve members of
  // RentalVehicleData.
  static constexpr auto fields = fieldTable(field("id", &T::id),
                                            field("isDeliverable", &T::isDeliverable),
                                            field("updatedAt", &T::updatedAt),
                                            field("lastMarkedLatitude", &T::lastMarkedLatitude),
                                            field("vin", &T::vin),
                                            field("modelTag", &T::modelTag),
                                            field("rentalStatus", &T::rentalStatus),
                                            field("isHealthy", &T::isHealthy),
                                            field("lastMarkedLongitude", &T::lastMarkedLongitude),
                                            field("pricingInfo", &T::pricingInfo),
                                            field("createdAt", &T::createdAt),
                                            field("status", &T::status));
};

}  // namespace mobrix
