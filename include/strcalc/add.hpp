// The string calculator: the module `add`.
#pragma once

#include <strcalc/linkage.hpp>

#include <cstdint>
#include <string_view>

namespace strcalc {

// The sum of the integers in `text`, which are separated by commas or line
// feeds; an empty piece counts as 0. Raises ValueError "invalid integer: " and
// the piece when a piece is not an integer text, and OverflowError "over- or
// underflow" when a piece, a sum or any partial sum of a left-to-right fold
// leaves the signed 64-bit range. The first failing step decides the error.
// Safe to call from any number of threads at once: each has its own chain.
// An error ends the process with its report unless a ThrowErrors scope on the
// thread makes it throw; strcalc::tryAdd returns it as a value instead.
[[nodiscard]] STRCALC_API std::int64_t Add(std::string_view text);

}  // namespace strcalc
