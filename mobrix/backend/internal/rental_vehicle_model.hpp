// The bookings backend's answer to the lookup of one rental vehicle by VIN.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace mobrix {

struct RentalVehicleModel {
  struct Data {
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
    std::optional<std::string> lastMarkedLatitude;
    std::optional<std::string> vin;
    std::optional<std::string> modelTag;
    std::optional<std::string> rentalStatus;
    std::optional<bool> isHealthy;
    std::optional<std::string> lastMarkedLongitude;
    std::optional<std::vector<PricingInfo>> pricingInfo;
    std::optional<std::string> createdAt;
    std::optional<std::string> status;
  };

  std::int64_t status = 0;
  Data data;
  std::string message;

  // Throws DecodingError.
  static RentalVehicleModel fromJson(const nlohmann::json& json);
  nlohmann::json toJson() const;
};

}  // namespace mobrix
