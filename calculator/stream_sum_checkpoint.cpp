// A streaming sum's checkpoint: its whole state (the partial sum, where the
// next byte lies, the piece in progress with its first bytes, the failure)
// as bytes of a fixed layout, the same on every machine: a mark and a
// version, then each integer little-endian in 8 bytes, then the piece's
// kept bytes.
#include <cstring>

#include "calculator/stream_sum_internals.hpp"

namespace strcalc::detail {
namespace {

// Written and compared by sizeof, 4 bytes with no closing NUL, so with the version byte after it
// the integers start at offset 5.
constexpr char kMark[4] = {'S', 'C', 'S', 'S'};
constexpr unsigned char kVersion = 1;

// Bits of the one integer that carries all five booleans. Together they make 31, the largest value
// restore takes, so a sixth flag needs that limit raised as well.
enum Flag : unsigned {
  kSign = 1U,
  kMinus = 2U,
  kDigits = 4U,
  kBad = 8U,
  kFinished = 16U,
};

// Shifts take the low byte first whatever the machine's own byte order: 258 becomes the bytes 2, 1
// and six zeros.
void putInt(std::string& out, std::uint64_t value) {
  for (int i = 0; i < 8; ++i) {
    out += static_cast<char>(value & 0xFFU);
    value >>= 8U;
  }
}

// Takes values off the front of a view it doesn't own. A getInt or getBytes that finds too few
// bytes takes none.
class Reader {
 public:
  explicit Reader(std::string_view bytes) noexcept : rest_(bytes) {}

  bool getInt(std::uint64_t& value) noexcept {
    if (rest_.size() < 8) {
      return false;
    }
    value = 0;
    for (int i = 7; i >= 0; --i) {
      // Without the cast to unsigned char, a byte above 127 could be sign-extended and overwrite
      // the higher bits already read.
      value = (value << 8U) | static_cast<unsigned char>(rest_[static_cast<std::size_t>(i)]);
    }
    rest_.remove_prefix(8);
    return true;
  }

  bool getPosition(TextPosition& at) noexcept {
    return getInt(at.offset) && getInt(at.line) && getInt(at.column) && at.line >= 1 &&
           at.column >= 1;
  }

  bool getBytes(char* into, std::size_t count) noexcept {
    if (rest_.size() < count) {
      return false;
    }
    std::memcpy(into, rest_.data(), count);
    rest_.remove_prefix(count);
    return true;
  }

  [[nodiscard]] bool atEnd() const noexcept { return rest_.empty(); }

 private:
  std::string_view rest_;
};

void putPosition(std::string& out, const TextPosition& at) {
  putInt(out, at.offset);
  putInt(out, at.line);
  putInt(out, at.column);
}

}  // namespace

std::string StreamSumAccess::checkpoint(const StreamSum& sum) {
  const StreamSum::Piece& piece = sum.piece_;
  std::string out(kMark, sizeof kMark);
  out += static_cast<char>(kVersion);
  // A negative sum goes out as its two's complement, -1 as eight 0xFF bytes, and restore casts it
  // back.
  putInt(out, static_cast<std::uint64_t>(sum.sum_));
  putPosition(out, sum.at_);
  putInt(out, static_cast<std::uint64_t>(sum.failure_));
  putPosition(out, piece.start);
  putInt(out, piece.length);
  putInt(out, static_cast<std::uint64_t>(piece.acc));
  putInt(out, (piece.sign ? kSign : 0U) | (piece.minus ? kMinus : 0U) |
                  (piece.digits ? kDigits : 0U) | (piece.bad ? kBad : 0U) |
                  (sum.finished_ ? kFinished : 0U));
  // The length written may exceed the bytes kept, as head holds only the piece's start. The result
  // is 5 + 11 * 8 = 93 bytes plus these.
  const std::size_t kept =
      piece.length < sizeof piece.head ? static_cast<std::size_t>(piece.length) : sizeof piece.head;
  out.append(piece.head, kept);
  return out;
}

bool StreamSumAccess::restore(StreamSum& sum, std::string_view bytes) noexcept {
  // The size is tested first, so that the mark and the version byte can be read within bounds.
  if (bytes.size() < sizeof kMark + 1 || std::memcmp(bytes.data(), kMark, sizeof kMark) != 0 ||
      static_cast<unsigned char>(bytes[sizeof kMark]) != kVersion) {
    return false;
  }
  Reader in(bytes.substr(sizeof kMark + 1));
  // Filled in place of `sum`, so that a refusal at any later step leaves the caller's sum
  // untouched.
  StreamSum made;
  StreamSum::Piece& piece = made.piece_;
  std::uint64_t partial = 0;
  std::uint64_t failure = 0;
  std::uint64_t acc = 0;
  std::uint64_t flags = 0;
  // The reads must keep the order of checkpoint's writes, as no field carries a tag.
  if (!in.getInt(partial) || !in.getPosition(made.at_) || !in.getInt(failure) || failure > 2 ||
      !in.getPosition(piece.start) || !in.getInt(piece.length) || !in.getInt(acc) ||
      !in.getInt(flags) || flags > 31U) {
    return false;
  }
  const std::size_t kept =
      piece.length < sizeof piece.head ? static_cast<std::size_t>(piece.length) : sizeof piece.head;
  // Bytes left over are refused just as missing ones are.
  if (!in.getBytes(piece.head, kept) || !in.atEnd()) {
    return false;
  }
  made.sum_ = static_cast<std::int64_t>(partial);
  made.failure_ = static_cast<int>(failure);
  piece.acc = static_cast<std::int64_t>(acc);
  piece.sign = (flags & kSign) != 0;
  piece.minus = (flags & kMinus) != 0;
  piece.digits = (flags & kDigits) != 0;
  piece.bad = (flags & kBad) != 0;
  made.finished_ = (flags & kFinished) != 0;
  sum = made;
  return true;
}

}  // namespace strcalc::detail
