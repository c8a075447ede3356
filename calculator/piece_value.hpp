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

// The common pieces: an optional sign and one to nineteen digits. The byte
// at `p` and the 24 bytes before `end` may be read (an empty piece's `p` is
// its separator). The
// digits are read right-aligned into words, the missing leading ones as '0';
// up to sixteen always fit, so only longer ones are checked against the
// range. Returns false, with `value` untouched, for any other piece (and for
// one out of the range: the byte-wise conversion tells which error it is).
[[gnu::always_inline]] inline bool shortPieceValue(const char* p, const char* end,
                                                   std::int64_t& value) noexcept {
  using piece_detail::zeroDigitsFirst;
  // The sign is taken without branches, as signs come unpredictably: as
  // numbers, which the compiler would otherwise turn back into a branch.
  const auto minus = static_cast<std::uint64_t>(*p == '-');
  const auto plus = static_cast<std::uint64_t>(*p == '+');
  const std::size_t digits = static_cast<std::size_t>(end - p) - (minus | plus);
  std::uint64_t magnitude;
  if (digits - 1 < 8) {
    const std::uint64_t low = zeroDigitsFirst(swar::load8(end - 8), 8 - digits);
    if (swar::nonDigitBytes(low) != 0) {
      return false;
    }
    magnitude = swar::eightDigitsValue(low);
  } else if (digits - 1 < 16) {
    const std::uint64_t low = swar::load8(end - 8);
    const std::uint64_t high = zeroDigitsFirst(swar::load8(end - 16), 16 - digits);
    if ((swar::nonDigitBytes(low) | swar::nonDigitBytes(high)) != 0) {
      return false;
    }
    magnitude =
        std::uint64_t{swar::eightDigitsValue(high)} * 100000000U + swar::eightDigitsValue(low);
  } else if (digits - 1 < 19) {
    const std::uint64_t low = swar::load8(end - 8);
    const std::uint64_t middle = swar::load8(end - 16);
    const std::uint64_t high = zeroDigitsFirst(swar::load8(end - 24), 24 - digits);
    if ((swar::nonDigitBytes(low) | swar::nonDigitBytes(middle) | swar::nonDigitBytes(high)) != 0) {
      return false;
    }
    // Below 10^19, which an unsigned word holds.
    magnitude = (std::uint64_t{swar::eightDigitsValue(high)} * 100000000U +
                 swar::eightDigitsValue(middle)) *
                    100000000U +
                swar::eightDigitsValue(low);
    if (magnitude > std::uint64_t{std::numeric_limits<std::int64_t>::max()} + minus) {
      return false;
    }
  } else {
    return false;
  }
  // Negated as two's complement when minus (flip all bits, add one), in
  // unsigned arithmetic, so that the magnitude 2^63 becomes the minimum.
  value = static_cast<std::int64_t>((magnitude ^ (0 - minus)) + minus);
  return true;
}

}  // namespace strcalc
