// The SSE4.1 path (x86-64-v2). Per block: the byte classes, sixteen bytes a
// compare, and the grammar on them (calculator/block_kernel.hpp); then each
// piece that ends in the block converted on its own, its last sixteen digits
// at once (calculator/digits16_x86.hpp), the piece the block's start cuts
// too, its bytes before the block checked on the last block's classes. It falls back on a block
// with any other byte (an underscore too), a misplaced sign, a sign as the block's last byte, a
// piece of more than 20 digits or out of range, or a step out of the fold's range.
#include "calculator/block_kernel.hpp"

#if defined(__x86_64__)

#include <immintrin.h>

#include "calculator/digits16_x86.hpp"

namespace strcalc::detail {
namespace {

[[gnu::target("sse4.1,ssse3,popcnt"), gnu::always_inline]] inline void addClasses(
    const char* p, int shift, block::Classes& c) noexcept {
  const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const auto mask = [&](__m128i lanes) {
    return static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(lanes))) << shift;
  };
  const __m128i lineFeeds = _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\n'));
  const __m128i commas = _mm_cmpeq_epi8(bytes, _mm_set1_epi8(','));
  const __m128i minus = _mm_cmpeq_epi8(bytes, _mm_set1_epi8('-'));
  const __m128i plus = _mm_cmpeq_epi8(bytes, _mm_set1_epi8('+'));
  // '0' to '9' are the bytes that differ from '0' in the low four bits only,
  // by at most 9.
  const __m128i values = _mm_xor_si128(bytes, _mm_set1_epi8('0'));
  const __m128i digits =
      _mm_cmpeq_epi8(_mm_subs_epu8(values, _mm_set1_epi8(9)), _mm_setzero_si128());
  c.digits |= mask(digits);
  c.signs |= mask(_mm_or_si128(minus, plus));
  c.minus |= mask(minus);
  c.separators |= mask(_mm_or_si128(lineFeeds, commas));
  c.lineFeeds |= mask(lineFeeds);
}

[[gnu::target("sse4.1,ssse3,popcnt"), gnu::always_inline]] inline block::Classes classesOf(
    const char* base) noexcept {
  block::Classes c{};
  addClasses(base, 0, c);
  addClasses(base + 16, 16, c);
  addClasses(base + 32, 32, c);
  addClasses(base + 48, 48, c);
  return c;
}

template <class Fold>
[[gnu::target("sse4.1,ssse3,popcnt")]] void takeBlocks(BlockRun& run, const char* end,
                                                       Fold& outer) noexcept {
  Fold fold = outer;  // in registers, as the text might alias it
  const char* base = run.base;
  const char* start = run.start;
  block::Classes before = classesOf(base - 64);
  while (end - base >= 64) {
    // About 1 KB ahead: the processor's own prefetch lags on long texts.
    _mm_prefetch(end - base > 1024 ? base + 1024 : base, _MM_HINT_T0);
    const block::Classes c = classesOf(base);
    if (!block::wellFormed(c, start == base)) {
      break;
    }
    block::BlockValues<Fold> values(fold);
    if (!block::pieceValues(base, before, c, start, values)) {
      break;
    }
    values.commit(fold);
    start = block::nextStart(base, c.separators, start);
    block::countLineFeeds(run, base, c.lineFeeds);
    before = c;
    base += 64;
  }
  outer = fold;
  run.base = base;
  run.start = start;
}

}  // namespace

extern const BlockKernels kSse41Kernels;
const BlockKernels kSse41Kernels = {&takeBlocks<CheckedFold>, &takeBlocks<RangeFold>};

}  // namespace strcalc::detail

#endif
