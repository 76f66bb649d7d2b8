// The record of a vehicle model and its configuration as the backend holds them. A plain value
// held inside a Vehicle; the connect flow tests modelProtocol against "PNP".
#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "mobrix/backend/record_json.hpp"

namespace mobrix {

// Every field is optional. Enum-valued fields hold the schema's raw strings ("PNP", "KEYLESS"),
// a value the schema does not know as the backend sent it. Numbers are in the backend's units.
// JSON form: keys equal the field names; absent fields are left out. Decoding takes a missing or
// null key as absent and fails the whole record on a value of the wrong JSON type.
struct Model {
  std::optional<std::string> id{};
  std::optional<std::string> name{};
  std::optional<std::string> modelProtocol{};
  std::optional<std::string> modelAccessType{};
  std::optional<double> speedDivisor{};
  std::optional<double> odoDivisor{};
  std::optional<double> maxSpeed{};
  std::optional<double> speedLimit{};
  std::optional<double> pickupLimit{};
  std::optional<double> brakeRegenLimit{};
  std::optional<double> zeroThrottleRegenLimit{};
  std::optional<double> currentLimit{};
  std::optional<double> overVoltageLimit{};
  std::optional<double> underVoltageLimit{};
  std::optional<double> wheelDiameter{};
  std::optional<double> batteryMaxVoltageLimit{};
  std::optional<double> batteryMinVoltageLimit{};
  std::optional<bool> isHillAssist{};
  std::optional<bool> isParking{};
  std::optional<bool> isRegenBraking{};
  std::optional<bool> eAbs{};

  // Throws DecodingError.
  static Model fromJson(const nlohmann::json& json);
  // Throws EncodingError for a NaN or infinite number or a text that is not valid UTF-8.
  nlohmann::json toJson() const;
};

}  // namespace mobrix

template <>
struct nlohmann::adl_serializer<mobrix::Model> : mobrix::RecordJSON<mobrix::Model> {};
