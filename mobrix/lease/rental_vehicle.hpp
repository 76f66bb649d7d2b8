// The public record of one rentable vehicle, as the lease manager hands it to its delegate.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace mobrix {

struct RentalVehicle {
  struct PricingInfo {
    PricingInfo(std::optional<std::int64_t> amountPayable, std::int64_t baseAmount, std::int64_t costPerUnit,
                std::string createdAt, std::string id, std::int64_t minimumPayableAmount, std::string name,
                std::string status, std::string type, std::string unit, std::string updatedAt);

    std::optional<std::int64_t> amountPayable;
    std::int64_t baseAmount = 0;
    std::int64_t costPerUnit = 0;
    std::string createdAt;
    std::string id;
    std::optional<std::int64_t> minimumPayableAmount;
    std::string name;
    std::string status;
    std::string type;
    std::string unit;
    std::string updatedAt;
  };

  RentalVehicle(std::optional<std::string> createdAt, std::optional<std::string> id,
                std::optional<bool> isDeliverable, std::optional<bool> isHealthy,
                std::optional<double> lastMarkedLatitude, std::optional<double> lastMarkedLongitude,
                std::optional<std::string> modelTag, std::optional<std::vector<PricingInfo>> pricingInfo,
                std::optional<std::string> rentalStatus, std::optional<std::string> status,
                std::optional<std::string> updatedAt, std::optional<std::string> vin);

  std::optional<std::string> createdAt;
  std::optional<std::string> id;
  std::optional<bool> isDeliverable;
  std::optional<bool> isHealthy;
  std::optional<double> lastMarkedLatitude;
  std::optional<double> lastMarkedLongitude;
  std::optional<std::string> modelTag;
  std::optional<std::vector<PricingInfo>> pricingInfo;
  std::optional<std::string> rentalStatus;
  std::optional<std::string> status;
  std::optional<std::string> updatedAt;
  std::optional<std::string> vin;
};

}  // namespace mobrix
