// The completion values of every asynchronous step: Response<T> (a value or an error) and Status
// (success or an error).
#pragma once

#include <exception>
#include <functional>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

#include "mobrix/error.hpp"

namespace mobrix {

namespace detail {
// A success block may report failure by returning an Error (std::optional<Error>) or by throwing
// one; both reach the error block, once.
template <class F, class... Args>
std::optional<Error> invokeFallible(F&& f, Args&&... args) {
  try {
    using R = std::invoke_result_t<F, Args...>;
    if constexpr (std::is_void_v<R>) {
      std::invoke(std::forward<F>(f), std::forward<Args>(args)...);
      return std::nullopt;
    } else {
      return std::optional<Error>(std::invoke(std::forward<F>(f), std::forward<Args>(args)...));
    }
  } catch (const Error& e) {
    return e;
  }
}
}  // namespace detail

template <class T>
class Response {
 public:
  static Response object(T value) { return Response(std::in_place_index<0>, std::move(value)); }
  static Response error(Error e) { return Response(std::in_place_index<1>, std::move(e)); }

  bool isObject() const { return value_.index() == 0; }
  bool isError() const { return value_.index() == 1; }
  const T* value() const { return std::get_if<0>(&value_); }
  T* value() { return std::get_if<0>(&value_); }
  const Error* error() const { return std::get_if<1>(&value_); }

  // Runs successblock with the value, or errorBlock with the error; errorBlock also runs (once)
  // with the error the success block reported.
  template <class ErrorBlock, class SuccessBlock>
  void callBlocks(ErrorBlock&& errorBlock, SuccessBlock&& successblock) const {
    if (const T* v = value()) {
      if (auto failure = detail::invokeFallible(std::forward<SuccessBlock>(successblock), *v))
        std::invoke(std::forward<ErrorBlock>(errorBlock), *failure);
    } else {
      std::invoke(std::forward<ErrorBlock>(errorBlock), *error());
    }
  }

 private:
  template <std::size_t I, class V>
  Response(std::in_place_index_t<I> tag, V&& v) : value_(tag, std::forward<V>(v)) {}
  std::variant<T, Error> value_;
};

class Status {
 public:
  static Status success() { return Status(std::nullopt); }
  static Status error(Error e) { return Status(std::move(e)); }

  bool isSuccess() const { return !error_.has_value(); }
  bool isError() const { return error_.has_value(); }
  const Error* error() const { return error_ ? &*error_ : nullptr; }

  template <class ErrorBlock, class SuccessBlock>
  void callBlocks(ErrorBlock&& errorBlock, SuccessBlock&& successblock) const {
    if (!error_) {
      if (auto failure = detail::invokeFallible(std::forward<SuccessBlock>(successblock)))
        std::invoke(std::forward<ErrorBlock>(errorBlock), *failure);
    } else {
      std::invoke(std::forward<ErrorBlock>(errorBlock), *error_);
    }
  }

 private:
  explicit Status(std::optional<Error> e) : error_(std::move(e)) {}
  std::optional<Error> error_;
};

// Debug hook offered to hosts; deliberately does nothing.
template <class T>
void print_debug(const T&) {}

}  // namespace mobrix
