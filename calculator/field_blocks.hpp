// Field sums over blocks of a text, for the parallel sum and the block
// summaries.
//
// A block does not know whether it starts inside quotes. It is read both
// ways ("hypotheses": the quote parity at its first byte, even or odd); the
// text's reader, coming to the block in order, knows the parity and takes
// that hypothesis. For each one the block's body starts at the first record
// start the parity gives: after the first line feed outside quotes that
// follows a byte other than a line end in the block (so that the first
// non-empty record, a header, always lies before a body). Before the first
// error, a line feed at even quote parity is exactly a record's end for the
// strict reader, so from there on the hypothesis reads what the text's
// reader would. The wrong hypothesis usually meets a malformed quote within
// a few fields and stops there; it costs little.
//
// The body's records are read as the text's are, by the same reader, with a
// fold that sums each selected field from 0 and keeps, for each run of
// values that share the block's largest scale so far, the lowest and the
// highest partial sum: the sum coming into the block passes the body
// exactly when it plus each run's extremes fits at that run's scale (the
// fit is an interval). The body ends at the block's last record start; the
// bytes before the body (the head) and after it (the tail) are read by the
// text's reader itself, which thereby crosses the block's edges. A body
// that might not pass, or whose sums from 0 left the range, is read again
// by the text's reader from the sum coming in.
#pragma once

#include <strcalc/decimal.hpp>
#include <strcalc/field_sum.hpp>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "calculator/field_parser.hpp"

namespace strcalc::detail {

// A run of a field's partial sums at one scale.
struct ScaleRun {
  int scale = 0;
  Decimal low;
  Decimal high;
};

// One selected field's values in a body, summed from 0.
struct SlotFold {
  Decimal sum;
  bool wide = false;  // a partial sum from 0 left the range: the body is read again
  std::vector<ScaleRun> runs;

  // While the sum is far from the range's ends, the values of the last
  // run's scale are counted in 64 bits on top of it, with the count's
  // extremes; settle() adds them in.
  std::int64_t count = 0;
  std::int64_t lowest = 0;
  std::int64_t highest = 0;
  bool small = false;

  void add(const Decimal& value);
  // A value of units at a scale (of at most 18 digits).
  void addUnits(std::int64_t units, int scale) {
    std::int64_t next = 0;
    if (small && !wide && scale == sum.scale() && !__builtin_add_overflow(count, units, &next)) {
      count = next;
      lowest = std::min(lowest, next);
      highest = std::max(highest, next);
      return;
    }
    Decimal value;
    const bool made =
        Decimal::fromUnits(units < 0 ? -1 : 0, static_cast<std::uint64_t>(units), scale, value);
    static_cast<void>(made);  // 18 digits always fit
    add(value);
  }
  void settle();
};

// A body read in one hypothesis.
struct BlockBody {
  bool present = false;         // a record starts in the block under it
  std::uint64_t start = 0;      // where the body starts (a record start)
  std::uint64_t end = 0;        // where its last record start lies
  std::uint64_t lineFeeds = 0;  // in [start, end)
  std::uint64_t lineStart = 0;  // the offset after the last of them; 0 when none
  std::uint64_t records = 0;    // in [start, end)
  std::vector<SlotFold> slots;
  // The body's first error: what the text gives there unless the sums fail
  // before it. Its line is counted from the body's start.
  Failure failure = Failure::kNone;
  std::string message;
  FieldPosition position;  // its line and record counted from 1 at the body's start
};

// A block read both ways.
struct BlockReading {
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
  std::array<BlockBody, 2> bodies;  // by the quote parity at the block's start: [0] even, [1] odd
};

// The fold of a body: each record's values are held until the record ends,
// so that a body's sums are those of its whole records.
struct BodyFold {
  explicit BodyFold(std::size_t count) : slots(count) {}
  bool value(std::size_t slot, const Decimal& value) {
    pending.emplace_back(slot, value);
    return true;
  }
  // A value of a whole record, which then holds no other pending ones.
  bool wholeUnits(std::size_t slot, std::int64_t units, int scale) {
    slots[slot].addUnits(units, scale);
    return true;
  }
  // `n` values of whole records (kNoValue's skipped), in order.
  bool unitsRun(std::size_t slot, const std::int64_t* units, const std::uint8_t* scales,
                std::size_t n, std::size_t& /*failed*/) {
    SlotFold& fold = slots[slot];
    for (std::size_t k = 0; k < n; ++k) {
      if (fold.small && !fold.wide) {
        // Counted at once, with the count's extremes, while the values keep
        // the sum's scale.
        std::int64_t lowest = fold.lowest;
        std::int64_t highest = fold.highest;
        k = countRun(units, scales, k, n, fold.sum.scale(), fold.count, [&](std::int64_t count) {
          lowest = std::min(lowest, count);
          highest = std::max(highest, count);
        });
        fold.lowest = lowest;
        fold.highest = highest;
        if (k == n) {
          break;
        }
      }
      if (scales[k] != kNoValue) {
        fold.addUnits(units[k], scales[k]);
      }
    }
    return true;
  }
  // Records whose values were all whole units (none pending).
  void recordEnds(std::size_t n) { records += n; }
  void recordEnd() {
    if (!pending.empty()) {
      commit();
    }
    ++records;
  }
  void beforeError() { commit(); }
  void commit();

