// The pieces of a block one at a time, each converted sixteen digits at once
// with SSSE3 and SSE4.1 multiply-adds: for the SSE4.1 path, and for the
// AVX-512 path's blocks with longer pieces. Compiled only into those paths'
// functions (each function here names the instructions it needs).
#pragma once

#include <immintrin.h>

#include <cstdint>
#include <limits>

#include "calculator/block_kernel.hpp"

namespace strcalc::detail::block {

// Bytes 0xFF then zeros: 16 bytes from `kLead + d` mark the first 16 - d.
alignas(64) inline constexpr unsigned char kLead[32] = {
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

// The value of the `d` (0 to 16) digits before `end` (the 16 bytes before it
// are read; those before the digits count as 0).
[[gnu::target("sse4.1,ssse3"), gnu::always_inline]] inline std::uint64_t sixteenDigitsValue(
    const char* end, int d) noexcept {
  const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(end - 16));
  const __m128i lead = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kLead + d));
  const __m128i digits = _mm_andnot_si128(lead, _mm_sub_epi8(bytes, _mm_set1_epi8('0')));
  // Pairs of digits (times 10 and 1), then fours (100 and 1), then eights
  // (10^4 and 1): the first eight in the low word, the last eight above.
  const __m128i pairs = _mm_maddubs_epi16(digits, _mm_set1_epi16(0x010A));
  const __m128i fours = _mm_madd_epi16(pairs, _mm_set1_epi32(0x00010064));
  const __m128i eights = _mm_madd_epi16(_mm_packus_epi32(fours, fours), _mm_set1_epi32(0x00012710));
  const auto both = static_cast<std::uint64_t>(_mm_cvtsi128_si64(eights));
  return (both & 0xFFFFFFFFU) * 100000000U + (both >> 32);
}

// The values of the pieces that end in the block at `base`, whose classes
// are well formed, from the one at `start`, into `values`: their number, or
// -1 when a piece is longer than the shapes above or out of range.
[[gnu::target("sse4.1,ssse3,popcnt"), gnu::always_inline]] inline int pieceValues(
    const char* base, const Classes& c, const char* start, std::int64_t* values) noexcept {
  constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  std::uint64_t separators = c.separators;
  int count = 0;
  if (separators != 0 && start < base) {
    const char* end = base + __builtin_ctzll(separators);
    if (!cutPieceValue(start, end, values[0])) {
      return -1;
    }
    count = 1;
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
    if (digits <= 16) [[likely]] {
      magnitude = sixteenDigitsValue(end, digits);
    } else if (digits > 20 ||
               !longMagnitude(sixteenDigitsValue(end, 16), swar::load8(end - 24), digits - 16,
                              kMax + minus, magnitude)) {
      return -1;
    }
    // Negated as two's complement when minus, so that 2^63 becomes the minimum.
    values[count++] = static_cast<std::int64_t>((magnitude ^ (0 - minus)) + minus);
    start = end + 1;
  }
  return count;
}

}  // namespace strcalc::detail::block
