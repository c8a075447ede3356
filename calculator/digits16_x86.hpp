// The pieces of a block one at a time, each converted twenty digits at once
// with SSSE3 and SSE4.1 multiply-adds: for the SSE4.1 path, and for the
// AVX-512 path's blocks with longer pieces. Compiled only into those paths'
// functions (each function here names the instructions it needs).
#pragma once

#include <immintrin.h>

#include <cstdint>
#include <limits>

#include "calculator/block_kernel.hpp"

namespace strcalc::detail::block {

// Bytes 0xFF then zeros: 32 bytes from `kLead + d` mark the first 32 - d.
alignas(64) inline constexpr unsigned char kLead[64] = {
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

// The digits of the 16 bytes at `p`, those that `lead` marks as 0, as four
// values of four digits each.
[[gnu::target("sse4.1,ssse3"), gnu::always_inline]] inline __m128i fourDigitValues(
    const char* p, const unsigned char* lead) noexcept {
  const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i marks = _mm_loadu_si128(reinterpret_cast<const __m128i*>(lead));
  const __m128i digits = _mm_andnot_si128(marks, _mm_subs_epu8(bytes, _mm_set1_epi8('0')));
  const __m128i pairs = _mm_maddubs_epi16(digits, _mm_set1_epi16(0x010A));
  return _mm_madd_epi16(pairs, _mm_set1_epi32(0x00010064));
}

// The value of the `d` (0 to 20) digits before `end`, when it is at most
// `limit`; false otherwise. The 32 bytes before `end` are read; those before
// the digits count as 0. Both halves go through the same multiply-adds:
// pairs of digits (times 10 and 1), fours (100 and 1), eights (10^4 and 1),
// which leaves the first four digits of twenty in the second lane and the
// last sixteen as two eights in the third and fourth; no branch depends on
// the number of digits.
[[gnu::target("sse4.1,ssse3"), gnu::always_inline]] inline bool twentyDigitsValue(
    const char* end, int d, std::uint64_t limit, std::uint64_t& magnitude) noexcept {
  const __m128i high = fourDigitValues(end - 32, kLead + d);
  const __m128i low = fourDigitValues(end - 16, kLead + d + 16);
  const __m128i eights = _mm_madd_epi16(_mm_packus_epi32(high, low), _mm_set1_epi32(0x00012710));
  const auto top = static_cast<std::uint64_t>(static_cast<unsigned>(_mm_extract_epi32(eights, 1)));
  const auto last = static_cast<std::uint64_t>(_mm_extract_epi64(eights, 1));
  // Above 922, the magnitude is at least 9.23 * 10^18, out of any range.
  if (top > 922) [[unlikely]] {
    return false;
  }
  magnitude = top * 10000000000000000ULL + (last & 0xFFFFFFFFU) * 100000000U + (last >> 32);
  return magnitude <= limit;
}

// The value of the `d` (0 to 16) digits before `end`: the low half of the
// above.
[[gnu::target("sse4.1,ssse3"), gnu::always_inline]] inline std::uint64_t sixteenDigitsValue(
    const char* end, int d) noexcept {
  const __m128i fours = fourDigitValues(end - 16, kLead + d + 16);
  const __m128i eights = _mm_madd_epi16(_mm_packus_epi32(fours, fours), _mm_set1_epi32(0x00012710));
  const auto both = static_cast<std::uint64_t>(_mm_cvtsi128_si64(eights));
  return (both & 0xFFFFFFFFU) * 100000000U + (both >> 32);
}

// The value of the piece [start, end) that the block at `base` cuts
// (`start` before it), whose bytes before the block are classed in `before`
// (the last block's classes) and those in it in the block's, well formed:
// false when it is not of the shapes above.
[[gnu::target("sse4.1,ssse3"), gnu::always_inline]] inline bool cutValue(
    const char* base, const Classes& before, const char* start, const char* end,
    std::int64_t& value) noexcept {
  constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  const auto back = static_cast<unsigned>(base - start);
  if (back > 21) {
    return false;
  }
  const unsigned from = 64 - back;
  const std::uint64_t sign = before.signs >> from & 1;
  const std::uint64_t minus = before.minus >> from & 1;
  // Digits only, but for a sign at its start.
  if (((~before.digits & ~std::uint64_t{0} << from) ^ sign << from) != 0) {
    return false;
  }
  const auto digits = static_cast<int>(back - sign + static_cast<unsigned>(end - base));
  std::uint64_t magnitude;
  if (digits == 0 || digits > 20 || !twentyDigitsValue(end, digits, kMax + minus, magnitude)) {
    return false;
  }
  value = static_cast<std::int64_t>((magnitude ^ (0 - minus)) + minus);
  return true;
}

// Puts the values of the pieces that end in the block at `base`, whose
// classes are well formed, from the one at `start` (see cutValue for
// `before`), into `values`: false when a piece is longer than the shapes
// above or out of range, or a step out of the fold's range. With
// `kShort`, every piece after the cut one has at most 16 bytes.
template <bool kShort, class Fold>
[[gnu::target("sse4.1,ssse3,popcnt"), gnu::always_inline]] inline bool pieceValues(
    const char* base, const Classes& before, const Classes& c, const char* start,
    BlockValues<Fold>& values) noexcept {
  constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  std::uint64_t separators = c.separators;
  if (separators != 0 && start < base) {
    const char* end = base + __builtin_ctzll(separators);
    std::int64_t value;
    if (!cutValue(base, before, start, end, value) || !values.put(value)) {
      return false;
    }
    start = end + 1;
    separators &= separators - 1;
  }
  for (; separators != 0; separators &= separators - 1) {
    const auto at = static_cast<unsigned>(__builtin_ctzll(separators));
    const auto from = static_cast<unsigned>(start - base);
    const char* end = base + at;
    const std::uint64_t sign = c.signs >> from & 1;
    const std::uint64_t minus = c.minus >> from & 1;
    const auto digits = static_cast<int>(at - from - sign);
    std::uint64_t magnitude;
    if constexpr (kShort) {
      magnitude = sixteenDigitsValue(end, digits);
    } else if (digits > 20 || !twentyDigitsValue(end, digits, kMax + minus, magnitude))
        [[unlikely]] {
      return false;
    }
    // Negated as two's complement when minus, so that 2^63 becomes the minimum.
    if (!values.put(static_cast<std::int64_t>((magnitude ^ (0 - minus)) + minus))) {
      return false;
    }
    start = end + 1;
  }
  return true;
}

// The same, choosing by the pieces' lengths: the conversion of up to 16
// digits only for blocks of pieces of up to 8 bytes, a test whose outcome
// repeats from block to block on most texts (one of up to 16 bytes would
// change from block to block on mixed lengths, and cost more in mispredicted
// branches than it saves).
template <class Fold>
[[gnu::target("sse4.1,ssse3,popcnt"), gnu::always_inline]] inline bool pieceValues(
    const char* base, const Classes& before, const Classes& c, const char* start,
    BlockValues<Fold>& values) noexcept {
  if (c.separators == 0) {
    return true;
  }
  const unsigned from =
      start == base ? 0 : static_cast<unsigned>(__builtin_ctzll(c.separators)) + 1;
  return anyPieceLonger<8>(c.separators, from) ? pieceValues<false>(base, before, c, start, values)
                                               : pieceValues<true>(base, before, c, start, values);
}

}  // namespace strcalc::detail::block
