// Field<T>: the state of one optional GraphQL input field (not given, explicit null, or a value),
// Required<T> for the fields a caller must always give, and FunctionRef for in-place changes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>

namespace mobrix::graphql {

// Thrown only when a generated type is misused: a required field read from a value map that the
// caller replaced by hand and that no longer holds a value of the field's type there.
class ValueMapMisuse : public std::logic_error {
 public:
  using std::logic_error::logic_error;
};

enum class FieldState : std::uint8_t { notGiven, null, value };

namespace detail {
// Conversions a field accepts from another type: no float to integer, nothing but bool to bool.
template <class T, class U>
inline constexpr bool kFieldConversion =
    std::is_constructible_v<T, U&&> &&
    !(std::is_integral_v<T> && std::is_floating_point_v<std::remove_cvref_t<U>>) &&
    !(std::is_same_v<T, bool> && !std::is_same_v<std::remove_cvref_t<U>, bool>);
}  // namespace detail

// The value sits in a shared, immutable box: copies of a field (and the value maps it is stored
// in) share it, and a write through value() copies it first when someone else holds it. Because
// the box is a pointer, Field<T> is complete even while T is only declared, which lets input
// types refer to themselves and to one another.
template <class T>
class Field {
 public:
  using ValueType = T;

  Field() noexcept = default;                                      // not given
  Field(std::nullptr_t) noexcept : state_(FieldState::null) {}     // explicit null
  Field(T value) : state_(FieldState::value), box_(std::make_shared<T>(std::move(value))) {}
  template <class U>
    requires(!std::is_same_v<std::remove_cvref_t<U>, Field> && !std::is_same_v<std::remove_cvref_t<U>, T> &&
             !std::is_same_v<std::remove_cvref_t<U>, std::nullptr_t> && detail::kFieldConversion<T, U>)
  Field(U&& value) : state_(FieldState::value), box_(std::make_shared<T>(std::forward<U>(value))) {}
  // A lossy conversion to a number or a flag (3.7 to an Int, a pointer to a Boolean) does not compile.
  template <class U>
    requires(std::is_arithmetic_v<T> && !std::is_same_v<std::remove_cvref_t<U>, T> &&
             !std::is_same_v<std::remove_cvref_t<U>, Field> && !std::is_same_v<std::remove_cvref_t<U>, std::nullptr_t> &&
             !detail::kFieldConversion<T, U>)
  Field(U&&) = delete;

  static Field notGiven() noexcept { return Field(); }
  static Field null() noexcept { return Field(nullptr); }
  // Shares an existing box (no copy of the value).
  static Field shared(std::shared_ptr<T> box) noexcept {
    Field f;
    if (box) {
      f.state_ = FieldState::value;
      f.box_ = std::move(box);
    }
    return f;
  }
  // The field in the given state; a value state needs a box.
  static Field fromState(FieldState state, std::shared_ptr<T> box) noexcept {
    if (state == FieldState::value) return shared(std::move(box));
    return state == FieldState::null ? null() : notGiven();
  }

  FieldState state() const noexcept { return state_; }
  bool isNotGiven() const noexcept { return state_ == FieldState::notGiven; }
  bool isNull() const noexcept { return state_ == FieldState::null; }
  bool hasValue() const noexcept { return state_ == FieldState::value; }
  explicit operator bool() const noexcept { return hasValue(); }

  const T& value() const {
    if (!hasValue()) throw std::bad_optional_access();
    return *box_;
  }
  // Writable access; copies the value first when the box is shared with another field or map.
  T& value() {
    if (!hasValue()) throw std::bad_optional_access();
    if (box_.use_count() > 1) box_ = std::make_shared<T>(std::as_const(*box_));
    return *box_;
  }
  const T& operator*() const { return value(); }
  T& operator*() { return value(); }
  const T* operator->() const { return &value(); }
  T* operator->() { return &value(); }

  // The box itself, shared (empty unless a value is held).
  const std::shared_ptr<T>& box() const noexcept { return box_; }
  std::shared_ptr<T> takeBox() && noexcept { return std::move(box_); }


 private:
  FieldState state_ = FieldState::notGiven;
  std::shared_ptr<T> box_;
};

// Equal fields: the same state and, with a value, equal values. A free template (not a constrained
// hidden friend) so that the constraint is looked at only where fields are compared: clang before
// 16 checks a friend's constraint when the class is instantiated, where T may still be incomplete.
template <class T>
  requires requires(const T& x) { x == x; }
bool operator==(const Field<T>& a, const Field<T>& b) {
  if (a.state() != b.state()) return false;
  return !a.hasValue() || a.box() == b.box() || a.value() == b.value();
}

// The type of a required member of an input type's Args aggregate: it has no default, so a
// designated initialiser that leaves it out does not compile.
template <class T>
class Required {
 public:
  Required(T value) : box_(std::make_shared<T>(std::move(value))) {}
  template <class U>
    requires(!std::is_same_v<std::remove_cvref_t<U>, Required> && !std::is_same_v<std::remove_cvref_t<U>, T> &&
             detail::kFieldConversion<T, U>)
  Required(U&& value) : box_(std::make_shared<T>(std::forward<U>(value))) {}
  template <class U>
    requires(std::is_arithmetic_v<T> && !std::is_same_v<std::remove_cvref_t<U>, T> &&
             !std::is_same_v<std::remove_cvref_t<U>, Required> && !detail::kFieldConversion<T, U>)
  Required(U&&) = delete;

  const T& get() const noexcept { return *box_; }
  // The value, moved out when no copy of this Required shares it.
  T take() && {
    if (box_.use_count() == 1) return std::move(*box_);
    return *box_;
  }

 private:
  // Boxed like Field, so that Args aggregates can hold input types that are only declared.
  std::shared_ptr<T> box_;
};

// A non-owning reference to a callable, for the in-place modifiers (kept out of line).
template <class Signature>
class FunctionRef;

template <class R, class... Args>
class FunctionRef<R(Args...)> {
 public:
  template <class F>
    requires(!std::is_same_v<std::remove_cvref_t<F>, FunctionRef> && std::is_invocable_r_v<R, F&, Args...>)
  FunctionRef(F&& f) noexcept  // NOLINT: implicit by design
      : object_(const_cast<void*>(static_cast<const void*>(std::addressof(f)))),
        call_([](void* o, Args... args) -> R {
          return (*static_cast<std::remove_reference_t<F>*>(o))(std::forward<Args>(args)...);
        }) {}

  R operator()(Args... args) const { return call_(object_, std::forward<Args>(args)...); }

 private:
  void* object_;
  R (*call_)(void*, Args...);
};

template <class T>
using FieldModifier = FunctionRef<void(Field<T>&)>;
template <class T>
using ValueModifier = FunctionRef<void(T&)>;

}  // namespace mobrix::graphql
