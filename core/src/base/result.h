// Result<T, E>: a value or an error, shaped like std::expected.
//
// Our own because g++ 12 offers std::expected only in C++23 mode and clang 14, which the sanitizer,
// fuzzing and clang-tidy builds use, cannot build it. Errors are values throughout the program:
// nothing throws across a module boundary or a C callback.
#pragma once

#include <cassert>
#include <type_traits>
#include <utility>
#include <variant>

namespace korvo {

// Wraps an error so that Result<T, E> can be built from it even when T and E are the same type.
template <typename E>
class Unexpected {
 public:
  explicit Unexpected(E error) : error_(std::move(error)) {}
  E& error() & { return error_; }
  const E& error() const& { return error_; }
  E&& error() && { return std::move(error_); }

 private:
  E error_;
};

template <typename E>
Unexpected(E) -> Unexpected<E>;

template <typename E>
Unexpected<std::decay_t<E>> make_unexpected(E&& error) {
  return Unexpected<std::decay_t<E>>(std::forward<E>(error));
}

template <typename T, typename E>
class [[nodiscard]] Result {
 public:
  using value_type = T;
  using error_type = E;

  template <typename U = T,
            typename = std::enable_if_t<std::is_constructible_v<T, U&&> &&
                                        !std::is_same_v<std::decay_t<U>, Result> &&
                                        !std::is_same_v<std::decay_t<U>, Unexpected<E>>>>
  Result(U&& value) : storage_(std::in_place_index<0>, std::forward<U>(value)) {}  // NOLINT
  template <typename G>
  Result(Unexpected<G> error)  // NOLINT
      : storage_(std::in_place_index<1>, std::move(error).error()) {}

  bool has_value() const { return storage_.index() == 0; }
  explicit operator bool() const { return has_value(); }

  T& value() & { assert(has_value()); return std::get<0>(storage_); }
  const T& value() const& { assert(has_value()); return std::get<0>(storage_); }
  T&& value() && { assert(has_value()); return std::get<0>(std::move(storage_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  E& error() & { assert(!has_value()); return std::get<1>(storage_); }
  const E& error() const& { assert(!has_value()); return std::get<1>(storage_); }
  E&& error() && { assert(!has_value()); return std::get<1>(std::move(storage_)); }

 private:
  std::variant<T, E> storage_;
};

// A Result without a value: success, or one error.
template <typename E>
class [[nodiscard]] Result<void, E> {
 public:
  using value_type = void;
  using error_type = E;

  Result() = default;
  template <typename G>
  Result(Unexpected<G> error) : error_(std::move(error).error()), failed_(true) {}  // NOLINT

  bool has_value() const { return !failed_; }
  explicit operator bool() const { return has_value(); }
  void value() const { assert(has_value()); }

  E& error() & { assert(failed_); return error_; }
  const E& error() const& { assert(failed_); return error_; }
  E&& error() && { assert(failed_); return std::move(error_); }

 private:
  E error_{};
  bool failed_ = false;
};

}  // namespace korvo

#define KORVO_CONCAT_INNER(a, b) a##b
#define KORVO_CONCAT(a, b) KORVO_CONCAT_INNER(a, b)

// Returns the error of `expr` (a Result) from the enclosing function when it holds one.
#define KORVO_RETURN_IF_ERROR(expr)                                   \
  do {                                                                \
    auto&& korvo_result_ = (expr);                                    \
    if (!korvo_result_) {                                             \
      return ::korvo::make_unexpected(std::move(korvo_result_).error()); \
    }                                                                 \
  } while (false)

// Declares `lhs` from the value of `expr` (a Result), or returns its error.
#define KORVO_ASSIGN_OR_RETURN(lhs, expr) \
  KORVO_ASSIGN_OR_RETURN_IMPL(KORVO_CONCAT(korvo_result_, __LINE__), lhs, expr)
#define KORVO_ASSIGN_OR_RETURN_IMPL(tmp, lhs, expr)          \
  auto tmp = (expr);                                         \
  if (!tmp) {                                                \
    return ::korvo::make_unexpected(std::move(tmp).error()); \
  }                                                          \
  lhs = std::move(tmp).value()
