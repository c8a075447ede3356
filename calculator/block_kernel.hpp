// The interface of the vector paths (one file each: block_kernel_sse41.cpp,
// block_kernel_avx512.cpp, block_kernel_neon.cpp) and what they share. The
// streaming sum takes the whole pieces of a part 64 bytes at a time; a vector
// path's kernel takes a run of such blocks, each one wholly or not at all: a
// block is summed only when every piece that ends in it is of a shape the
// path converts exactly, and each of its steps fits the fold; the kernel
// stops at the first other block, which the exact path then takes piece by
// piece (calculator/piece_value.hpp: the portable path takes every block so),
// finding the first failing piece and its position. So any path gives the
// exact path's values and errors.
//
// Every kernel checks the same per block, on masks of its 64 bytes' classes
// (bit k for byte k): each byte is a digit, a sign or a separator; a sign
// only at a piece's start and followed by a digit in the block; each piece
// that ends in the block, the one cut by the block's start included, of at
// most 20 digits after its sign, with a value in range. Underscores, any
// other byte, longer pieces and values or steps out of range go to the exact
// path.
#pragma once

#include <cstdint>
#include <type_traits>

#include "calculator/piece_value.hpp"
#include "calculator/stream_sum_internals.hpp"

namespace strcalc::detail {

// A run of whole blocks, as a kernel advances it.
struct BlockRun {
  const char* base;                    // the next block
  const char* start;                   // where the piece in progress starts, at or before `base`
  std::uint64_t lineFeeds = 0;         // the line feeds in the blocks taken
  const char* lastLineFeed = nullptr;  // and the last of them (null when there are none)
};

// Takes the blocks from run.base while 64 bytes are left before `end`, and
// stops at the first it leaves to the exact path. The 64 bytes before
// run.base may be read.
template <class Fold>
using BlockKernel = void (*)(BlockRun& run, const char* end, Fold& fold) noexcept;

struct BlockKernels {
  BlockKernel<CheckedFold> checked;
  BlockKernel<RangeFold> ranged;
};

// The kernels of the path in use; null for the portable path.
[[nodiscard]] const BlockKernels* activeBlockKernels() noexcept;

template <class Fold>
[[nodiscard]] inline BlockKernel<Fold> kernelFor(const BlockKernels& kernels) noexcept {
  if constexpr (std::is_same_v<Fold, CheckedFold>) {
    return kernels.checked;
  } else {
    return kernels.ranged;
  }
}

namespace block {

// The classes of a block's bytes.
struct Classes {
  std::uint64_t digits;
  std::uint64_t signs;  // '+' and '-'
  std::uint64_t minus;
  std::uint64_t separators;
  std::uint64_t lineFeeds;
};

// True when the block's bytes are of the shapes above: nothing but digits,
// signs and separators, a sign only at a piece's start and followed by a
// digit of the block. `startsHere` says whether a piece starts at the block's
// first byte.
[[gnu::always_inline]] inline bool wellFormed(const Classes& c, bool startsHere) noexcept {
  const std::uint64_t starts = c.separators << 1 | static_cast<std::uint64_t>(startsHere);
  const std::uint64_t beforeDigit = c.digits >> 1;
  return (c.digits | c.signs | c.separators) == ~std::uint64_t{0} && (c.signs & ~starts) == 0 &&
         (c.signs & ~beforeDigit) == 0;
}

// Adds the line feeds of the block at `base` to the run.
[[gnu::always_inline]] inline void countLineFeeds(BlockRun& run, const char* base,
                                                  std::uint64_t lineFeeds) noexcept {
  if (lineFeeds != 0) {
    run.lineFeeds += static_cast<std::uint64_t>(__builtin_popcountll(lineFeeds));
    run.lastLineFeed = base + 63 - __builtin_clzll(lineFeeds);
  }
}

// The value of the piece [start, end) that the block's start cuts (`start`
// before the block): converted and checked in full, as its bytes before the
// block were not classed. False when it is not of the shapes above.
[[gnu::always_inline]] inline bool cutPieceValue(const char* start, const char* end,
                                                 std::int64_t& value) noexcept {
  return end - start <= 20 && start != end && shortPieceValue(start, end, value);
}

// The magnitude of a piece of 17 to 20 digits, from the value of its last 16
// and the word of the 8 bytes before them, whose last `top` (1 to 4) are its
// first digits, all of them known to be digits. False when the magnitude is
// over `limit`.
[[gnu::always_inline]] inline bool longMagnitude(std::uint64_t low16, std::uint64_t word, int top,
                                                 std::uint64_t limit,
                                                 std::uint64_t& magnitude) noexcept {
  const std::uint64_t high = swar::eightDigitsValue(
      piece_detail::zeroDigitsFirst(word, static_cast<std::size_t>(8 - top)));
  // Above 922, the magnitude is at least 9.23 * 10^18, out of any range.
  if (high > 922) {
    return false;
  }
  magnitude = high * 10000000000000000ULL + low16;
  return magnitude <= limit;
}

// Adds a block's values to the fold, all or none: false, with the fold as it
// was, when a step leaves its range. (A block's values are all known before
// any goes into the fold, so that a RangeFold, which closes segments in its
// log as it goes, closes them only for a block that is taken.)
template <class Fold>
[[gnu::always_inline]] inline bool foldValues(Fold& fold, const std::int64_t* values,
                                              int count) noexcept {
  Fold trial = fold;
  for (int k = 0; k < count; ++k) {
    if (!trial.add(values[k])) {
      return false;
    }
  }
  fold = trial;
  return true;
}

// Where a kernel that converts a block's pieces one at a time puts their
// values, all or none: straight into a copy of the checked fold, kept when
// the block is taken; or, for a RangeFold, which closes segments in its log
// as it goes, into an array, folded once the block is known to be taken.
template <class Fold>
struct BlockValues;

template <>
struct BlockValues<CheckedFold> {
  CheckedFold trial;
  explicit BlockValues(const CheckedFold& fold) noexcept : trial(fold) {}
  [[gnu::always_inline]] bool put(std::int64_t value) noexcept { return trial.add(value); }
  [[gnu::always_inline]] void commit(CheckedFold& fold) const noexcept { fold = trial; }
};

template <>
struct BlockValues<RangeFold> {
  std::int64_t values[64];
  int count = 0;
  explicit BlockValues(const RangeFold& /*fold*/) noexcept {}
  [[gnu::always_inline]] bool put(std::int64_t value) noexcept {
    values[count++] = value;
    return true;
  }
  [[gnu::always_inline]] void commit(RangeFold& fold) const noexcept {
    for (int k = 0; k < count; ++k) {
      fold.add(values[k]);
    }
  }
};

// True when a piece that ends in a block is longer than `Bytes` (a power of
// two) bytes: when Bytes + 1 bytes with no separator lie before the block's
// last separator and from `from` on (the first byte such a piece may start
// at: the piece the block's start cuts is converted on its own).
template <int Bytes>
[[gnu::always_inline]] inline bool anyPieceLonger(std::uint64_t separators,
                                                  unsigned from) noexcept {
  const std::uint64_t others = ~separators;
  std::uint64_t runs = others;  // bit k: the `length` bytes from k hold no separator
  for (int length = 1; length < Bytes; length *= 2) {
    runs &= runs >> length;
  }
  runs &= others >> Bytes;
  const auto last = static_cast<unsigned>(63 - __builtin_clzll(separators));
  const std::uint64_t before = (std::uint64_t{1} << last) - 1;
  const std::uint64_t skipped = from >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << from) - 1;
  return (runs & before & ~skipped) != 0;
}

// Where the next piece starts after the block at `base` whose separators are
// `separators`, when it started at `start`.
[[gnu::always_inline]] inline const char* nextStart(const char* base, std::uint64_t separators,
                                                    const char* start) noexcept {
  return separators == 0 ? start : base + 64 - __builtin_clzll(separators);
}

}  // namespace block
}  // namespace strcalc::detail
