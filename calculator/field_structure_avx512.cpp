// The AVX-512 path of the field sums' scans (calculator/field_structure.hpp):
// 64 bytes compared at once with each byte that stops a run into a mask,
// the masks joined and the first mark taken. AVX-512 F, BW and VL are
// used, and VBMI2's compress of 16-bit lanes, a part of what the path
// requires.
#include "calculator/field_structure.hpp"

#if defined(__x86_64__)

#include <immintrin.h>

// GCC 12's intrinsics start their results from a self-initialised
// "undefined" vector, which its uninitialised-use check flags wherever
// they are inlined.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#define STRCALC_AVX512_FIELDS \
  gnu::target("avx512f,avx512bw,avx512vl,avx512vbmi2,bmi,bmi2,popcnt,pclmul")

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

// prefixParity by one carry-less product with all ones: bit k of it is the
// exclusive or of bits 0..k.
[[STRCALC_AVX512_FIELDS, gnu::always_inline]] inline std::uint64_t prefixParityByProduct(
    std::uint64_t bits) noexcept {
  const __m128i product =
      _mm_clmulepi64_si128(_mm_cvtsi64_si128(static_cast<long long>(bits)), _mm_set1_epi8(-1), 0);
  return static_cast<std::uint64_t>(_mm_cvtsi128_si64(product));
}

// The numbers of 32 16-bit lanes.
alignas(64) constexpr FieldEnd kLanes[32] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10,
                                             11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21,
                                             22, 23, 24, 25, 26, 27, 28, 29, 30, 31};

// The field ends of one chunk's mask at `out`, 32 bytes at a time: their
// offsets compressed to the ends' lanes and stored whole (the lanes past
// them are never read); gives how many.
[[STRCALC_AVX512_FIELDS, gnu::always_inline]] inline std::size_t appendEnds32(
    std::uint64_t fields, FieldEnd base, FieldEnd* out) noexcept {
  const __m512i lanes = _mm512_load_si512(kLanes);
  const auto low = static_cast<__mmask32>(fields);
  const auto high = static_cast<__mmask32>(fields >> 32);
  const __m512i lowOffsets = _mm512_add_epi16(lanes, _mm512_set1_epi16(static_cast<short>(base)));
  const __m512i highOffsets = _mm512_add_epi16(lowOffsets, _mm512_set1_epi16(32));
  _mm512_storeu_si512(out, _mm512_maskz_compress_epi16(low, lowOffsets));
  const auto lowCount = static_cast<std::size_t>(_mm_popcnt_u32(low));
  _mm512_storeu_si512(out + lowCount, _mm512_maskz_compress_epi16(high, highOffsets));
  return lowCount + static_cast<std::size_t>(_mm_popcnt_u32(high));
}

// The places among the ends of one chunk's line feeds at `out`: the mask
// of the ends that are line feeds, drawn out of the fields' mask, selects
// their places 32 at a time, compressed and stored whole (the lanes past
// them are never read); gives how many.
[[STRCALC_AVX512_FIELDS, gnu::always_inline]] inline std::size_t appendLinesDrawn(
    std::uint64_t fields, std::uint64_t lines, FieldEnd before, FieldEnd* out) noexcept {
  const std::uint64_t places = _pext_u64(lines, fields);
  const __m512i at =
      _mm512_add_epi16(_mm512_load_si512(kLanes), _mm512_set1_epi16(static_cast<short>(before)));
  const auto low = static_cast<__mmask32>(places);
  _mm512_storeu_si512(out, _mm512_maskz_compress_epi16(low, at));
  auto count = static_cast<std::size_t>(_mm_popcnt_u32(low));
  if ((places >> 32) != 0) {
    // A chunk of more than 32 fields.
    const auto high = static_cast<__mmask32>(places >> 32);
    _mm512_storeu_si512(out + count, _mm512_maskz_compress_epi16(
                                         high, _mm512_add_epi16(at, _mm512_set1_epi16(32))));
    count += static_cast<std::size_t>(_mm_popcnt_u32(high));
  }
  return count;
}

