// Unsigned 128-bit magnitudes as two 64-bit words, for the exact decimals
// and the field sums: the same on every processor, 32-bit ones and MSVC
// included; where the compiler has a 128-bit integer, the multiplication
// takes it.
#pragma once

#include <cstdint>

namespace strcalc::detail {

#if defined(__SIZEOF_INT128__)
__extension__ using Native128 = unsigned __int128;
#endif

struct U128 {
  std::uint64_t high = 0;
  std::uint64_t low = 0;
};

constexpr bool operator==(U128 a, U128 b) noexcept { return a.high == b.high && a.low == b.low; }
constexpr bool operator!=(U128 a, U128 b) noexcept { return !(a == b); }
constexpr bool operator<(U128 a, U128 b) noexcept {
  return a.high != b.high ? a.high < b.high : a.low < b.low;
}
constexpr bool operator<=(U128 a, U128 b) noexcept { return !(b < a); }

// a + b; false when it does not fit.
constexpr bool addU128(U128 a, U128 b, U128& sum) noexcept {
  const std::uint64_t low = a.low + b.low;
  const std::uint64_t carry = low < a.low ? 1 : 0;
  const std::uint64_t high = a.high + b.high;
  if (high < a.high || high + carry < high) {
    return false;
  }
  sum = {high + carry, low};
  return true;
}

// a - b, for a >= b.
constexpr U128 subU128(U128 a, U128 b) noexcept {
  const std::uint64_t borrow = a.low < b.low ? 1 : 0;
  return {a.high - b.high - borrow, a.low - b.low};
}

// The full product of two words.
inline U128 mulWords(std::uint64_t a, std::uint64_t b) noexcept {
#if defined(__SIZEOF_INT128__)
  const Native128 product = static_cast<Native128>(a) * b;
  return {static_cast<std::uint64_t>(product >> 64), static_cast<std::uint64_t>(product)};
#else
  const std::uint64_t aLow = a & 0xffffffffU;
  const std::uint64_t aHigh = a >> 32;
  const std::uint64_t bLow = b & 0xffffffffU;
  const std::uint64_t bHigh = b >> 32;
  const std::uint64_t ll = aLow * bLow;
  const std::uint64_t lh = aLow * bHigh;
  const std::uint64_t hl = aHigh * bLow;
  const std::uint64_t hh = aHigh * bHigh;
  const std::uint64_t middle = (ll >> 32) + (lh & 0xffffffffU) + (hl & 0xffffffffU);
  return {hh + (lh >> 32) + (hl >> 32) + (middle >> 32), (middle << 32) | (ll & 0xffffffffU)};
#endif
}

// a * m; false when it does not fit.
inline bool mulU128(U128 a, std::uint64_t m, U128& product) noexcept {
  const U128 low = mulWords(a.low, m);
  const U128 high = mulWords(a.high, m);
  if (high.high != 0) {
    return false;
  }
  const std::uint64_t top = low.high + high.low;
  if (top < low.high) {
    return false;
  }
  product = {top, low.low};
  return true;
}

// 10^k for k in 0..19.
inline constexpr std::uint64_t kPow10[20] = {1U,
                                             10U,
                                             100U,
                                             1000U,
                                             10000U,
                                             100000U,
                                             1000000U,
                                             10000000U,
                                             100000000U,
                                             1000000000U,
                                             10000000000U,
                                             100000000000U,
                                             1000000000000U,
                                             10000000000000U,
                                             100000000000000U,
                                             1000000000000000U,
                                             10000000000000000U,
                                             100000000000000000U,
                                             1000000000000000000U,
                                             10000000000000000000U};

// a * 10^k (k >= 0); false when it does not fit.
inline bool mulPow10(U128 a, int k, U128& product) noexcept {
  while (k > 19) {
    if (!mulU128(a, kPow10[19], a)) {
      return false;
    }
    k -= 19;
  }
  return mulU128(a, kPow10[k], product);
}

// The largest magnitude of units: 10^38 - 1, 38 nines.
inline constexpr U128 kMaxUnits = {0x4b3b4ca85a86c47aU, 0x098a223fffffffffU};

// Divides `a` by a nonzero word, giving the remainder.
inline std::uint64_t divWord(U128& a, std::uint64_t d) noexcept {
#if defined(__SIZEOF_INT128__)
  const Native128 n = static_cast<Native128>(a.high) * 0x100000000U * 0x100000000U + a.low;
  a = {static_cast<std::uint64_t>((n / d) >> 64), static_cast<std::uint64_t>(n / d)};
  return static_cast<std::uint64_t>(n % d);
#else
  // Bit by bit: only for text output, never in a sum's loop.
  U128 quotient;
  std::uint64_t remainder = 0;
  for (int bit = 127; bit >= 0; --bit) {
    const std::uint64_t next = bit >= 64 ? (a.high >> (bit - 64)) & 1U : (a.low >> bit) & 1U;
    const bool over = (remainder >> 63) != 0;
    remainder = (remainder << 1) | next;
    if (over || remainder >= d) {
      remainder -= d;
      if (bit >= 64) {
        quotient.high |= std::uint64_t{1} << (bit - 64);
      } else {
        quotient.low |= std::uint64_t{1} << bit;
      }
    }
  }
  a = quotient;
  return remainder;
#endif
}

}  // namespace strcalc::detail
