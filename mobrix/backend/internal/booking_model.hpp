// The bookings backend's answer to the lookup of one booking.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "mobrix/backend/internal/booking_models.hpp"

namespace mobrix {

struct BookingModel {
  struct Leasor {
    struct Company {
      std::string id;
      std::string name;
    };
    Company company;
    std::string id;
    std::string type;
  };
  struct Leasee {
    struct User {
      std::string firstName;
      std::string id;
      std::optional<std::string> email;
      std::optional<std::string> phone;
    };
    std::string id;
    std::string type;
    User user;
  };
  struct Asset {
    struct Vehicle {
      std::string vin;
      std::string id;
      std::string status;
    };
    Vehicle vehicle;
    std::string id;
    std::string type;
  };
  struct Data {
    std::optional<std::int64_t> amount;
    std::optional<BookingDetails> bookingDetails;
    std::optional<Leasor> leasor;
    std::optional<Leasee> leasee;
    std::optional<Asset> asset;
  };

  std::int64_t status = 0;
  Data data;
  std::string message;

  // Throws DecodingError.
  static BookingModel fromJson(const nlohmann::json& json);
  nlohmann::json toJson() const;
};

}  // namespace mobrix