// The structure of whole chunks: four compares a chunk, classified by
// classifyChunk, the ends compressed out of the masks.
template <bool kQuotedLines>
[[STRCALC_AVX512_FIELDS]] FieldEnds structureOf(const char* p, std::size_t chunks, char delimiter,
                                                FieldEnd* ends, FieldEnd* lines) noexcept {
  const __m512i delimiters = _mm512_set1_epi8(delimiter);
  const __m512i lineFeeds = _mm512_set1_epi8('\n');
  const __m512i carriageReturns = _mm512_set1_epi8('\r');
  const __m512i quotes = _mm512_set1_epi8('"');
  QuoteCarry carry;
  FieldEnds found{0, 0, 0, 0};
  for (std::size_t k = 0; k < chunks; ++k) {
    const __m512i bytes = _mm512_loadu_si512(p + 64 * k);
    const RawMasks raw{
        _mm512_cmpeq_epi8_mask(bytes, delimiters), _mm512_cmpeq_epi8_mask(bytes, lineFeeds),
        _mm512_cmpeq_epi8_mask(bytes, carriageReturns), _mm512_cmpeq_epi8_mask(bytes, quotes)};
    ChunkStructure chunk{};
    const std::uint64_t irregular =
        classifyChunk<kQuotedLines>(raw, prefixParityByProduct(raw.quotes), carry, chunk);
    const std::uint64_t before = bitsBefore(irregular);
    const std::uint64_t kept = chunk.fields & before;
    if constexpr (kQuotedLines) {
      found.quotedLines += static_cast<std::size_t>(_mm_popcnt_u64(chunk.quotedLines & before));
    }
    found.lines += appendLinesDrawn(kept, chunk.lines & kept, static_cast<FieldEnd>(found.count),
                                    lines + found.lines);
    found.count += appendEnds32(kept, static_cast<FieldEnd>(64 * k), ends + found.count);
    if (irregular != 0) {
      found.limit = 64 * k + static_cast<std::size_t>(__builtin_ctzll(irregular));
      return found;
    }
  }
  found.limit = endLimit(carry, chunks);
  return found;
}

