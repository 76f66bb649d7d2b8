// Required<T>: a member of an arguments aggregate that the caller must write. It has no empty
// state, so a designated initialiser that leaves it out does not compile, while the optional
// members beside it default to absent:
//
//   Booking booking({.startTime = from, .endTime = to, .type = Booking::TYPE::SHORT_TERM,
//                    .remarks = "", .vin = "MBX0EXAMPLE000001", .amount = 120.0f, .v = 0});
#pragma once

#include <cstddef>
#include <type_traits>
#include <utility>

namespace mobrix {

template <class T>
class Required {
 public:
  Required(T value) : value_(std::move(value)) {}
  // Anything T is implicitly made from ("text" for a std::string), except a narrowing of a
  // floating-point number into an integer, and nullptr: a required value is never null.
  template <class U>
    requires(!std::is_same_v<std::remove_cvref_t<U>, Required> && !std::is_same_v<std::remove_cvref_t<U>, T> &&
             !std::is_same_v<std::remove_cvref_t<U>, std::nullptr_t> && std::is_convertible_v<U &&, T> &&
             !(std::is_integral_v<T> && std::is_floating_point_v<std::remove_cvref_t<U>>))
  Required(U&& value) : value_(std::forward<U>(value)) {}
  Required(std::nullptr_t) = delete;
  // 3.7 for an integer does not compile.
  template <class U>
    requires(std::is_integral_v<T> && std::is_floating_point_v<std::remove_cvref_t<U>>)
  Required(U&&) = delete;

  const T& get() const& noexcept { return value_; }
  T&& take() && noexcept { return std::move(value_); }

 private:
  T value_;
};

}  // namespace mobrix
