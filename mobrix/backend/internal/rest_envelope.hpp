// The envelope most REST answers come in: {"status": integer, "data": <Data>, "message": text},
// every key required, read in this order so that the first fault names the error. The status is
// the backend's verdict (200 is success); the services judge it, not the decoder.
#pragma once

#include <cstdint>
#include <string>

#include "mobrix/backend/internal/json_coding.hpp"

namespace mobrix {

template <class D>
struct RestEnvelope {
  using Data = D;

  std::int64_t status = 0;
  Data data{};
  std::string message;

  // Throws DecodingError.
  static RestEnvelope fromJson(const nlohmann::json& json) { return jsoncoding::decode<RestEnvelope>(json); }
  // Throws EncodingError.
  nlohmann::json toJson() const { return jsoncoding::encode(*this); }
};

template <class D>
struct jsoncoding::Record<RestEnvelope<D>> {
  static constexpr auto fields = fieldTable(field("status", &RestEnvelope<D>::status),
                                            field("data", &RestEnvelope<D>::data),
                                            field("message", &RestEnvelope<D>::message));
};

}  // namespace mobrix
