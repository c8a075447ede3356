// Field sums over blocks (calculator/field_blocks.hpp): each block read
// both ways, the parallel sum of a text in memory or of a random-access
// text, and the block summaries as values and bytes.
#include <strcalc/field_sum.hpp>

#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>
#include <utility>

#include "calculator/field_blocks.hpp"
#include "calculator/field_sum_internals.hpp"
#include "calculator/source_reader.hpp"
#include "runtime/platform.hpp"

namespace strcalc {
namespace detail {

namespace {

// The upper half repeats the sign, as 128-bit two's complement needs: -5 becomes an upper half of
// -1 and a lower half of 2^64 - 5.
Decimal unitsAt(std::int64_t units, int scale) noexcept {
  Decimal value;
  const bool made =
      Decimal::fromUnits(units < 0 ? -1 : 0, static_cast<std::uint64_t>(units), scale, value);
  static_cast<void>(made);  // a 64-bit count always fits
  return value;
}

// At most 10^37 in magnitude (by the upper half of the units).
bool farFromEnds(const Decimal& sum) noexcept {
  const auto high = static_cast<std::uint64_t>(sum.unitsHigh());
  // Negating a two's complement number carries into the upper half only when the lower half is 0:
  // -1 has a magnitude with upper half 0, but -2^64 has upper half 1.
  const std::uint64_t magnitudeHigh =
      sum.isNegative() ? ~high + (sum.unitsLow() == 0 ? 1 : 0) : high;
  return magnitudeHigh < 0x0785ee10d5da46d9U;
}

}  // namespace

// Moves the 64-bit count into `sum` and widens the current run by the extremes the count went
// through. With sum 100 and values 5, -8 and 1, the count is -2, `lowest` -3 and `highest` 5: the
// run is widened to 97 and 105 and the sum becomes 98. There must be a run already, which the
// callers check.
void SlotFold::settle() {
  // A count of 0 is not enough to skip: 5 and then -5 leave it at 0, yet `highest` is 5 and
  // belongs in the run.
  if (count == 0 && lowest == 0 && highest == 0) {
    return;
  }
  ScaleRun& run = runs.back();
  const int scale = sum.scale();
  Decimal low;
  Decimal high;
  // Within 10^37 + 2^63 of zero: these fit.
  static_cast<void>(Decimal::add(sum, unitsAt(lowest, scale), low));
  static_cast<void>(Decimal::add(sum, unitsAt(highest, scale), high));
  // Last of the three, since `lowest` and `highest` are relative to the sum as it was before the
  // count.
  static_cast<void>(Decimal::add(sum, unitsAt(count, scale), sum));
  if (low < run.low) {
    run.low = low;
  }
  if (run.high < high) {
    run.high = high;
  }
  count = 0;
  lowest = 0;
  highest = 0;
  small = farFromEnds(sum);
}

// Adds a value while keeping the lowest and highest partial sums, one run for each stretch at one
// scale. Values of the sum's scale that fit 64 bits go into the count; the others settle it first
// and take the full decimal addition. Once a partial sum from 0 leaves the range, `wide` is set
// and later values are ignored.
void SlotFold::add(const Decimal& value) {
  if (wide) {
    return;
  }
  const auto low = static_cast<std::int64_t>(value.unitsLow());
  std::int64_t next = 0;
  // An upper half that merely repeats the sign of the lower one means that the value fits in 64
  // bits. If the count would overflow, `next` is dropped and the value goes the slow way.
  if (small && value.scale() == sum.scale() && value.unitsHigh() == (low < 0 ? -1 : 0) &&
      !__builtin_add_overflow(count, low, &next)) {
    count = next;
    lowest = std::min(lowest, next);
    highest = std::max(highest, next);
    return;
  }
  if (!runs.empty()) {
    settle();
  }
  Decimal total;
  if (!Decimal::add(sum, value, total)) {
    wide = true;
    return;
  }
  sum = total;
  // Extremes are comparable as units only within one scale, so a new scale opens a run whose low
  // and high are both this total.
  if (runs.empty() || runs.back().scale != total.scale()) {
    runs.push_back({total.scale(), total, total});
  } else {
    ScaleRun& run = runs.back();
    if (total < run.low) {
      run.low = total;
    } else if (run.high < total) {
      run.high = total;
    }
  }
  small = farFromEnds(sum);
}

// Finds the line feed that ends the record running into the block, or gives n when there is none
// here. `parity` and `content` are left as they stand after the bytes scanned, so the next part
// can go on from them. In `\n\nab\ncd` outside quotes the answer is 4: the first two line feeds
// have no content before them.
std::size_t bodyStartIn(const char* p, std::size_t n, bool& parity, bool& content) noexcept {
  // 64 bytes at a time on the path in use: the line feeds outside quotes,
  // once a byte of content has been seen.
  static const FieldScan* const scan = activeFieldScan();
  std::size_t at = scan != nullptr ? scan->bodyStart(p, n, parity, content)
                                   : portableBodyStart(p, n, parity, content);
  // With n = 150 the whole chunks end at 128, so a smaller answer is a find, and 128 sends the
  // last 22 bytes through the loop below.
  if (at < n - n % 64) {
    return at;  // found in the whole chunks, which end at n - n % 64 otherwise
  }
  for (; at < n; ++at) {
    const char byte = p[at];
    if (byte == '"') {
      // A doubled quote inside a quoted field flips the parity twice and so leaves it unchanged.
      parity = !parity;
      content = true;
    } else if (byte == '\n') {
      if (!parity && content) {
        return at;
      }
    } else if (byte != '\r') {
      content = true;
    }
  }
  return n;
}

// Values wait in `pending` until their record is accepted, then enter their slots in order. Those
// still pending when the block is finished stay out of its sums.
void BodyFold::commit() {
  for (const auto& [slot, value] : pending) {
    slots[slot].add(value);
  }
  pending.clear();
}

// One hypothesis of a block.
struct BlockReader::Way {
  // The fold is sized from this way's own copy of the config and the reader is built on both, so
  // these three fields must stay declared in this order.
  Way(const FieldConfig& shared, bool inside)
      : config(shared), fold(slotCount(shared)), reader(config, fold), parity(inside) {}
  FieldConfig config;
  BodyFold fold;
  FieldReader<BodyFold> reader;
  bool parity;           // inside quotes, while scanning for the body's start
  bool content = false;  // a byte other than a line end was scanned
  bool reading = false;  // the body has started
  BlockBody body;
};

// A block cannot tell whether it starts inside a quoted field without the text before it, so it is
// read under both assumptions: `ways_[0]` starts outside quotes and `ways_[1]` inside.
BlockReader::BlockReader(const FieldConfig& config, std::uint64_t offset) : offset_(offset) {
  ways_[0] = new Way(config, false);
  // The text's first block starts outside quotes.
  if (offset > 0) {
    ways_[1] = new Way(config, true);
  }
}

BlockReader::~BlockReader() {
  delete ways_[0];
  delete ways_[1];
}

// Gives the same bytes to both ways. Parts must come in order and without gaps, as offsets in the
// text are derived from `length_`. Bytes before a way's body are only scanned: they belong to a
// record that started earlier, and even the text's first block skips its first record this way.
void BlockReader::feed(const char* p, std::size_t n) {
  for (Way* way : ways_) {
    if (way == nullptr || way->reader.failed()) {
      continue;
    }
    std::size_t from = 0;
    if (!way->reading) {
      // The first line feed outside quotes after a byte of content.
      bool parity = way->parity;
      bool content = way->content;
      from = bodyStartIn(p, n, parity, content);
      way->parity = parity;
      way->content = content;
      if (from == n) {
        continue;
      }
      ++from;
      // The body starts after the line feed: in a block at 65536, a line feed at index 9 of the
      // first part gives 65546. If it is the part's last byte, the reader gets 0 bytes now and
      // goes on with the next part.
      const std::uint64_t start = offset_ + length_ + from;
      way->reading = true;
      way->body.present = true;
      way->body.start = start;
      way->reader.startAtRecord({start, 0, start, 0});
    }
    way->reader.feed(p + from, n - from);
  }
  // Added after the loop, because both ways compute their start from the length before this part.
  length_ += n;
}

// A way that does not exist counts as ended, so the first block is done as soon as its only way
// fails.
bool BlockReader::done() const noexcept {
  return std::all_of(std::begin(ways_), std::end(ways_),
                     [](const Way* way) { return way == nullptr || way->reader.failed(); });
}

// Turns each way into a body and moves its slots out, so it can be called only once. A way that
// never found its start leaves its body as constructed.
BlockReading BlockReader::finish() {
  BlockReading reading;
  reading.offset = offset_;
  reading.length = length_;
  for (std::size_t k = 0; k < 2; ++k) {
    Way* way = ways_[k];
    if (way == nullptr || !way->reading) {
      continue;
    }
    BlockBody& body = way->body;
    if (way->reader.failed()) {
      body.failure = way->reader.failure();
      body.message = way->reader.message();
      // Its line and record are counted from the body's start (from 1): the
      // text's reader adds its own count there.
      body.position = way->reader.position();
      body.end = body.start;
    } else {
      const ReadPoint& last = way->reader.lastRecordStart();
      // The body ends where its last record starts, not at the block's end: that record may run on
      // into the next block, so its bytes are left to the text's own reader.
      body.end = last.at;
      body.lineFeeds = last.lineFeeds;
      body.lineStart = last.lineFeeds > 0 ? last.lineStart : 0;
      body.records = way->fold.records;
    }
    for (detail::SlotFold& slot : way->fold.slots) {
      // Units still in the count have not reached the runs yet. A slot without runs has nothing to
      // settle into, and a wide one is of no use any more.
      if (!slot.wide && !slot.runs.empty()) {
        slot.settle();
      }
    }
    body.slots = std::move(way->fold.slots);
    reading.bodies[k] = std::move(body);
  }
  return reading;
}

}  // namespace detail

namespace {

using detail::BlockReader;
using detail::BlockReading;
using detail::FieldConfig;
using detail::FieldReader;
using detail::SourceReader;
using detail::TextFold;

// These two limits hold for the default block size only; a size given by the caller may lie
// outside them.
constexpr std::size_t kMinBlock = std::size_t{64} << 10;
constexpr std::size_t kMaxDefaultBlock = std::size_t{8} << 20;
// Bounds the number of readings held at once, whatever the text's size or the block size asked
// for.
constexpr std::uint64_t kMaxBlocks = std::uint64_t{1} << 14;
// Blocks per thread, so that a thread that comes free takes another and the
// slowest core does not set the pace.
constexpr std::uint64_t kBlocksPerThread = 8;
constexpr std::size_t kReadChunk = std::size_t{256} << 10;
constexpr unsigned kMaxThreads = 256;

FieldSumResult errorResult(const char* kind, std::string message) {
  FieldSumResult result;
  result.error = Error{kind, std::move(message), {}};
  return result;
}

bool cancelled(const ParallelSumOptions& options) noexcept {
  // Relaxed order is enough, as the flag announces no other data. Without a flag the sum cannot be
  // cancelled.
  return options.cancel != nullptr && options.cancel->load(std::memory_order_relaxed);
}

void advance(const ParallelSumOptions& options, std::uint64_t bytes) noexcept {
  if (options.bytesDone != nullptr) {
    options.bytesDone->fetch_add(bytes, std::memory_order_relaxed);
  }
}

unsigned threadsFor(const ParallelSumOptions& options) noexcept {
  const unsigned threads = options.threads != 0 ? options.threads : platform::usableCores();
  return std::min(threads, kMaxThreads);
}

// `threads` must not be 0. A text of 1 GiB on 4 threads gives 2^30 / 32 + 1, clamped to 8 MiB and
// so 128 blocks. The result is never 0, even for an empty text, so callers can divide by it.
std::uint64_t blockSizeFor(std::uint64_t size, unsigned threads,
                           const ParallelSumOptions& options) noexcept {
  std::uint64_t block = options.blockSize;
  if (block == 0) {
    block = size / (std::uint64_t{threads} * kBlocksPerThread) + 1;
    block = std::clamp<std::uint64_t>(block, kMinBlock, kMaxDefaultBlock);
  }
  // Raises a block size that would make too many blocks: 1 GiB with a size of 1 asked for gets
  // blocks of 65536 bytes, 16384 of them.
  return std::max<std::uint64_t>(block, (size + kMaxBlocks - 1) / kMaxBlocks);
}

// Resolves a selection by name from the text's header into `config`;
// false when the text sum should be left to find why it cannot.
template <class ReadStart>
bool resolveByName(FieldConfig& config, const FieldOptions& options, ReadStart readStart) {
  if (!config.byName) {
    return true;
  }
  // The start read grows from 4096 to 16384, 65536 and so on until the header fits. The loop ends
  // at the latest when the start is the whole text, as the header then is complete or an error.
  std::size_t want = 4096;
  for (;;) {
    bool whole = false;
    std::string start;
    if (!readStart(want, start, whole)) {
      return false;
    }
    const FieldHeader header = readHeader(start, options, whole);
    if (!header.error.name.empty()) {
      return false;
    }
    if (header.complete) {
      std::vector<std::size_t> indices;
      if (!resolveFieldNames(header.names, config.wanted, indices).empty()) {
        return false;
      }
      // From here on the config is the same as for a selection by index. Blocks need that, since
      // one in the middle of the text never sees the header.
      config.byName = false;
      config.select(indices);
      return true;
    }
    want *= 4;
  }
}

// Reads the blocks on threads, each as threads come free; `readBlock(k)`
// gives block k's reading (or false on a failed read).
template <class ReadBlock>
void readBlocks(std::uint64_t blocks, unsigned threads, const ParallelSumOptions& options,
                std::vector<BlockReading>& readings, ReadBlock readBlock) {
  // Each number is handed out once, which needs no stronger order than relaxed; the joins below
  // make the readings visible to the caller.
  std::atomic<std::uint64_t> next{0};
  const auto work = [&] {
    for (;;) {
      const std::uint64_t block = next.fetch_add(1, std::memory_order_relaxed);
      // On a cancel the blocks not taken keep empty readings, so the caller must test for it
      // before using them.
      if (block >= blocks || cancelled(options)) {
        return;
      }
      // Threads write different elements without a lock, so the vector must have its full size
      // beforehand.
      readings[static_cast<std::size_t>(block)] = readBlock(block);
    }
  };
  std::vector<std::thread> helpers;
  helpers.reserve(threads > 0 ? threads - 1 : 0);
  for (unsigned i = 1; i < threads; ++i) {
    try {
      helpers.emplace_back(work);
    } catch (const std::system_error&) {
      break;  // fewer threads: the ones there are take every block
    }
  }
  // The calling thread works too, so all blocks are read even if no helper could be started. For
  // an empty text `threads` is 0 and this call finds no block.
  work();
  for (std::thread& helper : helpers) {
    helper.join();
  }
}

}  // namespace

FieldSumResult sumFieldsParallel(std::string_view text, const FieldOptions& options,
                                 const ParallelSumOptions& parallel) {
  const unsigned threads = threadsFor(parallel);
  FieldConfig config = detail::configOf(options);
  // One thread with a block size set still goes through the blocks; only the default falls back to
  // the plain sum. Bad options take this way too, and sumFields() reports them.
  if (!config.problem.empty() || (threads == 1 && parallel.blockSize == 0)) {
    if (cancelled(parallel)) {
      return errorResult("Cancelled", "the sum was cancelled");
    }
    FieldSumResult result = sumFields(text, options);
    advance(parallel, text.size());
    return result;
  }
  const bool resolved =
      resolveByName(config, options, [&](std::size_t want, std::string& start, bool& whole) {
        whole = want >= text.size();
        start = std::string(text.substr(0, want));
        return true;
      });
  if (!resolved) {
    // The sequential sum meets the same header and words the error.
    return sumFields(text, options);
  }
  const std::uint64_t size = text.size();
  const std::uint64_t blockSize = blockSizeFor(size, threads, parallel);
  const std::uint64_t blocks = (size + blockSize - 1) / blockSize;
  std::vector<BlockReading> readings(static_cast<std::size_t>(blocks));
  readBlocks(blocks, static_cast<unsigned>(std::min<std::uint64_t>(threads, blocks)), parallel,
             readings, [&](std::uint64_t block) {
               const std::uint64_t begin = block * blockSize;
               const std::uint64_t end = std::min(size, begin + blockSize);
               BlockReader reader(config, begin);
               reader.feed(text.data() + begin, static_cast<std::size_t>(end - begin));
               advance(parallel, end - begin);
               return reader.finish();
             });
  if (cancelled(parallel)) {
    return errorResult("Cancelled", "the sum was cancelled");
  }
  TextFold fold(detail::slotCount(config));
  FieldReader<TextFold> reader(config, fold);
  const auto feed = [&](std::uint64_t from, std::uint64_t to) {
    // The reader's answer is not passed on: bytes in memory cannot fail to be read, and a failure
    // in the text shows in `reader.failed()`.
    reader.feed(text.data() + from, static_cast<std::size_t>(to - from));
    return true;
  };
  // One reader and one fold cross the blocks in the text's order, so the first failure in the text
  // ends the loop and is the one reported.
  for (const BlockReading& reading : readings) {
    detail::crossBlock(reader, fold, reading, feed);
    if (reader.failed()) {
      break;
    }
  }
  return detail::finishText(config, fold, reader);
}

FieldSumResult sumFieldsParallel(RandomAccessText& text, const FieldOptions& options,
                                 const ParallelSumOptions& parallel) {
  const std::uint64_t size = text.size();
  const unsigned threads = threadsFor(parallel);
  FieldConfig config = detail::configOf(options);
  // Used by the calling thread alone, before the helpers start and after they are joined; each
  // block on a thread opens its own reader.
  SourceReader main(text, size, kReadChunk);
  if (config.problem.empty() && !(threads == 1 && parallel.blockSize == 0)) {
    const bool resolved =
        resolveByName(config, options, [&](std::size_t want, std::string& start, bool& whole) {
          whole = want >= size;
          // Each try reads again from offset 0, so the shorter start must go first.
          start.clear();
          return main.each(0, std::min<std::uint64_t>(want, size),
                           [&](const char* p, std::size_t n) {
                             start.append(p, n);
                             return true;
                           });
        });
    if (!resolved) {
      // `byName` is set in this config, which sends the text down the sequential branch below,
      // where the reader finds the error itself.
      config = detail::configOf(options);
    }
  }
  TextFold fold(detail::slotCount(config));
  FieldReader<TextFold> reader(config, fold);
  if (!config.problem.empty()) {
    reader.failUsage(config.problem);
    return detail::finishText(config, fold, reader);
  }
  const auto feed = [&](std::uint64_t from, std::uint64_t to) {
    return main.each(from, to, [&](const char* p, std::size_t n) {
      if (cancelled(parallel)) {
        return false;
      }
      return reader.feed(p, n);
    });
  };
  if ((threads == 1 && parallel.blockSize == 0) || config.byName) {
    for (std::uint64_t at = 0; at < size && !reader.failed();) {
      if (cancelled(parallel)) {
        return errorResult("Cancelled", "the sum was cancelled");
      }
      const std::uint64_t to = std::min<std::uint64_t>(size, at + kReadChunk);
      if (!feed(at, to)) {
        return errorResult("IOError", main.failure());
      }
      advance(parallel, to - at);
      at = to;
    }
  } else {
    const std::uint64_t blockSize = blockSizeFor(size, threads, parallel);
    const std::uint64_t blocks = (size + blockSize - 1) / blockSize;
    std::vector<BlockReading> readings(static_cast<std::size_t>(blocks));
    // Chars rather than bools: a vector of bools packs neighbours into one byte, and threads
    // writing neighbouring blocks would race.
    std::vector<char> failed(static_cast<std::size_t>(blocks), 0);
    readBlocks(blocks, static_cast<unsigned>(std::min<std::uint64_t>(threads, blocks)), parallel,
               readings, [&](std::uint64_t block) {
                 const std::uint64_t begin = block * blockSize;
                 const std::uint64_t end = std::min(size, begin + blockSize);
                 SourceReader bytes(text, size, kReadChunk);
                 BlockReader blockReader(config, begin);
                 const bool read = bytes.each(begin, end, [&](const char* p, std::size_t n) {
                   blockReader.feed(p, n);
                   // Stops reading the block once both ways have failed, as further bytes would
                   // change nothing.
                   return !blockReader.done();
                 });
                 // A block that could not be read is read by the text's
                 // reader instead, which meets the failure again.
                 failed[static_cast<std::size_t>(block)] = read ? 0 : 1;
                 advance(parallel, end - begin);
                 BlockReading reading = blockReader.finish();
                 // The reading may have stopped early, which leaves the block reader's own length
                 // short; the reading must still cover the whole block.
                 reading.length = end - begin;
                 return reading;
               });
    if (cancelled(parallel)) {
      return errorResult("Cancelled", "the sum was cancelled");
    }
    for (std::size_t k = 0; k < readings.size() && !reader.failed(); ++k) {
      BlockReading& reading = readings[k];
      if (failed[k] != 0) {
        reading.bodies[0].present = false;
        reading.bodies[1].present = false;
      }
      if (!detail::crossBlock(reader, fold, reading, feed)) {
        return errorResult("IOError", main.failure());
      }
    }
  }
  // A cancel inside `feed` can end the reading early, so the fold may lack part of the text; this
  // must be tested before a result is made from it.
  if (cancelled(parallel)) {
    return errorResult("Cancelled", "the sum was cancelled");
  }
  // A source with more bytes than its size said makes the sum incomplete. After a failure in the
  // text this does not matter, as the error lies in bytes already read.
  if (!reader.failed() && main.holdsMore()) {
    return errorResult("IOError", main.failure());
  }
  return detail::finishText(config, fold, reader);
}

}  // namespace strcalc
