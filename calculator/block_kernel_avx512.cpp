// The AVX-512 path (F, BW, VL, VBMI, VBMI2). Per block: the byte classes as
// 64-bit masks, one compare each, and the grammar on them
// (calculator/block_kernel.hpp). When every piece that ends in the block has
// at most 8 bytes (so a value below 10^8), the pieces are converted eight at
// a time: the separators' positions come from a compress of the byte
// indices, each piece is gathered right-aligned into a 64-bit lane by a byte
// permute (the bytes before its digits as 0), and its digits are combined by
// multiply-adds. Such a block's values sum to less than 64 * 10^8 in
// magnitude, so while the running sum stays 2^34 away from the range's ends
// no step is checked; a block fold of the parallel sum (from 0, keeping its
// lowest and highest partial sums) takes their partial sums as prefix sums
// of the lanes, and keeps its lowest and highest in lanes too, until a value
// goes into the fold one at a time (it may close the fold's segment) or the
// run of blocks ends. A block with a longer piece takes its pieces one at a
// time, twenty digits at once (calculator/digits16_x86.hpp). The piece that
// the block's start cuts is converted so too, its bytes before the block
// checked on the last block's classes.
// Falls back on a block with any other byte (an underscore too), a misplaced
// sign, a sign as the block's last byte, a piece of more than 20 digits or
// out of range, or a step out of the fold's range.
#include "calculator/block_kernel.hpp"

#if defined(__x86_64__)

#include <immintrin.h>

#include <algorithm>
#include <limits>
#include <type_traits>

#include "calculator/digits16_x86.hpp"

#define STRCALC_AVX512 \
  gnu::target("avx512f,avx512bw,avx512vl,avx512vbmi,avx512vbmi2,bmi,bmi2,popcnt,lzcnt")

