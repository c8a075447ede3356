// The sum of one text on several threads. The text is cut into blocks; a
// block owns the pieces that start in it (the last of them may run on into
// later blocks, and is read to its end by the block's thread). Each block's
// pieces are folded from 0 into their sum and the lowest and highest partial
// sums; the blocks are then combined in order as the sequential fold would:
// with the partial sum S that comes into a block, the block passes when
// S + lowest and S + highest fit. Otherwise (or when a piece of it fails, a
// partial sum from 0 left the range, or a read failed) the sequential sum is
// resumed from S at the block's first piece, and its result is the text's.
#include <strcalc/stream_sum.hpp>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "calculator/separator_masks.hpp"
#include "calculator/source_reader.hpp"
#include "calculator/stream_sum_internals.hpp"
#include "runtime/bytes16.hpp"
#include "runtime/platform.hpp"

namespace strcalc {
namespace {

using detail::RangeFold;
using detail::SourceReader;
using detail::StreamSumAccess;

constexpr std::size_t kDefaultBlock = std::size_t{1} << 20;
// At most this many blocks, so their summaries stay small for any size.
constexpr std::uint64_t kMaxBlocks = std::uint64_t{1} << 13;
// A reading thread's buffer, and what all of them hold together at most. A
// buffer of 256 KiB stays in the core's own cache between the read's copy
// and the sum (on 8 threads a buffer of 1 MiB made the sum of a file 12 to
// 15% slower).
constexpr std::size_t kReadChunk = std::size_t{256} << 10;
constexpr std::size_t kAllBuffers = std::size_t{32} << 20;
constexpr std::size_t kMinReadChunk = std::size_t{4} << 10;
// More threads than this would only wait on one another.
constexpr unsigned kMaxThreads = 256;

// A text in memory: reads are views into it.
class MemoryReader {
 public:
  explicit MemoryReader(std::string_view text) noexcept : text_(text) {}
  [[nodiscard]] std::uint64_t size() const noexcept { return text_.size(); }
  [[nodiscard]] static std::size_t chunk() noexcept { return kReadChunk; }
  bool read(std::uint64_t offset, std::size_t count, std::string_view& got) noexcept {
    got = text_.substr(static_cast<std::size_t>(offset), count);
    return true;
  }
  [[nodiscard]] static std::string failure() { return {}; }
  [[nodiscard]] static bool holdsMore() noexcept { return false; }