[[STRCALC_AVX512_FIELDS]] FieldEnds structure(const char* p, std::size_t chunks, char delimiter,
                                              FieldEnd* ends, FieldEnd* lines,
                                              bool quotedLines) noexcept {
  return quotedLines ? structureOf<true>(p, chunks, delimiter, ends, lines)
                     : structureOf<false>(p, chunks, delimiter, ends, lines);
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

// The values of 9 to 16 bytes among the first `n` (a multiple of 4) that
// shortValues left, four at once, one in each 128-bit lane: its sixteen
// bytes, the digits compressed out (past the point and the bytes after the
// value) and expanded back to the top of their lane, zeros below them, then
// joined in pairs, fours, eights and sixteens. Gives whether any of the
// first `n` is still left.
[[STRCALC_AVX512_FIELDS]] bool longerValues(const std::uint64_t* words,
                                            const std::uint64_t* moreWords,
                                            const std::uint32_t* begins, const std::uint32_t* stops,
                                            const std::uint8_t* signs, std::size_t n, char point,
                                            std::int64_t* units, std::uint8_t* scales) noexcept {
  alignas(64) static constexpr std::uint8_t kLaneBytes[64] = {
      0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 0,  1,  2,  3, 4,  5,
      6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 0,  1,  2,  3,  4,  5,  6,  7,  8,  9, 10, 11,
      12, 13, 14, 15, 0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15};
  const __m512i laneBytes = _mm512_load_si512(kLaneBytes);
  const __m512i points = _mm512_set1_epi8(point);
  const __m512i zeroDigits = _mm512_set1_epi8('0');
  // In lane k, byte 4k of the lengths everywhere.
  const __m512i lengthOfLane = _mm512_set_epi32(
      0x0c0c0c0c, 0x0c0c0c0c, 0x0c0c0c0c, 0x0c0c0c0c, 0x08080808, 0x08080808, 0x08080808,
      0x08080808, 0x04040404, 0x04040404, 0x04040404, 0x04040404, 0, 0, 0, 0);
  const __m512i pairedWords = _mm512_setr_epi64(0, 8, 1, 9, 2, 10, 3, 11);
  bool left = false;
  for (std::size_t i = 0; i < n; i += 4) {
    unsigned lanes = 0;  // the values of this group to read here
    for (unsigned k = 0; k < 4; ++k) {
      const std::uint32_t length = stops[i + k] - begins[i + k];
      if (scales[i + k] == kNotShort && length > 8 && length <= 16) {
        lanes |= 1U << k;
      } else if (scales[i + k] == kNotShort) {
        left = true;
      }
    }
    if (lanes == 0) {
      continue;
    }
    const __m128i lengths =
        _mm_sub_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(stops + i)),
                      _mm_loadu_si128(reinterpret_cast<const __m128i*>(begins + i)));
    const __m512i lengthBytes = _mm512_shuffle_epi8(_mm512_broadcast_i32x4(lengths), lengthOfLane);
    // Each value's two words side by side.
    const __m256i first = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(words + i));
    const __m256i more = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(moreWords + i));
    const __m512i bytes = _mm512_permutex2var_epi64(_mm512_castsi256_si512(first), pairedWords,
                                                    _mm512_castsi256_si512(more));
    const __mmask64 kept = _mm512_cmplt_epu8_mask(laneBytes, lengthBytes);
    const __mmask64 pointAt = _mm512_mask_cmpeq_epi8_mask(kept, bytes, points);
    const __mmask64 digitAt = kept & ~pointAt;
    const __m512i values = _mm512_sub_epi8(bytes, zeroDigits);
    const __mmask64 nonDigits = _mm512_mask_cmpgt_epu8_mask(digitAt, values, _mm512_set1_epi8(9));
    // The digits at the top of each lane.
    __mmask64 top = 0;
    unsigned counts[4] = {};
    for (unsigned k = 0; k < 4; ++k) {
      const auto digits = static_cast<std::uint16_t>(digitAt >> (16 * k));
      counts[k] = static_cast<unsigned>(_mm_popcnt_u32(digits));
      top |= static_cast<__mmask64>(static_cast<std::uint16_t>(0xffffU << (16 - counts[k])))
             << (16 * k);
    }
    const __m512i placed =
        _mm512_maskz_expand_epi8(top, _mm512_maskz_compress_epi8(digitAt, values));
    const __m512i pairs = _mm512_maddubs_epi16(placed, _mm512_set1_epi16(0x010a));
    const __m512i fours = _mm512_madd_epi16(pairs, _mm512_set1_epi32(0x00010064));
    const __m512i eights = _mm512_add_epi64(_mm512_mul_epu32(fours, _mm512_set1_epi64(10000)),
                                            _mm512_srli_epi64(fours, 32));
    // The lane's first eight digits times 10^8 and its last eight, in its
    // first word.
    const __m512i sixteens =
        _mm512_add_epi64(_mm512_mul_epu32(eights, _mm512_set1_epi64(100000000)),
                         _mm512_shuffle_epi32(eights, _MM_PERM_BADC));
    alignas(64) std::uint64_t lane[8];
    _mm512_store_si512(lane, sixteens);
    for (unsigned k = 0; k < 4; ++k) {
      if ((lanes & (1U << k)) == 0) {
        continue;
      }
      const auto pointBits = static_cast<std::uint16_t>(pointAt >> (16 * k));
      if (static_cast<std::uint16_t>(nonDigits >> (16 * k)) != 0 || counts[k] == 0 ||
          (pointBits & (pointBits - 1)) != 0) {
        left = true;
        continue;
      }
      const auto magnitude = static_cast<std::int64_t>(lane[std::size_t{2} * k]);
      units[i + k] = signs[i + k] == 1 ? -magnitude : magnitude;
      // The digits after the point: those kept above it.
      const std::uint32_t length = stops[i + k] - begins[i + k];
      scales[i + k] = static_cast<std::uint8_t>(
          pointBits == 0 ? 0 : length - 1 - static_cast<unsigned>(__builtin_ctz(pointBits)));
    }
  }
  return left;
}

