// The failures of the preference store's record store (SharedPreferenceManager::setObject and
// getObject), as error values of the domain "mobrix.backend.objectSavable".
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "mobrix/error.hpp"

namespace mobrix {

class ObjectSavableError {
 public:
  enum Code { unableToEncode, noValue, unableToDecode };
  static constexpr const char* domain = "mobrix.backend.objectSavable";

  constexpr ObjectSavableError(Code code) : code_(code) {}  // NOLINT: implicit from its cases

  // Exactly one of the three texts (case-sensitive); nothing for any other text.
  static std::optional<ObjectSavableError> fromRawValue(std::string_view raw);
  // The error that toError() made, if `error` is one.
  static std::optional<ObjectSavableError> fromError(const Error& error);

  constexpr Code code() const { return code_; }
  // "Unable to encode object into data", "No data object found for the given key",
  // "Unable to decode object into given type".
  std::string_view rawValue() const;
  std::string localizedDescription() const { return std::string(rawValue()); }
  // Domain "mobrix.backend.objectSavable", code = the case's position, description = the raw
  // value.
  Error toError() const;

  friend constexpr bool operator==(ObjectSavableError, ObjectSavableError) = default;

 private:
  Code code_;
};

}  // namespace mobrix

template <>
struct std::hash<mobrix::ObjectSavableError> {
  std::size_t operator()(const mobrix::ObjectSavableError& e) const noexcept {
    return std::hash<std::string_view>()(e.rawValue());
  }
};
