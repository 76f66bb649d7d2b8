// The bookings backend's answer to the lookup of one booking.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "mobrix/backend/internal/booking_details.hpp"
#include "mobrix/backend/internal/json_coding.hpp"
#include "mobrix/backend/internal/rest_envelope.hpp"

namespace mobrix {

// The data of the one-booking lookup: the booking record, with its leasor, leasee and asset
// expanded into objects; inside bookingDetails the same three are only text. All five parts are
// optional, but a part that is present holds each of its non-optional members.
struct BookingModelData {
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
      // Only the user's email and phone are optional; firstName and id are always held.
      std::optional<std::string> email;
      std::optional<std::string> phone;
    };
    std::string id;
    std::string type;
    User user;
  };
  // The vehicle is nested one level down, so its vin sits at asset.vehicle.vin, apart from the
  // top-level vin of bookingDetails.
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

  // A whole number (std::int64_t), so a fractional amount cannot be held in this field.
  std::optional<std::int64_t> amount;
  std::optional<BookingDetails> bookingDetails;
  std::optional<Leasor> leasor;
  std::optional<Leasee> leasee;
  std::optional<Asset> asset;
};

using BookingModel = RestEnvelope<BookingModelData>;

template <>
struct jsoncoding::Record<BookingModelData::Leasor::Company> {
  using T = BookingModelData::Leasor::Company;
  // The key here is "id", unlike BookingDetails, whose id comes from "_id". Each nested table
  // below pairs keys with members of the same name.
  static constexpr auto fields = fieldTable(field("id", &T::id), field("name", &T::name));
};

template <>
struct jsoncoding::Record<BookingModelData::Leasor> {
  using T = BookingModelData::Leasor;
  static constexpr auto fields = fieldTable(field("company", &T::company), field("id", &T::id), field("type", &T::type));
};

template <>
struct jsoncoding::Record<BookingModelData::Leasee::User> {
  using T = BookingModelData::Leasee::User;
  static constexpr auto fields = fieldTable(field("firstName", &T::firstName),
                                            field("id", &T::id),
                                            field("email", &T::email),
                                            field("phone", &T::phone));
};

template <>
struct jsoncoding::Record<BookingModelData::Leasee> {
  using T = BookingModelData::Leasee;
  static constexpr auto fields = fieldTable(field("id", &T::id), field("type", &T::type), field("user", &T::user));
};

template <>
struct jsoncoding::Record<BookingModelData::Asset::Vehicle> {
  using T = BookingModelData::Asset::Vehicle;
  static constexpr auto fields = fieldTable(field("vin", &T::vin), field("id", &T::id), field("status", &T::status));
};

template <>
struct jsoncoding::Record<BookingModelData::Asset> {
  using T = BookingModelData::Asset;
  static constexpr auto fields = fieldTable(field("vehicle", &T::vehicle), field("id", &T::id), field("type", &T::type));
};

template <>
struct jsoncoding::Record<BookingModelData> {
  using T = BookingModelData;
  // bookingDetails is coded through the BookingDetails table from booking_details.hpp, so that
  // header must stay included here.
  static constexpr auto fields = fieldTable(field("amount", &T::amount),
                                            field("bookingDetails", &T::bookingDetails),
                                            field("leasor", &T::leasor),
                                            field("leasee", &T::leasee),
                                            field("asset", &T::asset));
};

}  // namespace mobrix
