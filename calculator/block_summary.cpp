// Block summaries. A range is cut at its first and its last separator: the
// whole pieces between them are folded from 0 as the parallel sum folds a
// block (its segments merged into one exact triple of 128-bit sums), and the
// parts of pieces at either end are kept as short texts that read as the
// parts do. Combining walks the ranges in order with the streaming sum: each
// cut piece is fed its parts' texts, and the sum between the separators
// passes when the sum coming in plus the lowest and the highest partial sum
// both fit.
#include <strcalc/block_summary.hpp>

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>

#include "calculator/separator_masks.hpp"
#include "calculator/stream_sum_internals.hpp"
#include "runtime/bytes16.hpp"
#include "runtime/swar.hpp"

namespace strcalc {
namespace detail {

// --- 128-bit sums (beside the type, where its operators are found) ---------

static Wide wide(std::int64_t value) noexcept {
  return {value < 0 ? -1 : 0, static_cast<std::uint64_t>(value)};
}

static Wide operator+(Wide a, Wide b) noexcept {
  const std::uint64_t low = a.low + b.low;
  const std::uint64_t carry = low < a.low ? 1 : 0;
  const std::uint64_t high =
      static_cast<std::uint64_t>(a.high) + static_cast<std::uint64_t>(b.high) + carry;
  return {static_cast<std::int64_t>(high), low};
}

static bool operator<(Wide a, Wide b) noexcept {
  return a.high != b.high ? a.high < b.high : a.low < b.low;
}

static bool operator==(Wide a, Wide b) noexcept { return a.high == b.high && a.low == b.low; }

// Whether the value fits 64 bits, and then it.
static bool narrow(Wide value, std::int64_t& out) noexcept {
  if (value < wide(std::numeric_limits<std::int64_t>::min()) ||
      wide(std::numeric_limits<std::int64_t>::max()) < value) {
    return false;
  }
  out = static_cast<std::int64_t>(value.low);
  return true;
}

namespace {

// --- the parts of pieces at a range's ends ---------------------------------

// A part's first bytes are kept as they are: they hold the piece's message,
// and what the bytes after them mean no longer depends on the bytes before.
constexpr std::size_t kVerbatim = kMessagePieceLimit + 1;
// What the rest of a part's digits amount to is written in at most this many.
constexpr std::size_t kRestDigits = 20;
static_assert(kVerbatim + kRestDigits + 1 <= kMaxShape);

constexpr bool isDigit(char byte) noexcept { return byte >= '0' && byte <= '9'; }

// The shape of the part `bytes`. Past its first kVerbatim bytes, a piece
// that is still valid has a digit, so there underscores are filler and a
// sign is as bad as any other byte: the rest is its digits up to its first
// bad byte. With d of them worth v, a piece before them worth a becomes
// a * 10^d + v; that is the same for d digits, or 20 when there are more
// (the piece overflows unless a is 0, then it is v), of v (v <= 2^63 has at
// most 19 digits), written with leading zeros. A larger v overflows in any
// piece, as d nines do (v > 2^63 has 19 digits or more, and 19 nines are
// past 2^63): d of them, so that a shape is never longer than its part. A
// bad byte is written as "x". `fails` is set when the part holds a byte that
// no piece may hold where it is.
PieceEdge edgeOf(std::string_view bytes, bool& fails) noexcept {
  PieceEdge edge;
  edge.length = bytes.size();
  const std::size_t kept = std::min(bytes.size(), kVerbatim);
  std::memcpy(edge.shape, bytes.data(), kept);
  edge.shapeLength = static_cast<std::uint32_t>(kept);
  for (std::size_t i = 0; i < kept; ++i) {
    const char byte = bytes[i];
    if (!isDigit(byte) && byte != '_' && (i > 0 || (byte != '+' && byte != '-'))) {
      fails = true;
    }
  }
  constexpr std::uint64_t kLimit = std::uint64_t{1} << 63;
  std::uint64_t value = 0;
  std::size_t digits = 0;  // up to kRestDigits
  bool huge = false;       // the value passed 2^63
  bool bad = false;
  const char* p = bytes.data() + kept;
  const char* const end = bytes.data() + bytes.size();
  while (p != end) {
    if (end - p >= 8) {
      // Runs of underscores, and of zeros while the value is 0, eight at a step.
      const std::uint64_t word = swar::load8(p);
      const std::uint64_t zeros = value == 0 ? bytes16::plain::equalMarks(word, '0') : 0;
      if ((zeros | bytes16::plain::equalMarks(word, '_')) == swar::kHighBits) {
        digits = std::min<std::size_t>(kRestDigits,
                                       digits + static_cast<std::size_t>(countBits64(zeros)));
        p += 8;
        continue;
      }
    }
    const char byte = *p++;
    if (isDigit(byte)) {
      const auto digit = static_cast<std::uint64_t>(byte - '0');
      if (huge || value > (kLimit - digit) / 10) {
        huge = true;
      } else {
        value = value * 10 + digit;
      }
      digits = std::min(kRestDigits, digits + 1);
    } else if (byte != '_') {
      bad = true;
      fails = true;
      break;
    }
  }
  char* out = edge.shape + kept;
  if (huge) {
    std::memset(out, '9', digits);
    out += digits;
  } else {
    for (std::size_t i = digits; i > 0; --i) {
      out[i - 1] = static_cast<char>('0' + value % 10);
      value /= 10;
    }
    out += digits;
  }
  if (bad) {
    *out++ = 'x';
  }
  edge.shapeLength = static_cast<std::uint32_t>(out - edge.shape);
  return edge;
}

std::string_view shapeOf(const PieceEdge& edge) noexcept { return {edge.shape, edge.shapeLength}; }

// --- the whole pieces between a range's first and last separator ----------

// A log whose segments are merged into one as it fills: their sum and the
// lowest and highest partial sums over all of them, exact in 128 bits.
struct MergedLog : SegmentLog {
  Wide total;
  Wide lowest;
  Wide highest;

