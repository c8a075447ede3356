// The AVX-512 path of the field sums' scans (calculator/field_structure.hpp):
// 64 bytes compared at once with each byte that stops a run into a mask,
// the masks joined and the first mark taken. Only AVX-512 F and BW are
// used, a part of what the path requires.
#include "calculator/field_structure.hpp"

#if defined(__x86_64__)

#include <immintrin.h>

#define STRCALC_AVX512_FIELDS gnu::target("avx512f,avx512bw,bmi,bmi2,popcnt")

namespace strcalc::detail {
namespace {

template <int Count>
[[STRCALC_AVX512_FIELDS, gnu::always_inline]] inline std::uint64_t marksOf(
    __m512i bytes, const __m512i* stops) noexcept {
  std::uint64_t marks = 0;
  for (int k = 0; k < Count; ++k) {
    marks |= _mm512_cmpeq_epi8_mask(bytes, stops[k]);
  }
  return marks;
}

// The first byte of [p, end) equal to one of `stops`; the bytes at the end
// (fewer than 64) are read with a masked load, which touches none past it.
template <int Count>
[[STRCALC_AVX512_FIELDS, gnu::always_inline]] inline const char* firstMark(
    const char* p, const char* end, const __m512i* stops) noexcept {
  for (; end - p >= 64; p += 64) {
    const std::uint64_t mask = marksOf<Count>(_mm512_loadu_si512(p), stops);
    if (mask != 0) {
      return p + __builtin_ctzll(mask);
    }
  }
  if (p < end) {
    const auto left = static_cast<unsigned>(end - p);
    const __mmask64 valid = _bzhi_u64(~std::uint64_t{0}, left);
    const std::uint64_t mask = marksOf<Count>(_mm512_maskz_loadu_epi8(valid, p), stops) & valid;
    if (mask != 0) {
      return p + __builtin_ctzll(mask);
    }
  }
  return end;
}

[[STRCALC_AVX512_FIELDS]] const char* unquotedStop(const char* p, const char* end,
                                                   char delimiter) noexcept {
  const __m512i stops[4] = {_mm512_set1_epi8(delimiter), _mm512_set1_epi8('\n'),
                            _mm512_set1_epi8('\r'), _mm512_set1_epi8('"')};
  return firstMark<4>(p, end, stops);
}

[[STRCALC_AVX512_FIELDS]] const char* lineStop(const char* p, const char* end) noexcept {
  const __m512i stops[3] = {_mm512_set1_epi8('\n'), _mm512_set1_epi8('\r'), _mm512_set1_epi8('"')};
  return firstMark<3>(p, end, stops);
}

// The structure of whole chunks: four compares a chunk, classified by
// classifyChunk.
[[STRCALC_AVX512_FIELDS]] std::size_t structure(const char* p, std::size_t chunks, char delimiter,
                                                ChunkStructure* out) noexcept {
  const __m512i delimiters = _mm512_set1_epi8(delimiter);
  const __m512i lineFeeds = _mm512_set1_epi8('\n');
  const __m512i carriageReturns = _mm512_set1_epi8('\r');
  const __m512i quotes = _mm512_set1_epi8('"');
  QuoteCarry carry;
  for (std::size_t k = 0; k < chunks; ++k) {
    const __m512i bytes = _mm512_loadu_si512(p + 64 * k);
    const RawMasks raw{
        _mm512_cmpeq_epi8_mask(bytes, delimiters), _mm512_cmpeq_epi8_mask(bytes, lineFeeds),
        _mm512_cmpeq_epi8_mask(bytes, carriageReturns), _mm512_cmpeq_epi8_mask(bytes, quotes)};
    const std::uint64_t irregular = classifyChunk(raw, carry, out[k]);
    if (irregular != 0) {
      return 64 * k + static_cast<std::size_t>(__builtin_ctzll(irregular));
    }
  }
  return carry.closedAtEnd != 0 ? 64 * chunks - 1 : 64 * chunks;
}

}  // namespace

extern const FieldScan kAvx512FieldScan;
const FieldScan kAvx512FieldScan = {&unquotedStop, &lineStop, &structure};

}  // namespace strcalc::detail

#endif
