// Strict conversion of integer texts.
//
// An integer text is an optional "+" or "-", a digit, then any mix of digits
// and underscores; underscores are ignored and leading zeros are allowed.
// Nothing else is accepted: no white space, no radix prefix. Digits accumulate
// in the negative range and the sign is applied last, so the minimum value
// converts; every step is checked and an out-of-range value raises
// OverflowError "over- or underflow" at the digit where it stops fitting.
#pragma once

#include <cstdint>
#include <string_view>

#include <strcalc/call_frames.hpp>

namespace strcalc {

// The whole text as one integer. Raises ValueError "invalid integer: " and the
// text's bytes when it is not a complete integer text, OverflowError when it is
// out of range. Registers "parseInt"; its line stays 0.
std::int64_t parseInt(std::string_view text);

// The same, called by a procedure whose frame `caller` is the chain head.
std::int64_t parseInt(std::string_view text, const FrameGuard& caller);

// The longest integer text at `start`. Returns the number of bytes consumed, 0
// when none was found; stores `value` only when the count is not 0. Raises
// OverflowError. Registers "parseInt".
std::int64_t parseInt(std::string_view text, std::int64_t& value, std::int64_t start);

// As the prefix parseInt, but `value` becomes 0 when the count is 0. Registers
// "parseBiggestInt".
std::int64_t parseBiggestInt(std::string_view text, std::int64_t& value, std::int64_t start);

// The conversion core: leaves `value` alone when the count is 0. Registers
// "rawParseInt".
std::int64_t rawParseInt(std::string_view text, std::int64_t& value, std::int64_t start);

}  // namespace strcalc
