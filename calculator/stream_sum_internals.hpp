// What the parallel sum needs of a StreamSum's insides: the folds its pieces'
// values go through, and access to its state.
#pragma once

#include <strcalc/stream_sum.hpp>

#include <cstdint>
#include <string>
#include <string_view>

namespace strcalc::detail {

// The sequential fold: each value added to the sum, checked. False when the
// step leaves the signed 64-bit range, which is the fold's OverflowError.
struct CheckedFold {
  std::int64_t sum;

  bool add(std::int64_t value) noexcept { return !__builtin_add_overflow(sum, value, &sum); }
};

// A block's fold, started from 0 as the sum that comes in is not yet known:
// its pieces' sum and the lowest and highest partial sums (0 included). With
// an incoming sum S the sequential fold passes the block when S + low and
// S + high both fit. A block's own partial sums may leave the range where the
// text's do not (from 0 they span up to twice it), so when one would, the
// block's run so far is closed as a segment and a new one starts from 0 with
// that value: the segments are then passed in order in the same way. With
// more segments than it holds, `wide` is set and the block is walked again
// from S.
struct Segment {
  std::int64_t sum;
  std::int64_t low;
  std::int64_t high;
};

// A block's closed segments. When a full log has a drain, the drain takes
// the segments out instead of the log turning wide.
struct SegmentLog {
  static constexpr int kMaxSegments = 16;
  Segment segments[kMaxSegments];
  int closed = 0;
  bool wide = false;
  void (*drain)(SegmentLog& log) noexcept = nullptr;

  [[gnu::noinline, gnu::cold]] void close(Segment segment) noexcept {
    if (closed == kMaxSegments && drain != nullptr) {
      drain(*this);
    }
    if (closed == kMaxSegments) {
      wide = true;
    } else {
      segments[closed++] = segment;
    }
  }
};

// The open segment; the closed ones go to the log, so that the fold itself
// stays in registers.
struct RangeFold {
  std::int64_t sum = 0;
  std::int64_t low = 0;
  std::int64_t high = 0;
  SegmentLog* log = nullptr;

  bool add(std::int64_t value) noexcept {
    std::int64_t next;
    if (__builtin_add_overflow(sum, value, &next)) [[unlikely]] {
      // The open segment ends before this value, which starts the next.
      log->close({sum, low, high});
      next = value;
      low = 0;
      high = 0;
    }
    sum = next;
    low = sum < low ? sum : low;
    high = sum > high ? sum : high;
    return true;
  }
};

struct StreamSumAccess {
  // Feeds a part through a block's fold; false once a piece itself fails.
  static bool feedRange(StreamSum& sum, std::string_view part, RangeFold& fold) noexcept;
  // Ends the piece in progress as the last of the text, through the fold.
  static bool endRange(StreamSum& sum, RangeFold& fold) noexcept;
  // True when bytes of a piece have been taken and its end has not.
  static bool inPiece(const StreamSum& sum) noexcept { return sum.piece_.length > 0; }
  // The partial sum so far.
  static std::int64_t partial(const StreamSum& sum) noexcept { return sum.sum_; }
  // Where the next byte lies.
  static TextPosition next(const StreamSum& sum) noexcept { return sum.at_; }
  // Starts the sum as the sequential fold stands at a piece's start: the
  // partial sum so far and where that piece lies.
  static void resume(StreamSum& sum, std::int64_t partial, TextPosition at) noexcept;
  // The whole state of a sum as bytes (a checkpoint, which another process
  // may resume from), and the sum made from them again: false, the sum left
  // as it was, for bytes that are not one whole checkpoint.
  static std::string checkpoint(const StreamSum& sum);
  static bool restore(StreamSum& sum, std::string_view bytes) noexcept;
};

}  // namespace strcalc::detail
