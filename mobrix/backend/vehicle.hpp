// The record of one vehicle as the backend describes it: VIN and status, owner, buyer and
// distributor (flat fields), its Model, two configuration values, warranty, invoice status and
// odometer. Reaches the host inside a Device and through VehicleManager::getVehicle().
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "mobrix/backend/model.hpp"
#include "mobrix/backend/record_json.hpp"

namespace mobrix {

// Every field is optional. Enum-valued fields hold the schema's raw strings ("SOLD", "PAID"), a
// value the schema does not know as the backend sent it. JSON form as Model's; the two integers
// take integral JSON numbers only.
struct Vehicle {
  std::optional<std::string> vin{};
  std::optional<std::string> status{};
  std::optional<std::string> ownerId{};
  std::optional<std::string> ownerFirstName{};
  std::optional<std::string> ownerLastName{};
  std::optional<std::string> ownerEmailId{};
  std::optional<std::string> ownerPhoneNo{};
  std::optional<std::string> buyerFirstName{};
  std::optional<std::string> buyerLastName{};
  std::optional<std::string> buyerPhoneNo{};
  std::optional<std::string> vehicleId{};
  std::optional<Model> model{};
  std::optional<std::string> distributorName{};
  std::optional<std::string> distributorPhoneNo1{};
  std::optional<std::string> distributorPhoneNo2{};
  std::optional<std::string> distributorAddress{};
  std::optional<std::int64_t> followMeHeadlamp{};
  std::optional<std::int64_t> childSpeedLock{};
  std::optional<std::string> warrantyStatus{};
  std::optional<std::string> warrantyExpiryTime{};
  std::optional<std::string> invoiceStatus{};
  std::optional<std::string> invoiceCreationDate{};
  std::optional<double> odoValue{};

  // Throws DecodingError.
  static Vehicle fromJson(const nlohmann::json& json);
  // Throws EncodingError for a NaN or infinite number or a text that is not valid UTF-8.
  nlohmann::json toJson() const;
};

}  // namespace mobrix

template <>
struct nlohmann::adl_serializer<mobrix::Vehicle> : mobrix::RecordJSON<mobrix::Vehicle> {};
