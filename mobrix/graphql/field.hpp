// Field<T>: the state of one optional GraphQL input field (not given, explicit null, or a value),
// Required<T> for the fields a caller must always give, and FunctionRef for in-place changes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <vector>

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

// The lists and the nullable list elements of GraphQL values, on the input and the result side.
template <class T>
struct IsVector : std::false_type {};
template <class U, class A>
struct IsVector<std::vector<U, A>> : std::true_type {};
template <class T>
struct IsOptional : std::false_type {};
template <class U>
struct IsOptional<std::optional<U>> : std::true_type {};

// A shared box holding one value of a type its user knows. Copied, assigned and destroyed out of
// line: the many field types of the generated inputs then share one copy of the reference-counting
// code instead of inlining it into every accessor.
class ValueBox {
 public:
  ValueBox() noexcept = default;
  explicit ValueBox(std::shared_ptr<void> box) noexcept : box_(std::move(box)) {}
  ValueBox(ValueBox&& other) noexcept = default;
  ValueBox(const ValueBox& other) noexcept;
  ValueBox& operator=(ValueBox&& other) noexcept;
  ValueBox& operator=(const ValueBox& other) noexcept;
  ~ValueBox();

  void* get() const noexcept { return box_.get(); }
  explicit operator bool() const noexcept { return box_ != nullptr; }
  bool isShared() const noexcept;
  std::shared_ptr<void> release() && noexcept { return std::move(box_); }

 private:
  std::shared_ptr<void> box_;
};

// A field with its value type erased: what the runtime's accessor cores read and write. The box
// holds a value of the type the accessor names (empty unless the state is value).
struct FieldBox {
  FieldState state = FieldState::notGiven;
  ValueBox box;
};
}  // namespace detail

// The value sits in a shared box: copies of a field (and the value maps it is stored in) share it,
// and a write through value() copies it first when someone else holds it. Because the box is a
// pointer, Field<T> is complete even while T is only declared, which lets input types refer to
// themselves and to one another through forward declarations.
template <class T>
class Field {
 public:
  using ValueType = T;

  Field() noexcept = default;                                      // not given
  Field(std::nullptr_t) noexcept : field_{FieldState::null, {}} {}  // explicit null
  Field(T value) : field_{FieldState::value, detail::ValueBox(std::make_shared<T>(std::move(value)))} {}
  template <class U>
    requires(!std::is_same_v<std::remove_cvref_t<U>, Field> && !std::is_same_v<std::remove_cvref_t<U>, T> &&
             !std::is_same_v<std::remove_cvref_t<U>, std::nullptr_t> && detail::kFieldConversion<T, U>)
  Field(U&& value) : field_{FieldState::value, detail::ValueBox(std::make_shared<T>(std::forward<U>(value)))} {}
  // A lossy conversion to a number or a flag (3.7 to an Int, a pointer to a Boolean) does not compile.
  template <class U>
    requires(std::is_arithmetic_v<T> && !std::is_same_v<std::remove_cvref_t<U>, T> &&
             !std::is_same_v<std::remove_cvref_t<U>, Field> && !std::is_same_v<std::remove_cvref_t<U>, std::nullptr_t> &&
             !detail::kFieldConversion<T, U>)
  Field(U&&) = delete;

  static Field notGiven() noexcept { return Field(); }
  static Field null() noexcept { return Field(nullptr); }

  FieldState state() const noexcept { return field_.state; }
  bool isNotGiven() const noexcept { return field_.state == FieldState::notGiven; }
  bool isNull() const noexcept { return field_.state == FieldState::null; }
  bool hasValue() const noexcept { return field_.state == FieldState::value; }
  explicit operator bool() const noexcept { return hasValue(); }

  const T& value() const {
    if (!hasValue()) throw std::bad_optional_access();
    return *static_cast<const T*>(field_.box.get());
  }
  // Writable access; copies the value first when the box is shared with another field or map.
  T& value() {
    if (!hasValue()) throw std::bad_optional_access();
    if (field_.box.isShared()) field_.box = detail::ValueBox(std::make_shared<T>(std::as_const(*this).value()));
    return *static_cast<T*>(field_.box.get());
  }
  const T& operator*() const { return value(); }
  T& operator*() { return value(); }
  const T* operator->() const { return &value(); }
  T* operator->() { return &value(); }

  // The runtime's side: the field with its type erased (its box holds a T, or nothing).
  detail::FieldBox& erased() noexcept { return field_; }

 private:
  detail::FieldBox field_;
};

// Equal fields: the same state and, with a value, equal values. A free template (not a constrained
// hidden friend) so that the constraint is looked at only where fields are compared: clang before
// 16 checks a friend's constraint when the class is instantiated, where T may still be incomplete.
template <class T>
  requires requires(const T& x) { x == x; }
bool operator==(const Field<T>& a, const Field<T>& b) {
  if (a.state() != b.state()) return false;
  return !a.hasValue() || &a.value() == &b.value() || a.value() == b.value();
}

// The type of a required member of an input type's Args aggregate (and of a required argument of
// its one-argument-per-field constructor): it has no default, so a designated initialiser that
// leaves it out does not compile, and it is never null, so nullptr does not compile either.
template <class T>
class Required {
 public:
  Required(T value) : box_(std::make_shared<T>(std::move(value))) {}
  template <class U>
    requires(!std::is_same_v<std::remove_cvref_t<U>, Required> && !std::is_same_v<std::remove_cvref_t<U>, T> &&
             !std::is_same_v<std::remove_cvref_t<U>, std::nullptr_t> && detail::kFieldConversion<T, U>)
  Required(U&& value) : box_(std::make_shared<T>(std::forward<U>(value))) {}
  Required(std::nullptr_t) = delete;
  template <class U>
    requires(std::is_arithmetic_v<T> && !std::is_same_v<std::remove_cvref_t<U>, T> &&
             !std::is_same_v<std::remove_cvref_t<U>, Required> && !detail::kFieldConversion<T, U>)
  Required(U&&) = delete;

  const T& get() const noexcept { return *static_cast<const T*>(box_.get()); }
  // The value, moved out when no copy of this Required shares it.
  T take() && {
    if (!box_.isShared()) return std::move(*static_cast<T*>(box_.get()));
    return get();
  }
  // The runtime's side: the value's box (a T), without needing T complete.
  detail::ValueBox& erased() noexcept { return box_; }

 private:
  // Boxed like Field, so that Args aggregates can hold input types that are only declared.
  detail::ValueBox box_;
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
