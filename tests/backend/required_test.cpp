// Required<T>, the member of an arguments aggregate that the caller must write: what it is made from
// is decided at compile time.
#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>

#include "mobrix/required.hpp"

using mobrix::Required;

// A text from a literal or a string, never from a null pointer (which std::string would turn into
// an exception at run time); no integer from a fraction.
static_assert(std::is_constructible_v<Required<std::string>, const char*>);
static_assert(std::is_constructible_v<Required<std::string>, std::string>);
static_assert(!std::is_constructible_v<Required<std::string>, std::nullptr_t>);
static_assert(!std::is_convertible_v<std::nullptr_t, Required<std::string>>);
static_assert(std::is_constructible_v<Required<std::int64_t>, int>);
static_assert(!std::is_constructible_v<Required<std::int64_t>, double>);
