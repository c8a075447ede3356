// The streaming sum. Within a part, the separators are found 64 bytes at a
// time and each whole piece is converted knowing where it ends; only the
// piece cut by a part's end goes through the byte machine below, which keeps
// its state from one part to the next.
#include <strcalc/stream_sum.hpp>

#include <cstring>
#include <limits>
#include <string>

#include "calculator/block_kernel.hpp"
#include "calculator/piece_value.hpp"
#include "calculator/separator_masks.hpp"
#include "calculator/stream_sum_internals.hpp"

namespace strcalc {
namespace {

constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

// Where a run over whole pieces stopped.
struct WholePieces {
  const char* next;          // the first piece not taken: the failing one, or the cut one
  const char* failEnd;       // the failing piece's end; null when none failed
  PieceStatus status;        // why it failed: kInvalid, or kOverflow (its own or the fold's)
  std::uint64_t lineFeeds;   // when none failed: the line feeds before `next`
  const char* lastLineFeed;  // and the last of them (null when there are none)
};

// Takes the whole piece [start, end) into the fold; false, with `status`
// set, when it fails. `readable` is the lowest byte that may be read.
template <class Fold>
[[gnu::always_inline]] inline bool takeWholePiece(const char* start, const char* end,
                                                  const char* readable, Fold& fold,
                                                  PieceStatus& status) noexcept {
  std::int64_t value;
  if (end - readable < 24 || !shortPieceValue(start, end, value)) [[unlikely]] {
    if (start == end) {
      return true;  // an empty piece is worth 0
    }
    status = pieceValue(start, static_cast<std::size_t>(end - start), value);
    if (status != PieceStatus::kValue) {
      return false;
    }
  }
  if (!fold.add(value)) [[unlikely]] {
    status = PieceStatus::kOverflow;
    return false;
  }
  return true;
}

// Takes every piece of [begin, end) that ends at a separator there, in
// order, until one fails. Bytes from `readable` on may be read. Whole blocks
// go to the vector path's kernel, when there is one, and those it leaves, the
// first of a part and the last bytes, are taken piece by piece here.
template <class Fold>
WholePieces takeWholePieces(const char* begin, const char* end, const char* readable,
                            Fold& outerFold) noexcept {
  // A copy of the fold, which stays in registers: the text's bytes might
  // otherwise alias it, and each value would be stored and loaded again.
  Fold fold = outerFold;
  const char* start = begin;
  std::uint64_t lineFeeds = 0;
  const char* lastLineFeed = nullptr;
  PieceStatus status = PieceStatus::kValue;
  const char* base = begin;
  SeparatorMasks masks{};
  char tail[64];
  const detail::BlockKernels* kernels = detail::activeBlockKernels();
  while (base != end) {
    if (kernels != nullptr && end - base >= 64 && base - readable >= 64) {
      detail::BlockRun run{base, start};
      const detail::BlockKernel<Fold> kernel = detail::kernelFor<Fold>(*kernels);
      kernel(run, end, fold);
      if (run.lineFeeds != 0) {
        lineFeeds += run.lineFeeds;
        lastLineFeed = run.lastLineFeed;
      }
      base = run.base;
      start = run.start;
      if (base == end) {
        break;
      }
    }
    if (end - base >= 64) [[likely]] {
      masks = separatorMasks(base);
    } else {
      // The last bytes are found in a copy, padded with bytes that are no
      // separator; the pieces are still read in place.
      std::memset(tail, 0, sizeof tail);
      std::memcpy(tail, base, static_cast<std::size_t>(end - base));
      masks = separatorMasks(tail);
    }
    if (masks.lineFeeds != 0) {
      lineFeeds += static_cast<std::uint64_t>(countBits64(masks.lineFeeds));
      lastLineFeed = base + 63 - __builtin_clzll(masks.lineFeeds);
    }
    for (std::uint64_t separators = masks.separators; separators != 0;
         separators &= separators - 1) {
      const char* separator = base + static_cast<unsigned>(__builtin_ctzll(separators));
      if (!takeWholePiece(start, separator, readable, fold, status)) [[unlikely]] {
        outerFold = fold;
        return {start, separator, status, 0, nullptr};
      }
      start = separator + 1;
    }
    base = end - base >= 64 ? base + 64 : end;
  }
  outerFold = fold;
  return {start, nullptr, PieceStatus::kValue, lineFeeds, lastLineFeed};
}

// Marks the bytes of a word that a long valid piece repeats: underscores,
// and zeros while its value is still 0.
std::uint64_t fillerMarks(std::uint64_t word, bool zeroValue) noexcept {
  const std::uint64_t zeros = zeroValue ? bytes16::plain::equalMarks(word, '0') : 0;
  return zeros | bytes16::plain::equalMarks(word, '_');
}

}  // namespace

StreamSum::StreamSum() noexcept { startPiece(); }

void StreamSum::startPiece() noexcept {
  piece_.start = at_;
  piece_.length = 0;
  piece_.acc = 0;
  piece_.sign = false;
  piece_.minus = false;
  piece_.digits = false;
  piece_.bad = false;
}

bool StreamSum::feed(std::string_view part) noexcept {
  detail::CheckedFold fold{sum_};
  const bool going = feedWith(part, fold);
  sum_ = fold.sum;
  return going;
}

template <class Fold>
bool StreamSum::feedWith(std::string_view part, Fold& fold) noexcept {
  if (failure_ != 0 || finished_) {
    return failure_ == 0;
  }
  const char* p = part.data();
  const char* const end = p + part.size();
  if (piece_.length > 0) {
    // The rest of the piece that the last part cut.
    const char* separator = firstSeparator(p, end);
    if (!takePieceBytes(p, separator, fold)) {
      return false;
    }
    if (separator == end) {
      return true;
    }
    if (!takeByte(*separator, fold)) {
      return false;
    }
    p = separator + 1;
  }

  const WholePieces run = takeWholePieces(p, end, part.data(), fold);
  if (run.failEnd != nullptr) [[unlikely]] {
    // Where the failing piece starts, counted again: errors are rare.
    for (; p != run.next; ++p) {
      ++at_.offset;
      if (*p == '\n') {
        ++at_.line;
        at_.column = 1;
      } else {
        ++at_.column;
      }
    }
    startPiece();
    const auto length = static_cast<std::size_t>(run.failEnd - run.next);
    piece_.length = length;
    std::memcpy(piece_.head, run.next, length < sizeof piece_.head ? length : sizeof piece_.head);
    at_.offset += length;
    at_.column += length;
    return run.status == PieceStatus::kInvalid ? failValue() : failOverflow();
  }
  const auto taken = static_cast<std::uint64_t>(run.next - p);
  at_.offset += taken;
  if (run.lineFeeds != 0) {
    at_.line += run.lineFeeds;
    at_.column = static_cast<std::uint64_t>(run.next - run.lastLineFeed);
  } else {
    at_.column += taken;
  }
  startPiece();
  return takePieceBytes(run.next, end, fold);
}

template <class Fold>
bool StreamSum::takePieceBytes(const char* from, const char* to, Fold& fold) noexcept {
  Piece& piece = piece_;
  while (from != to) {
    if (piece.length >= sizeof piece.head && piece.digits && !piece.bad) {
      // Deep in a long valid piece: its head is kept, and runs of what it
      // repeats change nothing but the counts.
      const char* skip = from;
      while (to - skip >= 8 && fillerMarks(swar::load8(skip), piece.acc == 0) == swar::kHighBits) {
        skip += 8;
      }
      const auto skipped = static_cast<std::uint64_t>(skip - from);
      piece.length += skipped;
      at_.offset += skipped;
      at_.column += skipped;
      from = skip;
      if (from == to) {
        break;
      }
    }
    if (!takeByte(*from++, fold)) {
      return false;
    }
  }
  return true;
}

template <class Fold>
bool StreamSum::takeByte(char byte, Fold& fold) noexcept {
  if (isSeparator(byte)) {
    if (!endPiece(fold)) {
      return false;
    }
    ++at_.offset;
    if (byte == '\n') {
      ++at_.line;
      at_.column = 1;
    } else {
      ++at_.column;
    }
    startPiece();
    return true;
  }
  Piece& p = piece_;
  if (p.length < sizeof p.head) {
    p.head[p.length] = byte;
  }
  ++p.length;
  ++at_.offset;
  ++at_.column;
  if (p.bad) {
    // Only the message is still wanted: its piece is known once it is longer
    // than the limit.
    return p.length <= kMessagePieceLimit || failValue();
  }
  if (byte >= '0' && byte <= '9') {
    std::int64_t next;
    if (__builtin_mul_overflow(p.acc, 10, &next) ||
        __builtin_sub_overflow(next, byte - '0', &next)) {
      return failOverflow();
    }
    p.acc = next;
    p.digits = true;
    return true;
  }
  if (p.digits && byte == '_') {
    return true;
  }
  if (p.length == 1 && (byte == '+' || byte == '-')) {
    p.sign = true;
    p.minus = byte == '-';
    return true;
  }
  // The conversion stops here; it applies the sign before the whole text is
  // found incomplete, so a positive 2^63 overflows first.
  if (p.digits && !p.minus && p.acc == kMin) {
    return failOverflow();
  }
  p.bad = true;
  return p.length <= kMessagePieceLimit || failValue();
}

template <class Fold>
bool StreamSum::endPiece(Fold& fold) noexcept {
  Piece& p = piece_;
  if (p.length == 0) {
    return true;  // an empty piece is worth 0
  }
  if (p.bad || !p.digits) {
    return failValue();
  }
  if (!p.minus && p.acc == kMin) {
    return failOverflow();
  }
  const std::int64_t value = p.minus ? p.acc : -p.acc;
  return fold.add(value) || failOverflow();
}

bool StreamSum::failValue() noexcept {
  failure_ = 1;
  return false;
}

bool StreamSum::failOverflow() noexcept {
  failure_ = 2;
  return false;
}

AddResult StreamSum::finish() {
  if (failure_ == 0 && !finished_) {
    detail::CheckedFold fold{sum_};
    endPiece(fold);
    sum_ = fold.sum;
  }
  finished_ = true;
  if (failure_ == 0) {
    return sum_;
  }
  if (failure_ == 2) {
    return Error{"OverflowError", "over- or underflow", {}};
  }
  std::string message = "invalid integer: ";
  const std::size_t kept = piece_.length < kMessagePieceLimit
                               ? static_cast<std::size_t>(piece_.length)
                               : kMessagePieceLimit;
  message.append(piece_.head, kept);
  if (piece_.length > kMessagePieceLimit) {
    message.append("...");
  }
  return Error{"ValueError", std::move(message), {}};
}

bool StreamSum::failed() const noexcept { return failure_ != 0; }

TextPosition StreamSum::errorPosition() const noexcept { return piece_.start; }

std::uint64_t StreamSum::bytesTaken() const noexcept { return at_.offset; }

namespace detail {

bool StreamSumAccess::feedRange(StreamSum& sum, std::string_view part, RangeFold& fold) noexcept {
  return sum.feedWith(part, fold);
}

bool StreamSumAccess::endRange(StreamSum& sum, RangeFold& fold) noexcept {
  return sum.failure_ == 0 && sum.endPiece(fold);
}

void StreamSumAccess::resume(StreamSum& sum, std::int64_t partial, TextPosition at) noexcept {
  sum.sum_ = partial;
  sum.at_ = at;
  sum.startPiece();
}

}  // namespace detail
}  // namespace strcalc
