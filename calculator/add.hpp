// The string calculator: the module `add`.
#pragma once

#include <cstdint>
#include <string_view>

// The sum of the integers in `text`, which are separated by commas or line
// feeds; an empty piece counts as 0. Raises ValueError "invalid integer: " and
// the piece when a piece is not an integer text, and OverflowError "over- or
// underflow" when a piece, a sum or any partial sum of a left-to-right fold
// leaves the signed 64-bit range. The first failing step decides the error.
std::int64_t Add(std::string_view text);