  MergedLog() noexcept { drain = mergeAll; }

  // (The log's flag `wide` hides the conversion's name.)
  void merge(const Segment& segment) noexcept {
    lowest = std::min(lowest, total + detail::wide(segment.low));
    highest = std::max(highest, total + detail::wide(segment.high));
    total = total + detail::wide(segment.sum);
  }

  static void mergeAll(SegmentLog& log) noexcept {
    auto& merged = static_cast<MergedLog&>(log);
    for (int k = 0; k < merged.closed; ++k) {
      merged.merge(merged.segments[k]);
    }
    merged.closed = 0;
  }
};

std::uint64_t countLineFeeds(std::string_view bytes) noexcept {
  static constexpr unsigned char kLineFeed[] = {'\n'};
  const std::size_t blocks = bytes.size() / 16;
  std::uint64_t count = bytes16::native::countEqual(bytes.data(), blocks, kLineFeed);
  for (std::size_t i = blocks * 16; i < bytes.size(); ++i) {
    count += bytes[i] == '\n' ? 1U : 0U;
  }
  return count;
}

AddResult overflowError() { return Error{"OverflowError", "over- or underflow", {}}; }

}  // namespace

struct BlockSummaryAccess {
  static bool summarizeMiddle(BlockSummary& summary, std::string_view middle, std::uint64_t start);
  static CombineResult combine(const BlockSummary* summaries, std::size_t count, RereadRange reread,
                               void* context);
};

// Folds the whole pieces `middle`, which start at `start` in the text and end
// at a separator; false when one of them fails. The range's line feeds are
// counted on the way.
bool BlockSummaryAccess::summarizeMiddle(BlockSummary& summary, std::string_view middle,
                                         std::uint64_t start) {
  StreamSum sum;
  MergedLog log;
  RangeFold fold;
  fold.log = &log;
  // Positions are counted from the range: line 1 is the range's first line.
  StreamSumAccess::resume(sum, 0, {start, 1, 1});
  const bool going = StreamSumAccess::feedRange(sum, middle, fold);
  MergedLog::mergeAll(log);
  log.merge({fold.sum, fold.low, fold.high});
  summary.sum_ = log.total;
  summary.lowest_ = log.lowest;
  summary.highest_ = log.highest;
  if (going) {
    // The tail holds no separator, and neither does the head before the
    // first one.
    const TextPosition tail = StreamSumAccess::next(sum);
    summary.lineFeeds_ = tail.line - 1 + (summary.firstIsLineFeed_ ? 1 : 0);
    summary.lastLineEnd_ =
        tail.line > 1 ? tail.offset - (tail.column - 1) : (summary.firstIsLineFeed_ ? start : 0);
    return true;
  }
  const TextPosition at = sum.errorPosition();
  const AddResult result = sum.finish();
  const Error& error = result.error();
  summary.failure_ = error.name == "ValueError" ? 1 : 2;
  summary.failOffset_ = at.offset;
  // The first separator, before `start`, counts too.
  summary.failLineFeeds_ = at.line - 1 + (summary.firstIsLineFeed_ ? 1 : 0);
  summary.failLineEnd_ =
      at.line > 1 ? at.offset - (at.column - 1) : (summary.firstIsLineFeed_ ? start : 0);
  summary.messageLength_ =
      static_cast<std::uint32_t>(std::min(error.msg.size(), BlockSummary::kMaxMessage));
  std::memcpy(summary.message_, error.msg.data(), summary.messageLength_);
  return false;
}

}  // namespace detail

BlockSummary::BlockSummary() noexcept = default;

BlockSummary BlockSummary::summarize(std::string_view bytes, std::uint64_t offset) {
  BlockSummary summary;
  summary.offset_ = offset;
  summary.length_ = bytes.size();
  const char* const begin = bytes.data();
  const char* const end = begin + bytes.size();
  const char* const first = firstSeparator(begin, end);
  if (first == end) {
    // No separator, so no line feed either.
    summary.head_ = detail::edgeOf(bytes, summary.edgeFails_);
    return summary;
  }
  const char* last = end;
  while (!isSeparator(last[-1])) {
    --last;
  }
  summary.separated_ = true;
  summary.firstIsLineFeed_ = *first == '\n';
  const auto headLength = static_cast<std::size_t>(first - begin);
  const auto tailStart = static_cast<std::size_t>(last - begin);
  summary.head_ = detail::edgeOf(bytes.substr(0, headLength), summary.edgeFails_);
  summary.tail_ = detail::edgeOf(bytes.substr(tailStart), summary.edgeFails_);
  if (!detail::BlockSummaryAccess::summarizeMiddle(
          summary, bytes.substr(headLength + 1, tailStart - headLength - 1),
          offset + headLength + 1)) {
    // The fold stopped at the failing piece: the line feeds are counted apart.
    summary.lineFeeds_ = detail::countLineFeeds(bytes);
    const std::size_t lastLineFeed = bytes.rfind('\n');
    summary.lastLineEnd_ = lastLineFeed == std::string_view::npos ? 0 : offset + lastLineFeed + 1;
  }
  return summary;
}

namespace {

// --- the byte layout -------------------------------------------------------

constexpr char kMagic[4] = {'S', 'C', 'B', 'S'};
constexpr std::uint32_t kVersion = 1;
constexpr unsigned kSeparated = 1;
constexpr unsigned kFirstIsLineFeed = 2;
constexpr unsigned kEdgeFails = 4;

// CRC-32 (the polynomial of zlib and Ethernet, reflected).
std::uint32_t crc32(std::string_view bytes) noexcept {
  std::uint32_t crc = 0xFFFFFFFFU;
  for (const char byte : bytes) {
    crc ^= static_cast<unsigned char>(byte);
    for (int bit = 0; bit < 8; ++bit) {
      crc = (crc >> 1) ^ (0xEDB88320U & (0U - (crc & 1U)));
    }
  }
  return ~crc;
}

class Writer {
 public:
  void putInt(std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) {
      out_ += static_cast<char>(value >> (8 * i) & 0xFF);
    }
  }
  void putBytes(const char* bytes, std::size_t count) { out_.append(bytes, count); }
  void putWide(const detail::Wide& value) {
    putInt(value.low, 8);
    putInt(static_cast<std::uint64_t>(value.high), 8);
  }
  std::string take() {
    putInt(crc32(out_), 4);
    return std::move(out_);
  }

