// Result<T, E>: either a value or an error, never both. Errors are values in
// Kestrun; nothing throws across a module boundary.
#pragma once

#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

namespace kestrun {

// A type that can only ever be an error (OsError, ErrorChain) says so with
// a member `using is_error_type = void;`, and a Result takes a bare value of
// it as its error. Any other error type, a string above all, is wrapped in
// fail(): a bare std::string would otherwise be an error where T is not a
// string and a value where it is.
template <typename E>
concept TaggedError = requires {
  typename E::is_error_type;
};

template <typename E>
struct Unexpected {
  E error;
};
template <typename E>
Unexpected<std::decay_t<E>> fail(E&& e) {
  return {std::forward<E>(e)};
}

template <typename T, typename E>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
  // A pointer, a string literal above all, never becomes a value: in a
  // Result<bool, std::string> `return "cannot compare";` would otherwise
  // compile into `true`, and in a Result<std::string, std::string>
  // `return {"no such job"};` into a success. Write the value's type out
  // (std::string("...")) for a value, fail() for an error.
  template <typename P>
  requires(!std::is_pointer_v<T>) Result(P*)
  = delete;
  template <typename F>
  Result(Unexpected<F> u) : v_(std::in_place_index<1>, std::move(u.error)) {}
  Result(E error) requires(TaggedError<E>) : v_(std::in_place_index<1>, std::move(error)) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

  E& error() & { return std::get<1>(v_); }
  const E& error() const& { return std::get<1>(v_); }
  E&& error() && { return std::get<1>(std::move(v_)); }

 private:
  std::variant<T, E> v_;
};

// Success carries nothing.
template <typename E>
class [[nodiscard]] Result<void, E> {
 public:
  Result() = default;
  template <typename F>
  Result(Unexpected<F> u) : e_(std::move(u.error)) {}
  Result(E error) requires(TaggedError<E>) : e_(std::move(error)) {}

  bool ok() const { return !e_.has_value(); }
  explicit operator bool() const { return ok(); }
  E& error() & { return *e_; }
  const E& error() const& { return *e_; }
  E&& error() && { return std::move(*e_); }

 private:
  std::optional<E> e_;
};

}  // namespace kestrun
