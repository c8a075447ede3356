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

// The field ends of one chunk's masks at `out`, sixteen bytes at a time:
// their offsets, a line feed's marked, compressed to the ends' lanes and
// stored whole (the lanes past them are never read); gives how many.
[[STRCALC_AVX512_FIELDS, gnu::always_inline]] inline std::size_t appendEnds16(
    std::uint64_t fields, std::uint64_t lines, std::uint32_t base, std::uint32_t* out) noexcept {
  const __m512i iota = _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  const __m512i lineEnd = _mm512_set1_epi32(static_cast<int>(kLineEnd));
  std::size_t count = 0;
  for (int part = 0; part < 4; ++part) {
    const auto ends = static_cast<__mmask16>(fields >> (16 * part));
    const auto feeds = static_cast<__mmask16>(lines >> (16 * part));
    // The base is a multiple of 64: a lane's offset is it or'd with the lane.
    __m512i offsets = _mm512_or_si512(iota, _mm512_set1_epi32(static_cast<int>(base) + 16 * part));
    offsets = _mm512_mask_or_epi32(offsets, feeds, offsets, lineEnd);
    _mm512_storeu_si512(out + count, _mm512_maskz_compress_epi32(ends, offsets));
    count += static_cast<std::size_t>(_mm_popcnt_u32(ends));
  }
  return count;
}

// The structure of whole chunks: four compares a chunk, classified by
// classifyChunk, the ends compressed out of the masks.
[[STRCALC_AVX512_FIELDS]] FieldEnds structure(const char* p, std::size_t chunks, char delimiter,
                                              std::uint32_t* ends) noexcept {
  const __m512i delimiters = _mm512_set1_epi8(delimiter);
  const __m512i lineFeeds = _mm512_set1_epi8('\n');
  const __m512i carriageReturns = _mm512_set1_epi8('\r');
  const __m512i quotes = _mm512_set1_epi8('"');
  QuoteCarry carry;
  std::size_t count = 0;
  for (std::size_t k = 0; k < chunks; ++k) {
    const __m512i bytes = _mm512_loadu_si512(p + 64 * k);
    const RawMasks raw{
        _mm512_cmpeq_epi8_mask(bytes, delimiters), _mm512_cmpeq_epi8_mask(bytes, lineFeeds),
        _mm512_cmpeq_epi8_mask(bytes, carriageReturns), _mm512_cmpeq_epi8_mask(bytes, quotes)};
    ChunkStructure chunk{};
    const std::uint64_t irregular = classifyChunk(raw, carry, chunk);
    count += appendEnds16(chunk.fields & bitsBefore(irregular), chunk.lines,
                          static_cast<std::uint32_t>(64 * k), ends + count);
    if (irregular != 0) {
      return {64 * k + static_cast<std::size_t>(__builtin_ctzll(irregular)), count};
    }
  }
  return {carry.closedAtEnd != 0 ? 64 * chunks - 1 : 64 * chunks, count};
}

[[STRCALC_AVX512_FIELDS]] std::size_t bodyStart(const char* p, std::size_t n, bool& parity,
                                                bool& content) noexcept {
  const __m512i lineFeeds = _mm512_set1_epi8('\n');
  const __m512i carriageReturns = _mm512_set1_epi8('\r');
  const __m512i quotes = _mm512_set1_epi8('"');
  std::size_t at = 0;
  for (; n - at >= 64; at += 64) {
    const __m512i bytes = _mm512_loadu_si512(p + at);
    const std::uint64_t feeds = _mm512_cmpeq_epi8_mask(bytes, lineFeeds);
    const int found =
        bodyStartStep(_mm512_cmpeq_epi8_mask(bytes, quotes), feeds,
                      feeds | _mm512_cmpeq_epi8_mask(bytes, carriageReturns), parity, content);
    if (found < 64) {
      return at + static_cast<std::size_t>(found);
    }
  }
  return at;
}

}  // namespace

extern const FieldScan kAvx512FieldScan;
const FieldScan kAvx512FieldScan = {&unquotedStop, &lineStop, &structure, &bodyStart};

}  // namespace strcalc::detail

#endif