// Eight values of the short form at once, one in each 64-bit lane: its
// eight bytes, those past it cleared, the point found and the
// bytes after it moved down over it, the digits placed at the lane's top
// with '0's below them, checked, and joined in pairs, fours and eights by
// multiply-adds. The rest are read one at a time.
[[STRCALC_AVX512_FIELDS]] bool shortValues(const std::uint64_t* words,
                                           const std::uint64_t* moreWords,
                                           const std::uint32_t* begins, const std::uint32_t* stops,
                                           const std::uint8_t* signs, std::size_t n, char point,
                                           std::int64_t* units, std::uint8_t* scales) noexcept {
  const __m512i zero = _mm512_setzero_si512();
  const __m512i one = _mm512_set1_epi64(1);
  const __m512i eight = _mm512_set1_epi64(8);
  const __m512i points = _mm512_set1_epi8(point);
  const __m512i zeroDigits = _mm512_set1_epi8('0');
  const __m512i byteOnes = _mm512_set1_epi8(1);
  std::size_t i = 0;
  __mmask8 others = 0;
  bool longer = false;  // a value of 9 to 16 bytes was left
  for (; i + 8 <= n; i += 8) {
    const __m256i begin32 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(begins + i));
    const __m256i stop32 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(stops + i));
    const __m512i length = _mm512_cvtepu32_epi64(_mm256_sub_epi32(stop32, begin32));
    const __m512i sign =
        _mm512_cvtepu8_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(signs + i)));
    const __m512i gathered = _mm512_loadu_si512(words + i);
    // Shift counts of 64 or more give 0: no byte kept of an empty value.
    const __m512i keep =
        _mm512_srlv_epi64(_mm512_set1_epi64(-1),
                          _mm512_sub_epi64(_mm512_set1_epi64(64), _mm512_slli_epi64(length, 3)));
    const __m512i bytes = _mm512_and_si512(gathered, keep);
    const __m512i pointBytes =
        _mm512_movm_epi8(_mm512_mask_cmpeq_epi8_mask(_mm512_movepi8_mask(keep), bytes, points));
    const __mmask8 hasPoint = _mm512_test_epi64_mask(pointBytes, pointBytes);
    // The bytes before the first point (all of them when there is none).
    const __m512i below =
        _mm512_sub_epi64(_mm512_and_si512(pointBytes, _mm512_sub_epi64(zero, pointBytes)), one);
    const __m512i pointBits = _mm512_and_si512(pointBytes, byteOnes);
    const __mmask8 severalPoints =
        _mm512_test_epi64_mask(pointBits, _mm512_sub_epi64(pointBits, one));
    const __m512i digits = _mm512_or_si512(_mm512_and_si512(bytes, below),
                                           _mm512_andnot_si512(below, _mm512_srli_epi64(bytes, 8)));
    const __m512i count = _mm512_mask_sub_epi64(length, hasPoint, length, one);
    const __m512i before = _mm512_sad_epu8(_mm512_and_si512(below, byteOnes), zero);
    const __m512i scale = _mm512_maskz_sub_epi64(hasPoint, _mm512_sub_epi64(length, one), before);
    __m512i placed =
        _mm512_sllv_epi64(digits, _mm512_slli_epi64(_mm512_sub_epi64(eight, count), 3));
    placed = _mm512_or_si512(placed, _mm512_srlv_epi64(zeroDigits, _mm512_slli_epi64(count, 3)));
    placed = _mm512_sub_epi8(placed, zeroDigits);
    const __m512i nonDigits = _mm512_movm_epi8(_mm512_cmpgt_epu8_mask(placed, _mm512_set1_epi8(9)));
    const __mmask8 empty =
        _mm512_cmpeq_epi64_mask(length, zero) & _mm512_cmpeq_epi64_mask(sign, zero);
    const __mmask8 bad =
        (_mm512_cmpgt_epu64_mask(length, eight) | _mm512_cmpeq_epi64_mask(count, zero) |
         severalPoints | _mm512_test_epi64_mask(nonDigits, nonDigits)) &
        static_cast<__mmask8>(~empty);
    const __m512i pairs = _mm512_maddubs_epi16(placed, _mm512_set1_epi16(0x010a));
    const __m512i fours = _mm512_madd_epi16(pairs, _mm512_set1_epi32(0x00010064));
    const __m512i value = _mm512_add_epi64(_mm512_mul_epu32(fours, _mm512_set1_epi64(10000)),
                                           _mm512_srli_epi64(fours, 32));
    const __mmask8 negative = _mm512_cmpeq_epi64_mask(sign, one);
    _mm512_storeu_si512(units + i, _mm512_mask_sub_epi64(value, negative, zero, value));
    __m512i scaleOut = _mm512_mask_blend_epi64(empty, scale, _mm512_set1_epi64(kNoValue));
    scaleOut = _mm512_mask_blend_epi64(bad, scaleOut, _mm512_set1_epi64(kNotShort));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(scales + i), _mm512_cvtepi64_epi8(scaleOut));
    others |= bad;
    longer = longer || (bad & _mm512_cmpgt_epu64_mask(length, eight) &
                        _mm512_cmple_epu64_mask(length, _mm512_set1_epi64(16))) != 0;
  }
  bool rest = portableShortValues(words + i, moreWords + i, begins + i, stops + i, signs + i, n - i,
                                  point, units + i, scales + i);
  if (longer) {
    rest = longerValues(words, moreWords, begins, stops, signs, i, point, units, scales) || rest;
  } else {
    rest = rest || others != 0;
  }
  return rest;
}

}  // namespace

extern const FieldScan kAvx512FieldScan;
const FieldScan kAvx512FieldScan = {&unquotedStop, &lineStop, &structure, &bodyStart, &shortValues};

}  // namespace strcalc::detail

#endif