namespace strcalc::detail {
namespace {

// Plain permutes, shifts and multiplies, as their zero-masking forms with
// every lane kept: g++ 12's plain forms start from an undefined register,
// which its warnings take for an uninitialised variable. Sums too, whose
// plain forms clang-tidy would have written with a portable vector type.
constexpr __mmask64 kAllBytes = ~__mmask64{0};

[[STRCALC_AVX512, gnu::always_inline]] inline __m512i addBytes(__m512i a, __m512i b) noexcept {
  return _mm512_maskz_add_epi8(kAllBytes, a, b);
}

[[STRCALC_AVX512, gnu::always_inline]] inline __m512i addWords(__m512i a, __m512i b) noexcept {
  return _mm512_maskz_add_epi64(0xFF, a, b);
}

[[STRCALC_AVX512, gnu::always_inline]] inline __m512i permuteBytes(__m512i indices,
                                                                   __m512i bytes) noexcept {
  return _mm512_maskz_permutexvar_epi8(kAllBytes, indices, bytes);
}

[[STRCALC_AVX512, gnu::always_inline]] inline std::int64_t firstLane(__m512i lanes) noexcept {
  return _mm_cvtsi128_si64(_mm512_maskz_extracti32x4_epi32(0xF, lanes, 0));
}

[[STRCALC_AVX512, gnu::always_inline]] inline block::Classes classesOf(__m512i bytes) noexcept {
  const __mmask64 lineFeeds = _mm512_cmpeq_epi8_mask(bytes, _mm512_set1_epi8('\n'));
  const __mmask64 commas = _mm512_cmpeq_epi8_mask(bytes, _mm512_set1_epi8(','));
  const __mmask64 minus = _mm512_cmpeq_epi8_mask(bytes, _mm512_set1_epi8('-'));
  const __mmask64 plus = _mm512_cmpeq_epi8_mask(bytes, _mm512_set1_epi8('+'));
  // '0' to '9' are the bytes that differ from '0' in the low four bits only,
  // by less than 10.
  const __mmask64 digits =
      _mm512_cmplt_epu8_mask(_mm512_xor_si512(bytes, _mm512_set1_epi8('0')), _mm512_set1_epi8(10));
  return {digits, plus | minus, minus, lineFeeds | commas, lineFeeds};
}

// What shortValues gives besides the values: their sum and, when asked for,
// the lowest and highest of their partial sums (0 included), each as the
// lowest or highest of eight lanes.
struct ShortTotals {
  std::int64_t sum;
  __m512i low;
  __m512i high;
};

// Each lane's sum with the lanes before it.
[[STRCALC_AVX512, gnu::always_inline]] inline __m512i prefixSums(__m512i lanes) noexcept {
  const __m512i zero = _mm512_setzero_si512();
  lanes = addWords(lanes, _mm512_maskz_alignr_epi64(0xFF, lanes, zero, 7));
  lanes = addWords(lanes, _mm512_maskz_alignr_epi64(0xFF, lanes, zero, 6));
  return addWords(lanes, _mm512_maskz_alignr_epi64(0xFF, lanes, zero, 4));
}

// Each lane's lowest (or highest) of itself and the lane `indices` names.
template <bool Highest>
[[STRCALC_AVX512, gnu::always_inline]] inline __m512i extremeOfPairs(__m512i lanes,
                                                                     __m512i indices) noexcept {
  const __m512i other = _mm512_maskz_permutexvar_epi64(0xFF, indices, lanes);
  return Highest ? _mm512_maskz_max_epi64(0xFF, lanes, other)
                 : _mm512_maskz_min_epi64(0xFF, lanes, other);
}

// The lowest (or highest) of the eight lanes, by halving the width.
template <bool Highest>
[[STRCALC_AVX512, gnu::always_inline]] inline std::int64_t extremeLane(__m512i lanes) noexcept {
  lanes = extremeOfPairs<Highest>(lanes, _mm512_set_epi64(3, 2, 1, 0, 7, 6, 5, 4));
  lanes = extremeOfPairs<Highest>(lanes, _mm512_set_epi64(5, 4, 7, 6, 1, 0, 3, 2));
  lanes = extremeOfPairs<Highest>(lanes, _mm512_set_epi64(6, 7, 4, 5, 2, 3, 0, 1));
  return firstLane(lanes);
}

// The values of the `count` pieces of up to 8 bytes that end in the block
// `bytes`, the first from `firstStart` (the one the block's start cuts is
// given as empty, worth 0: the caller converts it): stored in `values`, and
// their totals. The partial sums, with `Ranges`, are those of the values in
// order, the first (the cut piece's 0) included; lanes past the last piece
// hold 0, so they repeat the whole sum.
template <bool Ranges>
[[STRCALC_AVX512, gnu::always_inline]] inline ShortTotals shortValues(
    __m512i bytes, const block::Classes& c, int firstStart, int count,
    std::int64_t* values) noexcept {
  const __m512i indices = _mm512_set_epi8(
      63, 62, 61, 60, 59, 58, 57, 56, 55, 54, 53, 52, 51, 50, 49, 48, 47, 46, 45, 44, 43, 42, 41,
      40, 39, 38, 37, 36, 35, 34, 33, 32, 31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19, 18,
      17, 16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
  const __m512i one = _mm512_set1_epi8(1);
  // Each piece's end (its separator) and start: the last end plus one, the
  // first one's given.
  const __m512i ends = _mm512_maskz_compress_epi8(c.separators, indices);
  __m512i starts =
      addBytes(permuteBytes(_mm512_maskz_sub_epi8(kAllBytes, indices, one), ends), one);
  starts = _mm512_mask_set1_epi8(starts, 1, static_cast<char>(firstStart));
  const __mmask64 pieces = count == 64 ? ~__mmask64{0} : (__mmask64{1} << count) - 1;
  // The byte each piece starts with: its sign, if it has one.
  const __m512i firsts = permuteBytes(starts, bytes);
  const __mmask64 negative = _mm512_mask_cmpeq_epi8_mask(pieces, firsts, _mm512_set1_epi8('-'));
  const __mmask64 positive = _mm512_mask_cmpeq_epi8_mask(pieces, firsts, _mm512_set1_epi8('+'));
  const __m512i digitStarts = _mm512_mask_add_epi8(starts, negative | positive, starts, one);
  // Lane l of a pass holds piece 8 * pass + l, its byte j the byte 8 - j
  // before the piece's end. Positions are counted from 64 less here, so that
  // none is negative.
  const __m512i laneOf =
      _mm512_set_epi8(7, 7, 7, 7, 7, 7, 7, 7, 6, 6, 6, 6, 6, 6, 6, 6, 5, 5, 5, 5, 5, 5, 5, 5, 4, 4,
                      4, 4, 4, 4, 4, 4, 3, 3, 3, 3, 3, 3, 3, 3, 2, 2, 2, 2, 2, 2, 2, 2, 1, 1, 1, 1,
                      1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0);
  const __m512i offsets = _mm512_set_epi8(
      63, 62, 61, 60, 59, 58, 57, 56, 63, 62, 61, 60, 59, 58, 57, 56, 63, 62, 61, 60, 59, 58, 57,
      56, 63, 62, 61, 60, 59, 58, 57, 56, 63, 62, 61, 60, 59, 58, 57, 56, 63, 62, 61, 60, 59, 58,
      57, 56, 63, 62, 61, 60, 59, 58, 57, 56, 63, 62, 61, 60, 59, 58, 57, 56);
  const __m512i zero = _mm512_setzero_si512();
  const __m512i sixtyFour = _mm512_set1_epi8(64);
  __m512i sum = zero;
  __m512i low = zero;
  __m512i high = zero;
  for (int pass = 0; pass * 8 < count; ++pass) {
    const __m512i which = addBytes(laneOf, _mm512_set1_epi8(static_cast<char>(pass * 8)));
    // 64 + the position of each lane's byte, and 64 + its piece's first digit.
    const __m512i at = addBytes(permuteBytes(which, ends), offsets);
    const __m512i first = addBytes(permuteBytes(which, digitStarts), sixtyFour);
    const __mmask64 keep = _mm512_cmpge_epu8_mask(at, first);
    const __m512i digits =
        _mm512_maskz_sub_epi8(keep, permuteBytes(at, bytes), _mm512_set1_epi8('0'));
    const __m512i pairs = _mm512_maddubs_epi16(digits, _mm512_set1_epi16(0x010A));
    const __m512i fours = _mm512_madd_epi16(pairs, _mm512_set1_epi32(0x00010064));
    __m512i eights = addWords(_mm512_maskz_mul_epu32(0xFF, fours, _mm512_set1_epi64(10000)),
                              _mm512_maskz_srli_epi64(0xFF, fours, 32));
    eights =
        _mm512_mask_sub_epi64(eights, static_cast<__mmask8>(negative >> (pass * 8)), zero, eights);
    _mm512_storeu_si512(values + static_cast<std::ptrdiff_t>(pass) * 8, eights);
    if constexpr (Ranges) {
      // `sum` holds the sum of the passes before in every lane.
      const __m512i partials = addWords(prefixSums(eights), sum);
      low = _mm512_maskz_min_epi64(0xFF, low, partials);
      high = _mm512_maskz_max_epi64(0xFF, high, partials);
      sum = _mm512_maskz_permutexvar_epi64(0xFF, _mm512_set1_epi64(7), partials);
    } else {
      sum = addWords(sum, eights);
    }
  }
  if constexpr (Ranges) {
    return {firstLane(sum), low, high};
  } else {
    alignas(64) std::int64_t lanes[8];
    _mm512_store_si512(lanes, sum);
    return {((lanes[0] + lanes[1]) + (lanes[2] + lanes[3])) +
                ((lanes[4] + lanes[5]) + (lanes[6] + lanes[7])),
            zero, zero};
  }
}

// The lowest and highest partial sums of a block fold's open segment that
// its short blocks found, kept as eight lanes each until the fold needs them.
struct PendingExtremes {
  __m512i low;
  __m512i high;
  bool any;

  // Into the fold, before a value goes in one at a time (it may close the
  // segment) and at the end. Both start again from 0, which every segment's
  // range holds.
  [[STRCALC_AVX512, gnu::always_inline]] void flush(RangeFold& fold) noexcept {
    if (any) {
      fold.low = std::min(fold.low, extremeLane<false>(low));
      fold.high = std::max(fold.high, extremeLane<true>(high));
      low = _mm512_setzero_si512();
      high = _mm512_setzero_si512();
      any = false;
    }
  }
};

template <class Fold>
[[STRCALC_AVX512]] void takeBlocks(BlockRun& run, const char* end, Fold& outer) noexcept {
  // The running sum's distance from the range's ends within which a block of
  // short pieces is added unchecked: more than its values' magnitudes' sum.
  constexpr std::int64_t kRoom = std::numeric_limits<std::int64_t>::max() - (std::int64_t{1} << 34);
  Fold fold = outer;  // in registers, as the text might alias it
  const char* base = run.base;
  const char* start = run.start;
  alignas(64) std::int64_t values[64];
  constexpr bool kRanges = std::is_same_v<Fold, RangeFold>;
  PendingExtremes extremes{_mm512_setzero_si512(), _mm512_setzero_si512(), false};  // kRanges
  block::Classes before = classesOf(_mm512_loadu_si512(base - 64));
  while (end - base >= 64) {
    _mm_prefetch(end - base > 1024 ? base + 1024 : base, _MM_HINT_T0);
    const __m512i bytes = _mm512_loadu_si512(base);
    const block::Classes c = classesOf(bytes);
    if (!block::wellFormed(c, start == base)) {
      break;
    }
    if (c.separators != 0) {
      const bool cut = start != base;
      const auto firstEnd = static_cast<unsigned>(__builtin_ctzll(c.separators));
      if (!block::anyPieceLonger<8>(c.separators, cut ? firstEnd + 1 : 0)) {
        const int count = __builtin_popcountll(c.separators);
        const ShortTotals totals =
            shortValues<kRanges>(bytes, c, cut ? static_cast<int>(firstEnd) : 0, count, values);
        if (cut && !block::cutValue(base, before, start, base + firstEnd, values[0])) {
          break;
        }
        if constexpr (kRanges) {
          // The sum after the piece the block's start cuts: from there, in
          // room, no partial sum leaves the range, and the cut piece's
          // value stands for the first, worth 0 in the totals.
          std::int64_t from;
          if (!__builtin_add_overflow(fold.sum, cut ? values[0] : 0, &from) && from <= kRoom &&
              from >= -kRoom) {
            const __m512i at = _mm512_set1_epi64(from);
            extremes.low = _mm512_maskz_min_epi64(0xFF, extremes.low, addWords(at, totals.low));
            extremes.high = _mm512_maskz_max_epi64(0xFF, extremes.high, addWords(at, totals.high));
            extremes.any = true;
            fold.sum = from + totals.sum;
          } else {
            extremes.flush(fold);
            block::foldValues(fold, values, count);
          }
        } else {
          Fold trial = fold;
          if (cut && !trial.add(values[0])) {
            break;
          }
          if (trial.sum <= kRoom && trial.sum >= -kRoom) {
            trial.sum += totals.sum;
          } else if (!block::foldValues(trial, values + cut, count - cut)) {
            break;
          }
          fold = trial;
        }
      } else {
        block::BlockValues<Fold> pieces(fold);
        if (!block::pieceValues<false>(base, before, c, start, pieces)) {
          break;
        }
        if constexpr (kRanges) {
          extremes.flush(fold);
        }
        pieces.commit(fold);
      }
      start = block::nextStart(base, c.separators, start);
    }
    block::countLineFeeds(run, base, c.lineFeeds);
    before = c;
    base += 64;
  }
  if constexpr (kRanges) {
    extremes.flush(fold);
  }
  outer = fold;
  run.base = base;
  run.start = start;
}

}  // namespace

extern const BlockKernels kAvx512Kernels;
const BlockKernels kAvx512Kernels = {&takeBlocks<CheckedFold>, &takeBlocks<RangeFold>};

}  // namespace strcalc::detail

#endif
