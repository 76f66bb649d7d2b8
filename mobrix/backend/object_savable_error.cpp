/*
 * Maps the three ObjectSavableError codes to fixed message strings and back, and to and from the
 * generic Error. A code's value is its index in kRawValues, so the table order must follow the
 * Code enum. fromError accepts only this type's domain and codes 0 to 2, and gives nullopt for
 * anything else.
 */
#include "mobrix/backend/internal/object_savable_error.hpp"

namespace mobrix {

namespace {

constexpr std::string_view kRawValues[] = {
    "Unable to encode object into data",
    "No data object found for the given key",
    "Unable to decode object into given type",
};

}  // namespace

std::optional<ObjectSavableError> ObjectSavableError::fromRawValue(std::string_view raw) {
  // The comparison is exact text; any other string, including one that differs only in case, gives
  // nullopt.
  for (int i = 0; i < 3; ++i)
    if (kRawValues[i] == raw) return ObjectSavableError(static_cast<Code>(i));
  return std::nullopt;
}

std::optional<ObjectSavableError> ObjectSavableError::fromError(const Error& error) {
  if (error.domain != domain || error.code < 0 || error.code > 2) return std::nullopt;
  return ObjectSavableError(static_cast<Code>(error.code));
}

std::string_view ObjectSavableError::rawValue() const { return kRawValues[code_]; }

Error ObjectSavableError::toError() const { return Error(domain, code_, std::string(rawValue())); }

}  // namespace mobrix