 private:
  std::string out_;
};

class Reader {
 public:
  explicit Reader(std::string_view bytes) noexcept : bytes_(bytes) {}
  bool getWord(std::uint64_t& value, int bytes) noexcept {
    if (bytes_.size() - at_ < static_cast<std::size_t>(bytes)) {
      return false;
    }
    value = 0;
    for (int i = 0; i < bytes; ++i) {
      value |= std::uint64_t{static_cast<unsigned char>(bytes_[at_++])} << (8 * i);
    }
    return true;
  }
  template <class T>
  bool getInt(T& value, int bytes) noexcept {
    std::uint64_t got = 0;
    if (!getWord(got, bytes)) {
      return false;
    }
    value = static_cast<T>(got);
    return true;
  }
  bool getBytes(char* out, std::size_t count) noexcept {
    if (bytes_.size() - at_ < count) {
      return false;
    }
    std::memcpy(out, bytes_.data() + at_, count);
    at_ += count;
    return true;
  }
  bool getWide(detail::Wide& value) noexcept {
    std::uint64_t high = 0;
    if (!getWord(value.low, 8) || !getWord(high, 8)) {
      return false;
    }
    value.high = static_cast<std::int64_t>(high);
    return true;
  }
  [[nodiscard]] bool atEnd() const noexcept { return at_ == bytes_.size(); }

