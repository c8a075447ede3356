// The value of one whole piece of a text whose end is known (the bytes up to
// the next separator), with exactly the strict conversion's rules: an
// optional sign, a digit, then digits and underscores; the digits accumulate
// as a negative number, checked at every digit, and the sign is applied last.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>

#include "runtime/bytes16.hpp"
#include "runtime/swar.hpp"

namespace strcalc {

enum class PieceStatus : unsigned char { kValue, kInvalid, kOverflow };

// Any piece of `size` >= 1 bytes from `p`, a byte at a time, except that
// runs of underscores after a digit, and of zeros too while the value is 0,
// go eight bytes a step (a valid piece may hold millions of them).
inline PieceStatus pieceValue(const char* p, std::size_t size, std::int64_t& value) noexcept {
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  std::int64_t acc = 0;
  bool minus = false;
  bool digits = false;
  std::size_t i = 0;
  if (p[0] == '+' || p[0] == '-') {
    minus = p[0] == '-';
    i = 1;
  }
  while (i < size) {
    if (digits && size - i >= 8) {
      const std::uint64_t word = swar::load8(p + i);
      const std::uint64_t zeros = acc == 0 ? bytes16::plain::equalMarks(word, '0') : 0;
      if ((zeros | bytes16::plain::equalMarks(word, '_')) == swar::kHighBits) {
        i += 8;
        continue;
      }
    }
    const char byte = p[i++];
    if (byte >= '0' && byte <= '9') {
      if (__builtin_mul_overflow(acc, 10, &acc) || __builtin_sub_overflow(acc, byte - '0', &acc)) {
        return PieceStatus::kOverflow;
      }
      digits = true;
    } else if (byte != '_' || !digits) {
      // The conversion stops here and applies the sign before the text is
      // found incomplete, so a positive 2^63 overflows first.
      return digits && !minus && acc == kMin ? PieceStatus::kOverflow : PieceStatus::kInvalid;
    }
  }
  if (!digits) {
    return PieceStatus::kInvalid;
  }
  if (!minus && acc == kMin) {
    return PieceStatus::kOverflow;
  }
  value = minus ? acc : -acc;
  return PieceStatus::kValue;
}

namespace piece_detail {

// Masks of the first k bytes of a word, k = 0 to 8.
inline constexpr std::uint64_t kFirstBytes[9] = {
    0,
    0xFFULL,
    0xFFFFULL,
    0xFFFFFFULL,
    0xFFFFFFFFULL,
    0xFFFFFFFFFFULL,
    0xFFFFFFFFFFFFULL,
    0xFFFFFFFFFFFFFFULL,
    ~std::uint64_t{0},
};

// `word` with its first `count` bytes replaced by '0'.
inline std::uint64_t zeroDigitsFirst(std::uint64_t word, std::size_t count) noexcept {
  const std::uint64_t filled = kFirstBytes[count];
  return (word & ~filled) | (swar::kOnes * '0' & filled);
}

}  // namespace piece_detail

// The common piece: an optional sign and one to sixteen digits, which always
// fit, so no check is needed. The piece [p, end) is not empty, and the sixteen
// bytes before `end` may be read. The digits are read right-aligned into two
// words, the missing leading ones as '0', with no branch on their count.
// Returns false, with `value` untouched, for any other piece.
inline bool shortPieceValue(const char* p, const char* end, std::int64_t& value) noexcept {
  const bool minus = *p == '-';
  const bool sign = minus || *p == '+';
  const std::size_t digits = static_cast<std::size_t>(end - p) - (sign ? 1 : 0);
  if (digits - 1 >= 16) {
    return false;
  }
  const std::size_t fillLow = digits >= 8 ? 0 : 8 - digits;
  const std::size_t fillHigh = digits >= 8 ? 16 - digits : 8;
  const std::uint64_t low = piece_detail::zeroDigitsFirst(swar::load8(end - 8), fillLow);
  const std::uint64_t high = piece_detail::zeroDigitsFirst(swar::load8(end - 16), fillHigh);
  if ((swar::nonDigitBytes(low) | swar::nonDigitBytes(high)) != 0) {
    return false;
  }
  const auto magnitude = static_cast<std::int64_t>(
      std::uint64_t{swar::eightDigitsValue(high)} * 100000000U + swar::eightDigitsValue(low));
  value = minus ? -magnitude : magnitude;
  return true;
}

}  // namespace strcalc
