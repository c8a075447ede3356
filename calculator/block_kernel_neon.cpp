// The NEON path (aarch64, little-endian). Per block: the byte classes as
// 64-bit masks, sixteen bytes a compare, gathered by pairwise adds of bit
// weights, and the grammar on them (calculator/block_kernel.hpp); then each
// piece that ends in the block converted on its own, up to sixteen digits at
// once by widening multiply-adds (of 17 to 20, the last sixteen so and the
// first ones as a word). The piece that the block's start cuts is converted
// and checked in full by the portable conversion (calculator/piece_value.hpp:
// a sign or none, then 1 to 19 digits), as its bytes before the block are not
// classed here. (Checking them on the last block's classes and converting the
// piece as the others, as the x86 paths do, was measured and gained nothing
// here: that conversion checks its digits cheaply, in the words it reads.) It
// falls back on a block with any other byte (an underscore too), a misplaced
// sign, a sign as the block's last byte, a piece of more than 20 digits (more
// than 19 for the one the block's start cuts) or out of range, or a step out
// of the fold's range.
#include "calculator/block_kernel.hpp"

#if defined(__aarch64__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__

#include <arm_neon.h>

#include <limits>

namespace strcalc::detail {
namespace {

// Bytes 0xFF then zeros: 16 bytes from `kLead + d` mark the first 16 - d.
alignas(64) constexpr std::uint8_t kLead[32] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                                0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

// One bit per byte of four vectors of all-ones or zero bytes, bit k for byte
// k: each byte keeps its bit's weight within its eight, and three rounds of
// pairwise adds sum each eight into a byte.
inline std::uint64_t maskOf(uint8x16_t a, uint8x16_t b, uint8x16_t c, uint8x16_t d) noexcept {
  static constexpr std::uint8_t kWeights[16] = {1, 2, 4, 8, 16, 32, 64, 128,
                                                1, 2, 4, 8, 16, 32, 64, 128};
  const uint8x16_t weights = vld1q_u8(kWeights);
  const uint8x16_t ab = vpaddq_u8(vandq_u8(a, weights), vandq_u8(b, weights));
  const uint8x16_t cd = vpaddq_u8(vandq_u8(c, weights), vandq_u8(d, weights));
  const uint8x16_t all = vpaddq_u8(ab, cd);
  return vgetq_lane_u64(vreinterpretq_u64_u8(vpaddq_u8(all, all)), 0);
}

block::Classes classesOf(const char* base) noexcept {
  uint8x16_t bytes[4];
  for (int k = 0; k < 4; ++k) {
    bytes[k] = vld1q_u8(reinterpret_cast<const std::uint8_t*>(base) + 16 * k);
  }
  const auto classOf = [&](auto test) {
    return maskOf(test(bytes[0]), test(bytes[1]), test(bytes[2]), test(bytes[3]));
  };
  const auto equal = [](std::uint8_t byte) {
    return [byte](uint8x16_t lanes) { return vceqq_u8(lanes, vdupq_n_u8(byte)); };
  };
  block::Classes c{};
  c.digits = classOf(
      [](uint8x16_t lanes) { return vcltq_u8(vsubq_u8(lanes, vdupq_n_u8('0')), vdupq_n_u8(10)); });
  c.minus = classOf(equal('-'));
  c.signs = c.minus | classOf(equal('+'));
  c.lineFeeds = classOf(equal('\n'));
  c.separators = c.lineFeeds | classOf(equal(','));
  return c;
}

// The value of the `d` (0 to 16) digits before `end` (the 16 bytes before it
// are read; those before the digits count as 0): digits times 10 and 1 added
// in pairs, those times 100 and 1 in fours, those times 10^4 and 1 in eights.
inline std::uint64_t sixteenDigitsValue(const char* end, int d) noexcept {
  static constexpr std::uint8_t kTens[16] = {10, 1, 10, 1, 10, 1, 10, 1,
                                             10, 1, 10, 1, 10, 1, 10, 1};
  static constexpr std::uint16_t kHundreds[8] = {100, 1, 100, 1, 100, 1, 100, 1};
  static constexpr std::uint32_t kTenThousands[4] = {10000, 1, 10000, 1};
  const uint8x16_t bytes = vld1q_u8(reinterpret_cast<const std::uint8_t*>(end) - 16);
  const uint8x16_t digits = vbicq_u8(vsubq_u8(bytes, vdupq_n_u8('0')), vld1q_u8(kLead + d));
  const uint16x8_t pairs = vpaddlq_u8(vmulq_u8(digits, vld1q_u8(kTens)));
  const uint32x4_t fours = vpaddlq_u16(vmulq_u16(pairs, vld1q_u16(kHundreds)));
  const uint64x2_t eights = vpaddlq_u32(vmulq_u32(fours, vld1q_u32(kTenThousands)));
  return vgetq_lane_u64(eights, 0) * 100000000U + vgetq_lane_u64(eights, 1);
}

// Puts the values of the pieces that end in the block at `base`, whose
// classes are well formed, from the one at `start`, into `values`: false when
// a piece is longer than the shapes above or out of range, or a step out of
// the fold's range.
template <class Fold>
bool pieceValues(const char* base, const block::Classes& c, const char* start,
                 block::BlockValues<Fold>& values) noexcept {
  constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  std::uint64_t separators = c.separators;
  if (separators != 0 && start < base) {
    const char* end = base + __builtin_ctzll(separators);
    std::int64_t value;
    if (!block::cutPieceValue(start, end, value) || !values.put(value)) {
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
    if (digits <= 16) [[likely]] {
      magnitude = sixteenDigitsValue(end, digits);
    } else if (digits > 20 ||
               !block::longMagnitude(sixteenDigitsValue(end, 16), swar::load8(end - 24),
                                     digits - 16, kMax + minus, magnitude)) {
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

template <class Fold>
void takeBlocks(BlockRun& run, const char* end, Fold& outer) noexcept {
  Fold fold = outer;  // in registers, as the text might alias it
  const char* base = run.base;
  const char* start = run.start;
  while (end - base >= 64) {
    const block::Classes c = classesOf(base);
    if (!block::wellFormed(c, start == base)) {
      break;
    }
    block::BlockValues<Fold> values(fold);
    if (!pieceValues(base, c, start, values)) {
      break;
    }
    values.commit(fold);
    start = block::nextStart(base, c.separators, start);
    block::countLineFeeds(run, base, c.lineFeeds);
    base += 64;
  }
  outer = fold;
  run.base = base;
  run.start = start;
}

}  // namespace

extern const BlockKernels kNeonKernels;
const BlockKernels kNeonKernels = {&takeBlocks<CheckedFold>, &takeBlocks<RangeFold>};

}  // namespace strcalc::detail

#endif