 private:
  std::string_view bytes_;
  std::size_t at_ = 0;
};

void putEdge(Writer& out, const detail::PieceEdge& edge) {
  out.putInt(edge.length, 8);
  out.putInt(edge.shapeLength, 1);
  out.putBytes(edge.shape, edge.shapeLength);
}

bool getEdge(Reader& in, detail::PieceEdge& edge) noexcept {
  return in.getInt(edge.length, 8) && in.getInt(edge.shapeLength, 1) &&
         edge.shapeLength <= detail::kMaxShape && edge.shapeLength <= edge.length &&
         in.getBytes(edge.shape, edge.shapeLength);
}

}  // namespace

std::string BlockSummary::serialize() const {
  Writer out;
  out.putBytes(kMagic, sizeof kMagic);
  out.putInt(kVersion, 4);
  out.putInt(offset_, 8);
  out.putInt(length_, 8);
  out.putInt(lineFeeds_, 8);
  out.putInt(lastLineEnd_, 8);
  out.putInt((separated_ ? kSeparated : 0U) | (firstIsLineFeed_ ? kFirstIsLineFeed : 0U) |
                 (edgeFails_ ? kEdgeFails : 0U),
             1);
  out.putInt(failure_, 1);
  putEdge(out, head_);
  putEdge(out, tail_);
  out.putWide(sum_);
  out.putWide(lowest_);
  out.putWide(highest_);
  if (failure_ != 0) {
    out.putInt(failOffset_, 8);
    out.putInt(failLineFeeds_, 8);
    out.putInt(failLineEnd_, 8);
    out.putInt(messageLength_, 1);
    out.putBytes(message_, messageLength_);
  }
  return out.take();
}

