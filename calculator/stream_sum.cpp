// The streaming sum, one byte at a time: a plain state machine over Add's
// grammar and fold order.
#include <strcalc/stream_sum.hpp>

#include <limits>
#include <string>
#include <vector>

namespace strcalc {
namespace {

constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

}  // namespace

StreamSum::StreamSum() noexcept = default;

bool StreamSum::feed(std::string_view part) noexcept {
  if (failure_ != 0 || finished_) {
    return failure_ == 0;
  }
  for (const char byte : part) {
    if (!takeByte(byte)) {
      return false;
    }
  }
  return true;
}

bool StreamSum::takeByte(char byte) noexcept {
  if (byte == ',' || byte == '\n') {
    if (!endPiece()) {
      return false;
    }
    ++at_.offset;
    if (byte == '\n') {
      ++at_.line;
      at_.column = 1;
    } else {
      ++at_.column;
    }
    piece_ = Piece{};
    piece_.start = at_;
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

bool StreamSum::endPiece() noexcept {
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
  if (__builtin_add_overflow(sum_, value, &sum_)) {
    return failOverflow();
  }
  return true;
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
    endPiece();
  }
  finished_ = true;
  if (failure_ == 0) {
    return sum_;
  }
  if (failure_ == 2) {
    return Error{"OverflowError", "over- or underflow", {}};
  }
  std::string message = "invalid integer: ";
  const std::uint64_t kept = piece_.length < kMessagePieceLimit ? piece_.length : kMessagePieceLimit;
  message.append(piece_.head, kept);
  if (piece_.length > kMessagePieceLimit) {
    message.append("...");
  }
  return Error{"ValueError", std::move(message), {}};
}

bool StreamSum::failed() const noexcept { return failure_ != 0; }

TextPosition StreamSum::errorPosition() const noexcept { return piece_.start; }

std::uint64_t StreamSum::bytesTaken() const noexcept { return at_.offset; }

AddResult sumParallel(std::string_view text, const ParallelSumOptions& /*options*/,
                      TextPosition* where) {
  StreamSum sum;
  sum.feed(text);
  AddResult result = sum.finish();
  if (!result.ok() && where != nullptr) {
    *where = sum.errorPosition();
  }
  return result;
}

AddResult sumParallel(RandomAccessText& text, const ParallelSumOptions& options,
                      TextPosition* where) {
  StreamSum sum;
  std::vector<char> buffer(std::size_t{1} << 16);
  std::uint64_t offset = 0;
  const std::uint64_t size = text.size();
  while (offset < size) {
    const std::ptrdiff_t got = text.readAt(offset, buffer.data(), buffer.size());
    if (got < 0) {
      return Error{"IOError", text.failure(), {}};
    }
    if (got == 0) {
      break;
    }
    offset += static_cast<std::uint64_t>(got);
    if (options.bytesDone != nullptr) {
      options.bytesDone->fetch_add(static_cast<std::uint64_t>(got), std::memory_order_relaxed);
    }
    if (!sum.feed({buffer.data(), static_cast<std::size_t>(got)})) {
      break;
    }
  }
  AddResult result = sum.finish();
  if (!result.ok() && where != nullptr) {
    *where = sum.errorPosition();
  }
  return result;
}

}  // namespace strcalc