 private:
  std::string_view text_;
};

// What a thread learns of one block.
struct BlockSummary {
  bool owns = false;           // a piece starts in the block
  bool fails = false;          // a piece of it fails whatever comes before, or a read failed
  bool unread = false;         // a read failed before its first piece was found
  std::string failure;         // and why
  std::uint64_t ownStart = 0;  // where its first piece starts
  std::uint64_t ownEnd = 0;    // and where the byte after its last piece's end lies
  detail::SegmentLog closed;   // its segments (see RangeFold), the open one last
  detail::Segment open{};
};

// Where the first piece that starts in [from + 1, until] begins: after the
// first separator in [from, until). False when there is none (or a read
// failed: the walk meets that failure again).
template <class Reader>
bool findPieceStart(Reader& reader, std::uint64_t from, std::uint64_t until, std::uint64_t& start,
                    bool& readFailed) noexcept {
  std::size_t want = 256;  // the separator is usually close
  while (from < until) {
    std::string_view got;
    if (!reader.read(from, static_cast<std::size_t>(std::min<std::uint64_t>(want, until - from)),
                     got) ||
        got.empty()) {
      readFailed = true;
      return false;
    }
    const char* separator = firstSeparator(got.data(), got.data() + got.size());
    if (separator != got.data() + got.size()) {
      start = from + static_cast<std::uint64_t>(separator - got.data()) + 1;
      return true;
    }
    from += got.size();
    want = reader.chunk();
  }
  return false;
}

// Summarizes the block [begin, end) of the text.
template <class Reader>
BlockSummary summarize(Reader& reader, std::uint64_t begin, std::uint64_t end) {
  BlockSummary summary;
  const std::uint64_t size = reader.size();
  std::uint64_t start = 0;
  bool readFailed = false;
  if (begin > 0 && !findPieceStart(reader, begin - 1, end - 1, start, readFailed)) {
    if (readFailed) {
      summary.owns = true;
      summary.fails = true;
      summary.unread = true;
      summary.failure = reader.failure();
    }
    return summary;
  }
  summary.owns = true;
  summary.ownStart = start;

  StreamSum sum;
  RangeFold fold;
  fold.log = &summary.closed;
  std::uint64_t at = start;
  // A read that fails (a source that ends before its size included) fails
  // the block: it is walked again, and the walk meets the failure there.
  const auto fail = [&] {
    summary.fails = true;
    return summary;
  };
  while (at < end) {
    std::string_view got;
    if (!reader.read(
            at, static_cast<std::size_t>(std::min<std::uint64_t>(reader.chunk(), end - at)), got) ||
        got.empty()) {
      return fail();
    }
    if (!StreamSumAccess::feedRange(sum, got, fold)) {
      return fail();
    }
    at += got.size();
  }
  // The block's last piece, up to its separator in a later block or the end.
  while (StreamSumAccess::inPiece(sum) && at < size) {
    std::string_view got;
    if (!reader.read(at,
                     static_cast<std::size_t>(std::min<std::uint64_t>(reader.chunk(), size - at)),
                     got) ||
        got.empty()) {
      return fail();
    }
    const char* separator = firstSeparator(got.data(), got.data() + got.size());
    const bool ends = separator != got.data() + got.size();
    const auto part =
        got.substr(0, static_cast<std::size_t>(separator - got.data()) + (ends ? 1 : 0));
    if (!StreamSumAccess::feedRange(sum, part, fold)) {
      return fail();
    }
    at += part.size();
    if (ends) {
      break;
    }
  }
  if (at >= size && StreamSumAccess::inPiece(sum) && !StreamSumAccess::endRange(sum, fold)) {
    return fail();
  }
  summary.ownEnd = at;
  summary.open = {fold.sum, fold.low, fold.high};
  return summary;
}

// Where the byte at `offset` lies: the text before it read again, counting
// line feeds. Only for an error.
template <class Reader>
bool positionOf(Reader& reader, std::uint64_t offset, TextPosition& where) noexcept {
  static constexpr unsigned char kLineFeed[] = {'\n'};
  std::uint64_t lineFeeds = 0;
  std::uint64_t lineStart = 0;  // the offset after the last line feed
  for (std::uint64_t at = 0; at < offset;) {
    std::string_view got;
    if (!reader.read(at,
                     static_cast<std::size_t>(std::min<std::uint64_t>(reader.chunk(), offset - at)),
                     got) ||
        got.empty()) {
      return false;
    }
    const std::size_t blocks = got.size() / 16;
    lineFeeds += bytes16::native::countEqual(got.data(), blocks, kLineFeed);
    for (std::size_t i = blocks * 16; i < got.size(); ++i) {
      lineFeeds += got[i] == '\n' ? 1U : 0U;
    }
    const std::size_t last = got.rfind('\n');
    if (last != std::string_view::npos) {
      lineStart = at + last + 1;
    }
    at += got.size();
  }
  where.offset = offset;
  where.line = lineFeeds + 1;
  where.column = offset - lineStart + 1;
  return true;
}

AddResult readFailure(const std::string& message) { return Error{"IOError", message, {}}; }

// The sequential sum from the piece at `start` on, the partial sum before it
// being `partial`, up to `stop`, where a piece has just ended (or to the
// text's end). True, with the result, when it is the text's: an error, or the
// end of the text reached; else `partial` is the sum up to `stop`.
template <class Reader>
bool walk(Reader& reader, std::uint64_t start, std::uint64_t stop, std::int64_t& partial,
          TextPosition* where, AddResult& result) {
  // Only the offsets count here; the failing piece's line and column are
  // counted once it is known.
  StreamSum sum;
  StreamSumAccess::resume(sum, partial, {start, 1, 1});
  const std::uint64_t size = reader.size();
  stop = std::min(stop, size);
  for (std::uint64_t offset = start; offset < stop;) {
    std::string_view got;
    if (!reader.read(
            offset,
            static_cast<std::size_t>(std::min<std::uint64_t>(reader.chunk(), stop - offset)),
            got) ||
        got.empty()) {
      result = readFailure(reader.failure());
      return true;
    }
    if (!sum.feed(got)) {
      break;
    }
    offset += got.size();
  }
  if (!sum.failed() && stop < size) {
    partial = StreamSumAccess::partial(sum);
    return false;
  }
  // Read to the text's end, the result depends on where it ends.
  const bool byEnd = !sum.failed();
  result = sum.finish();
  if (byEnd && reader.holdsMore()) {
    result = readFailure(reader.failure());
    return true;
  }
  if (!result.ok() && where != nullptr && !positionOf(reader, sum.errorPosition().offset, *where)) {
    result = readFailure(reader.failure());
  }
  return true;
}

// Whether the segment passes with the partial sum `partial` coming in; then
// `partial` becomes the sum after it.
bool passes(const detail::Segment& segment, std::int64_t& partial) noexcept {
  std::int64_t low;
  std::int64_t high;
  if (__builtin_add_overflow(partial, segment.low, &low) ||
      __builtin_add_overflow(partial, segment.high, &high)) {
    return false;
  }
  partial += segment.sum;
  return true;
}

// Whether the whole block passes, as passes() does for a segment.
bool passes(const BlockSummary& summary, std::int64_t& partial) noexcept {
  if (summary.fails || summary.closed.wide) {
    return false;
  }
  std::int64_t after = partial;
  for (int k = 0; k < summary.closed.closed; ++k) {
    if (!passes(summary.closed.segments[k], after)) {
      return false;
    }
  }
  if (!passes(summary.open, after)) {
    return false;
  }
  partial = after;
  return true;
}

void advance(const ParallelSumOptions& options, std::uint64_t bytes) noexcept {
  if (options.bytesDone != nullptr) {
    options.bytesDone->fetch_add(bytes, std::memory_order_relaxed);
  }
}

bool cancelled(const ParallelSumOptions& options) noexcept {
  return options.cancel != nullptr && options.cancel->load(std::memory_order_relaxed);
}

AddResult cancellation() { return Error{"Cancelled", "the sum was cancelled", {}}; }

// One thread: the sequential sum itself, fed the reader's chunks in order
// (no block summaries to keep), a chunk at a time for progress.
template <class Reader>
AddResult sumInOrder(Reader& reader, const ParallelSumOptions& options, TextPosition* where) {
  StreamSum sum;
  const std::uint64_t size = reader.size();
  for (std::uint64_t at = 0; at < size;) {
    if (cancelled(options)) {
      return cancellation();
    }
    std::string_view part;
    if (!reader.read(at,
                     static_cast<std::size_t>(std::min<std::uint64_t>(reader.chunk(), size - at)),
                     part) ||
        part.empty()) {
      return readFailure(reader.failure());
    }
    const bool going = sum.feed(part);
    advance(options, part.size());
    at += part.size();
    if (!going) {
      break;
    }
  }
  // Read to the text's end, the result depends on where it ends.
  if (!sum.failed() && reader.holdsMore()) {
    return readFailure(reader.failure());
  }
  AddResult result = sum.finish();
  if (!result.ok() && where != nullptr) {
    *where = sum.errorPosition();
  }
  return result;
}

unsigned threadsFor(const ParallelSumOptions& options) noexcept {
  const unsigned threads = options.threads != 0 ? options.threads : platform::usableCores();
  return std::min(threads, kMaxThreads);
}

// The parallel sum over readers made by `makeReader` (one per thread).
template <class MakeReader>
AddResult sumBlocks(std::uint64_t size, const ParallelSumOptions& options, TextPosition* where,
                    MakeReader makeReader) {
  std::uint64_t blockSize = options.blockSize != 0 ? options.blockSize : kDefaultBlock;
  // Counts rounded up without adding to the size, which would wrap for a
  // block size (or a size) near the largest.
  const auto roundedUp = [](std::uint64_t total, std::uint64_t part) {
    return total / part + (total % part != 0 ? 1 : 0);
  };
  blockSize = std::max(blockSize, roundedUp(size, kMaxBlocks));
  const std::uint64_t blocks = roundedUp(size, blockSize);
  const auto threads = static_cast<unsigned>(std::min<std::uint64_t>(threadsFor(options), blocks));

  std::vector<BlockSummary> summaries(static_cast<std::size_t>(blocks));
  std::atomic<std::uint64_t> nextBlock{0};
  // The first block known to fail: no later one is needed.
  std::atomic<std::uint64_t> firstFailing{blocks};
  const auto work = [&](auto& reader) {
    for (;;) {
      const std::uint64_t block = nextBlock.fetch_add(1, std::memory_order_relaxed);
      if (block >= blocks || block > firstFailing.load(std::memory_order_relaxed) ||
          cancelled(options)) {
        return;
      }
      const std::uint64_t begin = block * blockSize;
      const std::uint64_t end = begin + std::min(blockSize, size - begin);
      BlockSummary& summary = summaries[static_cast<std::size_t>(block)];
      summary = summarize(reader, begin, end);
      if (summary.fails) {
        std::uint64_t known = firstFailing.load(std::memory_order_relaxed);
        while (block < known &&
               !firstFailing.compare_exchange_weak(known, block, std::memory_order_relaxed)) {
        }
      }
      advance(options, end - begin);
    }
  };

  auto mainReader = makeReader(threads);
  {
    std::vector<std::thread> helpers;
    helpers.reserve(threads > 0 ? threads - 1 : 0);
    for (unsigned i = 1; i < threads; ++i) {
      try {
        helpers.emplace_back([&, threads] {
          auto reader = makeReader(threads);
          work(reader);
        });
      } catch (const std::system_error&) {
        break;  // fewer threads: the ones there are take every block
      }
    }
    work(mainReader);
    for (std::thread& helper : helpers) {
      helper.join();
    }
  }
  if (cancelled(options)) {
    return cancellation();
  }

  std::int64_t partial = 0;
  for (const BlockSummary& summary : summaries) {
    if (!summary.owns) {
      continue;
    }
    if (summary.unread) {
      return readFailure(summary.failure);
    }
    if (passes(summary, partial)) {
      continue;
    }
    // Walked again from its first piece: a failing block to the first
    // failure (or on, if a read that failed now succeeds), any other to its
    // last piece's end.
    AddResult result = 0;
    const std::uint64_t stop = summary.fails ? size : summary.ownEnd;
    if (walk(mainReader, summary.ownStart, stop, partial, where, result)) {
      return result;
    }
  }
  if (mainReader.holdsMore()) {
    return readFailure(mainReader.failure());
  }
  return partial;
}

}  // namespace

unsigned usableThreads() noexcept { return platform::usableCores(); }

AddResult sumParallel(std::string_view text, const ParallelSumOptions& options,
                      TextPosition* where) {
  MemoryReader reader(text);
  if (threadsFor(options) == 1 && options.blockSize == 0) {
    return sumInOrder(reader, options, where);
  }
  return sumBlocks(text.size(), options, where,
                   [text](unsigned /*threads*/) { return MemoryReader(text); });
}

AddResult sumParallel(RandomAccessText& text, const ParallelSumOptions& options,
                      TextPosition* where) {
  const std::uint64_t size = text.size();
  if (threadsFor(options) == 1 && options.blockSize == 0) {
    SourceReader reader(text, size, kReadChunk);
    return sumInOrder(reader, options, where);
  }
  return sumBlocks(size, options, where, [&text, size](unsigned threads) {
    const std::size_t share = kAllBuffers / (threads + 1);
    return SourceReader(text, size, std::max(kMinReadChunk, std::min(kReadChunk, share)));
  });
}

}  // namespace strcalc