bool BlockSummary::deserialize(std::string_view bytes, BlockSummary& out) noexcept {
  if (bytes.size() < sizeof kMagic + 8 || std::memcmp(bytes.data(), kMagic, sizeof kMagic) != 0) {
    return false;
  }
  const std::string_view body = bytes.substr(0, bytes.size() - 4);
  Reader in(bytes);
  BlockSummary s;
  char magic[sizeof kMagic];
  std::uint32_t version = 0;
  std::uint32_t checksum = 0;
  unsigned flags = 0;
  if (!in.getBytes(magic, sizeof magic) || !in.getInt(version, 4) || version != kVersion ||
      !Reader(bytes.substr(body.size())).getInt(checksum, 4) || checksum != crc32(body)) {
    return false;
  }
  if (!in.getInt(s.offset_, 8) || !in.getInt(s.length_, 8) || !in.getInt(s.lineFeeds_, 8) ||
      !in.getInt(s.lastLineEnd_, 8) || !in.getInt(flags, 1) || !in.getInt(s.failure_, 1) ||
      !getEdge(in, s.head_) || !getEdge(in, s.tail_) || !in.getWide(s.sum_) ||
      !in.getWide(s.lowest_) || !in.getWide(s.highest_)) {
    return false;
  }
  if (s.failure_ != 0 &&
      (!in.getInt(s.failOffset_, 8) || !in.getInt(s.failLineFeeds_, 8) ||
       !in.getInt(s.failLineEnd_, 8) || !in.getInt(s.messageLength_, 1) || s.messageLength_ == 0 ||
       s.messageLength_ > kMaxMessage || !in.getBytes(s.message_, s.messageLength_))) {
    return false;
  }
  std::uint64_t checked = 0;
  if (!in.getInt(checked, 4) || !in.atEnd()) {
    return false;
  }
  s.separated_ = (flags & kSeparated) != 0;
  s.firstIsLineFeed_ = (flags & kFirstIsLineFeed) != 0;
  s.edgeFails_ = (flags & kEdgeFails) != 0;
  // Fields that no range gives.
  const std::uint64_t end = s.offset_ + s.length_;
  const detail::Wide zero{};
  const bool lineFeedsFit =
      s.lineFeeds_ <= s.length_ && (s.lineFeeds_ == 0) == (s.lastLineEnd_ == 0) &&
      (s.lastLineEnd_ == 0 || (s.lastLineEnd_ > s.offset_ && s.lastLineEnd_ <= end));
  const bool edgesFit = s.separated_ ? s.head_.length + s.tail_.length < s.length_ &&
                                           (!s.firstIsLineFeed_ || s.lineFeeds_ > 0)
                                     : s.head_.length == s.length_ && s.tail_.length == 0 &&
                                           s.lineFeeds_ == 0 && !s.firstIsLineFeed_;
  const bool sumsFit = !(zero < s.lowest_) && !(s.highest_ < zero) && !(s.sum_ < s.lowest_) &&
                       !(s.highest_ < s.sum_);
  const std::uint64_t middleStart = s.offset_ + s.head_.length + 1;
  const bool failureFits =
      s.failure_ == 0 ? s.failOffset_ == 0 && s.failLineFeeds_ == 0 && s.failLineEnd_ == 0
                      : s.failure_ <= 2 && s.separated_ && s.failOffset_ >= middleStart &&
                            s.failOffset_ < end - s.tail_.length &&
                            s.failLineFeeds_ <= s.lineFeeds_ && s.failLineEnd_ <= s.failOffset_;
  if (end < s.offset_ || (flags & ~(kSeparated | kFirstIsLineFeed | kEdgeFails)) != 0 ||
      !lineFeedsFit || !edgesFit || !sumsFit || !failureFits) {
    return false;
  }
  out = s;
  return true;
}

bool operator==(const BlockSummary& a, const BlockSummary& b) noexcept {
  // Every field; the bytes of a shape or a message past its length are 0.
  const auto sameEdge = [](const detail::PieceEdge& x, const detail::PieceEdge& y) {
    return x.length == y.length && x.shapeLength == y.shapeLength &&
           std::memcmp(x.shape, y.shape, x.shapeLength) == 0;
  };
  return a.offset_ == b.offset_ && a.length_ == b.length_ && a.lineFeeds_ == b.lineFeeds_ &&
         a.lastLineEnd_ == b.lastLineEnd_ && a.separated_ == b.separated_ &&
         a.firstIsLineFeed_ == b.firstIsLineFeed_ && a.edgeFails_ == b.edgeFails_ &&
         sameEdge(a.head_, b.head_) && sameEdge(a.tail_, b.tail_) && a.sum_ == b.sum_ &&
         a.lowest_ == b.lowest_ && a.highest_ == b.highest_ && a.failure_ == b.failure_ &&
         a.failOffset_ == b.failOffset_ && a.failLineFeeds_ == b.failLineFeeds_ &&
         a.failLineEnd_ == b.failLineEnd_ && a.messageLength_ == b.messageLength_ &&
         std::memcmp(a.message_, b.message_, a.messageLength_) == 0;
}

