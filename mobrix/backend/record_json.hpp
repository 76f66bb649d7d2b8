// How a public record with its own fromJson/toJson plugs into nlohmann's conversions, so that
// `json.get<T>()` and `json = record` (the preference store) use its strict codec:
//
//   template <>
//   struct nlohmann::adl_serializer<mobrix::Device> : mobrix::RecordJSON<mobrix::Device> {};
#pragma once

#include <nlohmann/json.hpp>

namespace mobrix {

template <class T>
struct RecordJSON {
  static T from_json(const nlohmann::json& json) { return T::fromJson(json); }
  static void to_json(nlohmann::json& json, const T& record) { json = record.toJson(); }
};

}  // namespace mobrix
