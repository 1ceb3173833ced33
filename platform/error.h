// SPDX-License-Identifier: MIT
// The one shape of a failure where the file layers meet their callers: an Error holds the
// system's code and the words a user reads; a Result holds a value or the Error that kept it
// from being made. docs/chapter-files.md says where each shape is used.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace velmora::platform {

struct Error {
  // What the system said (an errno value); 0 for a refusal the program decides itself.
  int code = 0;
  std::string text;  // for the user: what could not be done, and why
};

template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value) : state_(std::move(value)) {}
  Result(Error error) : state_(std::move(error)) {}

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }
  const T& value() const { return std::get<0>(state_); }
  T& value() { return std::get<0>(state_); }
  const Error& error() const { return std::get<1>(state_); }

 private:
  std::variant<T, Error> state_;
};

// Done, or the Error that kept it from being done.
template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Error error) : error_(std::move(error)) {}

  bool ok() const { return !error_.has_value(); }
  explicit operator bool() const { return ok(); }
  const Error& error() const { return *error_; }

 private:
  std::optional<Error> error_;
};

}  // namespace velmora::platform