  std::vector<SlotFold> slots;
  std::vector<std::pair<std::size_t, Decimal>> pending;
  std::uint64_t records = 0;
};

// Where the body starts in the `n` bytes at `p` (the offset of its line
// feed, or n), the quote parity and whether content was seen carried in and
// out.
std::size_t bodyStartIn(const char* p, std::size_t n, bool& parity, bool& content) noexcept;

// Reads one block, given in parts, both ways.
class BlockReader {
 public:
  BlockReader(const FieldConfig& config, std::uint64_t offset);
  ~BlockReader();
  BlockReader(const BlockReader&) = delete;
  BlockReader& operator=(const BlockReader&) = delete;
  // The block's next bytes.
  void feed(const char* p, std::size_t n);
  // Ends the block (no more bytes), and gives what it found.
  BlockReading finish();
  // True when no hypothesis needs more bytes: both failed or are impossible.
  [[nodiscard]] bool done() const noexcept;

 private:
  struct Way;
  std::uint64_t offset_;
  std::uint64_t length_ = 0;
  Way* ways_[2] = {nullptr, nullptr};
};

// Carries the text's reader, standing at the block's start, across the
// block: the head, the body (applied, or read again) and the tail, each
// range given to the reader by `feed(from, to)`, which is false when the
// bytes cannot be had (then so is this).
template <class Reader, class Fold, class Feed>
bool crossBlock(Reader& reader, Fold& fold, const BlockReading& block, Feed&& feed) {
  const std::uint64_t end = block.offset + block.length;
  if (reader.failed()) {
    return true;
  }
  const BlockBody& body = block.bodies[reader.insideQuotes() ? 1 : 0];
  if (!body.present) {
    return feed(block.offset, end);
  }
  if (!feed(block.offset, body.start)) {
    return false;
  }
  if (reader.failed()) {
    return true;
  }
  // The reader stands where the body starts, at a record's start, unless
  // the text fails first; anything else, and the bytes are read instead.
  if (!reader.atRecordStart() || reader.headerPending() || reader.point().at != body.start ||
      body.slots.size() != fold.sums.size()) {
    return feed(body.start, end);
  }
  fold.flush();
  for (std::size_t slot = 0; slot < body.slots.size(); ++slot) {
    const SlotFold& summed = body.slots[slot];
    if (summed.wide) {
      return feed(body.start, end);
    }
    Decimal ignored;
    for (const ScaleRun& run : summed.runs) {
      if (!Decimal::add(fold.sums[slot], run.low, ignored) ||
          !Decimal::add(fold.sums[slot], run.high, ignored)) {
        return feed(body.start, end);
      }
    }
  }
  const ReadPoint& at = reader.point();
  if (body.failure != Failure::kNone) {
    FieldPosition where = body.position;
    where.line += at.lineFeeds;
    where.record += at.records;
    reader.failAt(body.failure, body.message, where);
    return true;
  }
  for (std::size_t slot = 0; slot < body.slots.size(); ++slot) {
    const bool added = Decimal::add(fold.sums[slot], body.slots[slot].sum, fold.sums[slot]);
    static_cast<void>(added);  // within the run's extremes, which passed
  }
  fold.flush();
  fold.records += body.records;
  reader.jumpTo({body.end, at.lineFeeds + body.lineFeeds,
                 body.lineFeeds > 0 ? body.lineStart : at.lineStart, at.records + body.records});
  return feed(body.end, end);
}

}  // namespace strcalc::detail
