// The outcome of a sum as a value: the sum, or the error that Add would raise
// for the same text. Nothing here ends the process or throws.
#pragma once

#include <strcalc/error.hpp>

#include <cstdint>
#include <utility>

namespace strcalc {

class [[nodiscard]] AddResult {
 public:
  // A sum.
  AddResult(std::int64_t value) noexcept : value_(value) {}  // NOLINT(google-explicit-constructor)
  // An error; its name must not be empty.
  // NOLINTNEXTLINE(google-explicit-constructor)
  AddResult(Error error) noexcept : error_(std::move(error)) {}

  // True when the text summed; then value() holds the sum, else error() the error.
  [[nodiscard]] bool ok() const noexcept { return error_.name.empty(); }
  explicit operator bool() const noexcept { return ok(); }

  // The sum; 0 when !ok().
  [[nodiscard]] std::int64_t value() const noexcept { return value_; }
  // The error: kind and message and trace; empty when ok(). The kinds:
  // "ValueError" and "OverflowError" (Add's), "IOError" (a text could not be
  // read), "Cancelled" (a parallel sum stopped by its cancel flag) and
  // "UsageError" (block summaries combined out of order).
  [[nodiscard]] const Error& error() const noexcept { return error_; }
  [[nodiscard]] Error&& takeError() && noexcept { return std::move(error_); }

 private:
  std::int64_t value_ = 0;
  Error error_;
};

}  // namespace strcalc
