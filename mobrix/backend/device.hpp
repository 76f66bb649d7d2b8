// The record of one vehicle IoT box: identifiers, type, status, key, PIN and firmware state, with
// the Vehicle it is fitted to (which carries its Model). The vehicle manager keeps the current one
// in the preference store; the owner's-vehicles list hands a list of them to the host.
#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "mobrix/backend/record_json.hpp"
#include "mobrix/backend/vehicle.hpp"

namespace mobrix {

// Every field is optional. deviceType, status and deviceUpdateStatus hold the schema's raw
// strings ("TBIT", "ACTIVATED", "UPDATE_REQUIRED"), a value the schema does not know as the
// backend sent it. JSON form as Model's. `key` and `pin` are secrets: they live in the 0600
// preference store and are never logged.
struct Device {
  std::optional<std::string> id{};
  std::optional<std::string> macId{};
  std::optional<std::string> deviceId{};
  std::optional<std::string> deviceType{};
  std::optional<std::string> status{};
  std::optional<std::string> key{};
  std::optional<bool> isPinResetRequired{};
  std::optional<Vehicle> vehicle{};
  std::optional<std::string> firmware{};
  std::optional<std::string> expectedFirmware{};
  std::optional<std::string> deviceUpdateStatus{};
  std::optional<bool> odoResetRequired{};
  std::optional<std::string> pin{};

  // Throws DecodingError.
  static Device fromJson(const nlohmann::json& json);
  // Throws EncodingError for a NaN or infinite number or a text that is not valid UTF-8.
  nlohmann::json toJson() const;
};

}  // namespace mobrix

template <>
struct nlohmann::adl_serializer<mobrix::Device> : mobrix::RecordJSON<mobrix::Device> {};
