// The public record of one rentable vehicle, as the lease manager hands it to its delegate.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "mobrix/required.hpp"

namespace mobrix {

struct RentalVehicle {
  struct PricingInfo {
    // Every field by name and in field order; the optional ones default to absent, the Required
    // ones must be written.
    struct Args {
      std::optional<std::int64_t> amountPayable{};
      Required<std::int64_t> baseAmount;
      Required<std::int64_t> costPerUnit;
      Required<std::string> createdAt;
      Required<std::string> id;
      std::optional<std::int64_t> minimumPayableAmount{};
      Required<std::string> name;
      Required<std::string> status;
      Required<std::string> type;
      Required<std::string> unit;
      Required<std::string> updatedAt;
    };

    PricingInfo(Args args);
    // Every field given in order; minimumPayableAmount is stored as present.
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

  // Every field by name and in field order, each absent unless written:
  //
  //   RentalVehicle vehicle({.id = "v1", .isHealthy = true, .vin = "MBX0EXAMPLE000001"});
  struct Args {
    std::optional<std::string> createdAt{};
    std::optional<std::string> id{};
    std::optional<bool> isDeliverable{};
    std::optional<bool> isHealthy{};
    std::optional<double> lastMarkedLatitude{};
    std::optional<double> lastMarkedLongitude{};
    std::optional<std::string> modelTag{};
    std::optional<std::vector<PricingInfo>> pricingInfo{};
    std::optional<std::string> rentalStatus{};
    std::optional<std::string> status{};
    std::optional<std::string> updatedAt{};
    std::optional<std::string> vin{};
  };

  RentalVehicle(Args args);
  // Every field given in order.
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