namespace detail {

CombineResult BlockSummaryAccess::combine(const BlockSummary* summaries, std::size_t count,
                                          RereadRange reread, void* context) {
  CombineResult combined;
  std::uint64_t expected = 0;
  for (std::size_t k = 0; k < count; ++k) {
    const BlockSummary& s = summaries[k];
    if (s.offset_ != expected || s.offset_ + s.length_ < s.offset_) {
      combined.result = Error{
          "UsageError",
          "block summary " + std::to_string(k + 1) + " of " + std::to_string(count) +
              " starts at " + std::to_string(s.offset_) + ", not at " + std::to_string(expected) +
              (k == 0 ? ", the text's start" : ", where the one before it ends"),
          {}};
      return combined;
    }
    expected = s.offset_ + s.length_;
  }

  // The streaming sum walks the pieces cut by the ranges' ends; its partial
  // sum is the text's before the piece it holds.
  StreamSum walker;
  std::uint64_t lineFeeds = 0;  // before the range
  std::uint64_t lineEnd = 0;    // where the line of the range's start starts
  const auto failHere = [&]() {
    combined.position = walker.errorPosition();
    combined.positionKnown = true;
    combined.result = walker.finish();
    return combined;
  };
  const auto at = [&](std::uint64_t offset, std::uint64_t feeds, std::uint64_t end) {
    return TextPosition{offset, feeds + 1, offset - end + 1};
  };
  for (std::size_t k = 0; k < count; ++k) {
    const BlockSummary& s = summaries[k];
    if (!s.separated_) {
      if (!walker.feed(shapeOf(s.head_))) {
        return failHere();
      }
      continue;
    }
    const char separator = s.firstIsLineFeed_ ? '\n' : ',';
    if (!walker.feed(shapeOf(s.head_)) || !walker.feed({&separator, 1})) {
      return failHere();
    }
    std::int64_t partial = StreamSumAccess::partial(walker);
    const std::uint64_t middleStart = s.offset_ + s.head_.length + 1;
    const std::uint64_t middleFeeds = lineFeeds + (s.firstIsLineFeed_ ? 1 : 0);
    const std::uint64_t middleLineEnd = s.firstIsLineFeed_ ? middleStart : lineEnd;
    std::int64_t low = 0;
    std::int64_t high = 0;
    std::int64_t after = 0;
    if (narrow(wide(partial) + s.lowest_, low) && narrow(wide(partial) + s.highest_, high)) {
      if (s.failure_ != 0) {
        combined.result = Error{s.failure_ == 1 ? "ValueError" : "OverflowError",
                                std::string(s.message_, s.messageLength_),
                                {}};
        combined.positionKnown = true;
        combined.position = at(s.failOffset_, lineFeeds + s.failLineFeeds_,
                               s.failLineEnd_ != 0 ? s.failLineEnd_ : lineEnd);
        return combined;
      }
      (void)narrow(wide(partial) + s.sum_, after);  // between the lowest and the highest
      partial = after;
    } else {
      // The sum leaves the range between the separators; where, only the
      // bytes tell.
      combined.result = overflowError();
      const std::uint64_t middleEnd =
          s.failure_ != 0 ? s.failOffset_ : s.offset_ + s.length_ - s.tail_.length;
      std::string bytes;
      if (reread != nullptr && reread(context, middleStart, middleEnd - middleStart, bytes) &&
          bytes.size() == middleEnd - middleStart) {
        StreamSum again;
        StreamSumAccess::resume(again, partial, at(middleStart, middleFeeds, middleLineEnd));
        if (!again.feed(bytes)) {
          const TextPosition where = again.errorPosition();
          if (again.finish().error().name == "OverflowError") {
            combined.positionKnown = true;
            combined.position = where;
          }
        }
      }
      return combined;
    }
    lineFeeds += s.lineFeeds_;
    if (s.lastLineEnd_ != 0) {
      lineEnd = s.lastLineEnd_;
    }
    const std::uint64_t tailStart = s.offset_ + s.length_ - s.tail_.length;
    StreamSumAccess::resume(walker, partial, at(tailStart, lineFeeds, lineEnd));
    if (!walker.feed(shapeOf(s.tail_))) {
      return failHere();
    }
  }
  combined.result = walker.finish();
  if (!combined.result.ok()) {
    combined.positionKnown = true;
    combined.position = walker.errorPosition();
  }
  return combined;
}

}  // namespace detail

CombineResult combine(const BlockSummary* summaries, std::size_t count, RereadRange reread,
                      void* context) {
  return detail::BlockSummaryAccess::combine(summaries, count, reread, context);
}

}  // namespace strcalc
