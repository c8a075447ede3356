// The field sums' reader of records, fields and values, fed bytes in parts:
// one state machine for the text sum, the streaming sum, the blocks of the
// parallel sum and their summaries. What is done with each selected value is
// the fold's (a template parameter): the checked sums of the text, or a
// block's sums from 0 and their extremes.
#pragma once

#include <strcalc/decimal.hpp>
#include <strcalc/field_sum.hpp>
#include <strcalc/stream_sum.hpp>

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "calculator/decimal_units.hpp"
#include "calculator/field_structure.hpp"
#include "calculator/units128.hpp"

namespace strcalc::detail {

// What the reader needs of the options, worked out once.
struct FieldConfig {
  char delimiter = ',';
  char point = '.';
  char thousands = 0;
  bool header = false;
  bool byName = false;              // the fields are named: resolved from the header
  std::vector<std::string> wanted;  // those names
  std::vector<std::size_t> fields;  // the selection by index (once resolved)
  std::size_t needed = 0;           // fields a record needs: the largest index, plus one
  std::vector<std::vector<std::size_t>> slotsOf;  // per field index: the sums it feeds
  std::vector<std::string> na;
  std::size_t longestNa = 0;
  std::string problem;  // why the options cannot be used

  void select(const std::vector<std::size_t>& indices) {
    fields = indices;
    needed = 0;
    for (const std::size_t index : indices) {
      needed = std::max(needed, index + 1);
    }
    slotsOf.assign(needed, {});
    for (std::size_t slot = 0; slot < indices.size(); ++slot) {
      slotsOf[indices[slot]].push_back(slot);
    }
  }
};

FieldConfig configOf(const FieldOptions& options);

// Error kinds, as the reader keeps them.
enum class Failure : unsigned char { kNone, kValue, kOverflow, kUsage };

// The message words.
inline constexpr std::string_view kInvalidNumber = "invalid number: ";
inline constexpr std::string_view kBlanksAround = "blanks around a value: ";
inline constexpr std::string_view kNumberRange = "number out of range: ";
inline constexpr std::string_view kSumRange = "over- or underflow";
inline constexpr std::string_view kQuoteInside = "quote inside an unquoted field";
inline constexpr std::string_view kAfterQuote = "bytes after a closing quote";
inline constexpr std::string_view kLoneCr = "carriage return without a line feed";
inline constexpr std::string_view kUnterminated = "unterminated quote";

std::string shortRecordMessage(std::size_t has, std::size_t needed);

constexpr bool isBlank(char byte) noexcept { return byte == ' ' || byte == '\t'; }

// One value's bytes, read as they come: its grammar checked and its digits
// taken, its first bytes kept for a message and for the `na` texts.
class NumberReader {
 public:
  enum class Outcome : unsigned char { kEmpty, kValue, kInvalid, kBlanks, kTooBig };

  void reset() noexcept {
    length_ = 0;
    bad_ = false;
    negative_ = false;
    phase_ = 0;
    anyDigit_ = false;
    grouped_ = false;
    groupDigits_ = 0;
    significant_ = 0;
    scale_ = 0;
    magnitude_ = {};
    first_ = 0;
    last_ = 0;
  }

  // Takes the value's next bytes.
  void take(const FieldConfig& config, const char* p, std::size_t n) noexcept {
    if (n == 0) {
      return;
    }
    if (length_ < kKept) {
      // Below kKept, so the rest fits a size on every target.
      const std::size_t keep = std::min(n, kKept - static_cast<std::size_t>(length_));
      std::memcpy(kept_ + length_, p, keep);
    }
    if (length_ == 0) {
      first_ = p[0];
    }
    last_ = p[n - 1];
    length_ += n;
    for (std::size_t i = 0; i < n && !bad_; ++i) {
      step(config, p[i]);
    }
  }

  [[nodiscard]] Outcome finish(const FieldConfig& config, Decimal& value) const noexcept {
    if (length_ == 0) {
      return Outcome::kEmpty;
    }
    if (length_ <= config.longestNa) {
      const std::string_view text(kept_, static_cast<std::size_t>(length_));
      for (const std::string& na : config.na) {
        if (text == na) {
          return Outcome::kEmpty;
        }
      }
    }
    if (isBlank(first_) || isBlank(last_)) {
      return Outcome::kBlanks;
    }
    if (bad_ || !anyDigit_ || (grouped_ && phase_ < 2 && groupDigits_ != 3)) {
      return Outcome::kInvalid;
    }
    if (significant_ > Decimal::kMaxDigits || scale_ > Decimal::kMaxScale) {
      return Outcome::kTooBig;
    }
    value = decimalOf({magnitude_, negative_ && magnitude_ != U128{}}, scale_);
    return Outcome::kValue;
  }

  // The value's text for a message: its first bytes, "..." after a longer one.
  [[nodiscard]] std::string messageText() const {
    std::string text(
        kept_, static_cast<std::size_t>(std::min<std::uint64_t>(length_, kMessagePieceLimit)));
    if (length_ > kMessagePieceLimit) {
      text += "...";
    }
    return text;
  }

 private:
  // Enough for a message's piece and one more, and for the longest na text
  // the options allow to be compared.
  static constexpr std::size_t kKept = 256;

  void step(const FieldConfig& config, char byte) noexcept {
    if (byte >= '0' && byte <= '9') {
      phase_ = phase_ == 0 ? 1 : phase_;
      anyDigit_ = true;
      if (phase_ == 2) {
        ++scale_;
      } else {
        ++groupDigits_;
      }
      if (significant_ == 0 && byte == '0') {
        return;
      }
      if (++significant_ <= Decimal::kMaxDigits) {
        const auto digit = static_cast<std::uint64_t>(byte - '0');
        if (magnitude_.high == 0 && magnitude_.low < kPow10[18]) {
          magnitude_.low = magnitude_.low * 10 + digit;
        } else {
          static_cast<void>(mulU128(magnitude_, 10, magnitude_));
          static_cast<void>(addU128(magnitude_, U128{0, digit}, magnitude_));
        }
      }
      return;
    }
    if (phase_ == 0 && (byte == '+' || byte == '-')) {
      negative_ = byte == '-';
      phase_ = 1;
      return;
    }
    if (byte == config.point && phase_ < 2) {
      if (grouped_ && groupDigits_ != 3) {
        bad_ = true;
      }
      phase_ = 2;
      return;
    }
    if (config.thousands != 0 && byte == config.thousands && phase_ < 2) {
      if (grouped_ ? groupDigits_ != 3 : groupDigits_ < 1 || groupDigits_ > 3) {
        bad_ = true;
      }
      grouped_ = true;
      groupDigits_ = 0;
      phase_ = 1;
      return;
    }
    bad_ = true;
  }

  std::uint64_t length_ = 0;
  bool bad_ = false;
  bool negative_ = false;
  int phase_ = 0;  // 0: nothing yet; 1: the integer part (after a sign); 2: after the point
  bool anyDigit_ = false;
  bool grouped_ = false;
  int groupDigits_ = 0;
  int significant_ = 0;
  int scale_ = 0;
  U128 magnitude_;
  char first_ = 0;
  char last_ = 0;
  char kept_[kKept] = {};
};

// A value [b, e) of the common form, a sign, at most eight digits, a point
// and at most eight digits, read a word at a time into its units and scale;
// false for any other (left to the byte-wise reading). Reads up to 32 bytes
// from b, which `readable` must allow.
inline bool wordValue(const char* b, const char* e, const char* readable, char point,
                      std::int64_t& units, int& scale) noexcept {
  if (readable - b < 32 || b == e) {
    return false;
  }
  const bool negative = *b == '-';
  b += (*b == '-' || *b == '+') ? 1 : 0;
  const auto length = static_cast<std::size_t>(e - b);
  if (length == 0 || length > 17) {
    return false;
  }
  const std::uint64_t first = loadWord(b);
  const std::uint64_t points = equalBytes(first, static_cast<unsigned char>(point));
  std::size_t at = 0;  // where the point is, or length
  if (points != 0) {
    at = static_cast<std::size_t>(__builtin_ctzll(points)) / 8;
  } else {
    const std::uint64_t more = equalBytes(loadWord(b + 8), static_cast<unsigned char>(point));
    at = more != 0 ? 8 + static_cast<std::size_t>(__builtin_ctzll(more)) / 8 : 16;
  }
  std::size_t integers = length;
  std::size_t fraction = 0;
  if (at < length) {
    integers = at;
    fraction = length - at - 1;
  }
  if (integers + fraction <= 8 && integers + fraction > 0 && (at < 8 || at >= length)) {
    // One word of digits: the bytes after a point moved down over it.
    const std::uint64_t below = at < 8 ? (std::uint64_t{1} << (8 * at)) - 1 : ~std::uint64_t{0};
    const std::uint64_t after =
        (first >> 8) | (static_cast<std::uint64_t>(static_cast<unsigned char>(b[8])) << 56);
    std::uint64_t magnitude = 0;
    if (!wordDigits((first & below) | (after & ~below), integers + fraction, magnitude)) {
      return false;
    }
    units = negative ? -static_cast<std::int64_t>(magnitude) : static_cast<std::int64_t>(magnitude);
    scale = static_cast<int>(fraction);
    return true;
  }
  std::uint64_t high = 0;
  std::uint64_t low = 0;
  if (integers > 8 || fraction > 8 || integers + fraction == 0 ||
      !wordDigits(first, integers, high) || !wordDigits(loadWord(b + at + 1), fraction, low)) {
    return false;
  }
  static_assert(sizeof(kPow10[0]) == 8);
  const auto magnitude = static_cast<std::int64_t>(high * kPow10[fraction] + low);
  units = negative ? -magnitude : magnitude;
  scale = static_cast<int>(fraction);
  return true;
}

// Adds the values of a run from `k` on to `count` (kNoValue's skipped)
// while they are at `scale` and the count does not overflow, calling
// `each(count)` after each; gives where it stopped (n when it took all).
template <class Each>
std::size_t countRun(const std::int64_t* units, const std::uint8_t* scales, std::size_t k,
                     std::size_t n, int scale, std::int64_t& count, Each each) noexcept {
  std::int64_t sum = count;
  for (; k < n; ++k) {
    std::int64_t next = 0;
    if (scales[k] == kNoValue) {
      continue;
    }
    if (scales[k] != scale || __builtin_add_overflow(sum, units[k], &next)) {
      break;
    }
    sum = next;
    each(sum);
  }
  count = sum;
  return k;
}

// Where the reader stands in the text.
struct ReadPoint {
  std::uint64_t at = 0;         // the offset of the next byte
  std::uint64_t lineFeeds = 0;  // before it
  std::uint64_t lineStart = 0;  // the offset after the last line feed before it
  std::uint64_t records = 0;    // records ended before it (the header included)
};

// The reader's states between bytes.
enum class ReadState : unsigned char {
  kBom,            // at the text's start: a byte order mark may follow
  kRecordStart,    // at a record's first byte (or an empty line's)
  kRecordStartCr,  // a carriage return at a record's start
  kFieldStart,     // after a delimiter
  kUnquoted,       // in an unquoted field
  kQuoted,         // inside quotes
  kQuoteInQuoted,  // a quote inside quotes: a closing one, or the first of ""
  kCr,             // a carriage return after a field
  kFailed,
};

// The records, fields and values of a text, fed in parts; `Fold` receives the
// selected values: `bool value(std::size_t slot, const Decimal&)`, false when
// the partial sum leaves the range; `void recordEnd()` after each summed
// record (`void recordEnds(std::size_t n)` after n at once, read from the
// structure); `void beforeError()` when the text fails.
template <class Fold>
class FieldReader {
 public:
  // A selection by name is resolved into `config` when the header ends, so
  // such a config is the reader's alone.
  FieldReader(FieldConfig& config, Fold& fold) : config_(&config), fold_(&fold) {
    headerPending_ = config.header;
  }

  // Starts at a record's first byte, past any header, at `point`.
  void startAtRecord(const ReadPoint& point) noexcept {
    point_ = point;
    lastRecordStart_ = point;
    state_ = ReadState::kRecordStart;
    headerPending_ = false;
  }

  [[nodiscard]] const ReadPoint& point() const noexcept { return point_; }
  // Where the last record start read lies (after a record's or an empty
  // line's end); the reader's start until then.
  [[nodiscard]] const ReadPoint& lastRecordStart() const noexcept { return lastRecordStart_; }
  [[nodiscard]] ReadState state() const noexcept { return state_; }
  [[nodiscard]] bool failed() const noexcept { return state_ == ReadState::kFailed; }
  [[nodiscard]] bool atRecordStart() const noexcept { return state_ == ReadState::kRecordStart; }
  // True until the header record has ended.
  [[nodiscard]] bool headerPending() const noexcept { return headerPending_; }
  [[nodiscard]] const std::vector<std::string>& headerNames() const noexcept { return names_; }
  // Inside a quoted field (a quote inside quotes being a closing one).
  [[nodiscard]] bool insideQuotes() const noexcept { return state_ == ReadState::kQuoted; }

  [[nodiscard]] Failure failure() const noexcept { return failure_; }
  [[nodiscard]] const std::string& message() const noexcept { return message_; }
  [[nodiscard]] const FieldPosition& position() const noexcept { return failedAt_; }

  // Moves to `point`, a record's start, past what a block summary folded.
  void jumpTo(const ReadPoint& point) noexcept {
    point_ = point;
    lastRecordStart_ = point;
    state_ = ReadState::kRecordStart;
  }

  // Takes the next bytes; false once the text fails.
  bool feed(const char* p, std::size_t n) {
    const char* const end = p + n;
    while (p < end && state_ != ReadState::kFailed && !(stopAtHeader_ && headerJustEnded_)) {
      if (state_ == ReadState::kRecordStart && !headerPending_) {
        p = wholeRecords(p, end);
        if (p == end || state_ == ReadState::kFailed) {
          break;
        }
      }
      p = step(p, end);
    }
    return state_ != ReadState::kFailed;
  }

  // Ends the text; false when it fails.
  bool finish() {
    switch (state_) {
      case ReadState::kBom:
        // A text of fewer bytes than a mark: they are the first field's.
        replayBom();
        return finish();
      case ReadState::kRecordStart:
      case ReadState::kFailed:
        break;
      case ReadState::kRecordStartCr:
      case ReadState::kCr:
        fail(Failure::kValue, std::string(kLoneCr), fieldStart_);
        break;
      case ReadState::kFieldStart:
        beginField(point_.at);
        [[fallthrough]];
      case ReadState::kUnquoted:
      case ReadState::kQuoteInQuoted:
        if (endField()) {
          endRecord();
        }
        break;
      case ReadState::kQuoted:
        fail(Failure::kValue, std::string(kUnterminated), fieldStart_);
        break;
    }
    return state_ != ReadState::kFailed;
  }

  // Fails with `message` at `where`, found by a block's reading.
  void failAt(Failure failure, const std::string& message, const FieldPosition& where) {
    fail(failure, message, where);
  }

  // Reads no further than the header's end.
  void stopAtHeader() noexcept { stopAtHeader_ = true; }

  // Fails with a UsageError (a name the header lacks).
  void failUsage(std::string message) {
    failure_ = Failure::kUsage;
    message_ = std::move(message);
    state_ = ReadState::kFailed;
  }

  // Where the next byte lies, as a field position.
  [[nodiscard]] FieldPosition here() const noexcept {
    return {point_.at, point_.lineFeeds + 1, point_.at - point_.lineStart + 1, point_.records + 1,
            0};
  }

 private:
  void lineFeed(std::uint64_t offset) noexcept {
    ++point_.lineFeeds;
    point_.lineStart = offset + 1;
  }

  // The byte before point_.at ended a record or an empty line.
  void recordStartsHere() noexcept { lastRecordStart_ = point_; }

  void beginRecord(std::uint64_t offset) noexcept {
    recordStart_ = {offset, point_.lineFeeds + 1, offset - point_.lineStart + 1, point_.records + 1,
                    0};
    fieldIndex_ = 0;
  }

  void beginField(std::uint64_t offset) noexcept {
    fieldStart_ = {offset, point_.lineFeeds + 1, offset - point_.lineStart + 1, point_.records + 1,
                   fieldIndex_ + 1};
    collect_ = headerPending_ ? Collect::kName
               : fieldIndex_ < config_->slotsOf.size() && !config_->slotsOf[fieldIndex_].empty()
                   ? Collect::kValue
                   : Collect::kNone;
    if (collect_ == Collect::kValue) {
      number_.reset();
    } else if (collect_ == Collect::kName) {
      name_.clear();
    }
  }

  void content(const char* p, std::size_t n) {
    if (collect_ == Collect::kValue) {
      number_.take(*config_, p, n);
    } else if (collect_ == Collect::kName) {
      name_.append(p, n);
    }
  }

  void fail(Failure failure, std::string message, const FieldPosition& where) {
    fold_->beforeError();
    failure_ = failure;
    message_ = std::move(message);
    failedAt_ = where;
    state_ = ReadState::kFailed;
  }

  // Ends the current field; false when it fails.
  bool endField() {
    if (collect_ == Collect::kName) {
      names_.push_back(name_);
    } else if (collect_ == Collect::kValue) {
      Decimal value;
      switch (number_.finish(*config_, value)) {
        case NumberReader::Outcome::kEmpty:
          break;
        case NumberReader::Outcome::kValue:
          for (const std::size_t slot : config_->slotsOf[fieldIndex_]) {
            if (!fold_->value(slot, value)) {
              fail(Failure::kOverflow, std::string(kSumRange), fieldStart_);
              return false;
            }
          }
          break;
        case NumberReader::Outcome::kInvalid:
          fail(Failure::kValue, std::string(kInvalidNumber) + number_.messageText(), fieldStart_);
          return false;
        case NumberReader::Outcome::kBlanks:
          fail(Failure::kValue, std::string(kBlanksAround) + number_.messageText(), fieldStart_);
          return false;
        case NumberReader::Outcome::kTooBig:
          fail(Failure::kOverflow, std::string(kNumberRange) + number_.messageText(), fieldStart_);
          return false;
      }
    }
    ++fieldIndex_;
    return true;
  }

  // Ends the current record, its last field ended; false when it fails.
  bool endRecord() {
    if (headerPending_ && config_->byName) {
      std::vector<std::size_t> indices;
      std::string problem = resolveFieldNames(names_, config_->wanted, indices);
      if (!problem.empty()) {
        fold_->beforeError();
        failUsage(std::move(problem));
        return false;
      }
      config_->select(indices);
      headerPending_ = false;
      headerJustEnded_ = true;
      ++point_.records;
      state_ = ReadState::kRecordStart;
      recordStartsHere();
      return true;
    }
    if (fieldIndex_ < config_->needed) {
      fail(Failure::kValue, shortRecordMessage(fieldIndex_, config_->needed), recordStart_);
      return false;
    }
    if (headerPending_) {
      headerPending_ = false;
      headerJustEnded_ = true;
    } else {
      fold_->recordEnd();
    }
    ++point_.records;
    state_ = ReadState::kRecordStart;
    recordStartsHere();
    return true;
  }

 public:
  // True once, after the header record ended (then the names are known).
  bool takeHeaderEnd() noexcept {
    const bool ended = headerJustEnded_;
    headerJustEnded_ = false;
    return ended;
  }

 private:
  // Bytes that began like a byte order mark but are not one: read as text.
  void replayBom() {
    static constexpr char kMark[3] = {'\xef', '\xbb', '\xbf'};
    const auto matched = static_cast<std::size_t>(bomMatched_);
    state_ = ReadState::kRecordStart;
    point_.at = 0;
    if (matched > 0) {
      feed(kMark, matched);
    }
  }

  // One step from `p`: a run of bytes in one state; the next byte to read.
  const char* step(const char* p, const char* end) {
    const char delimiter = config_->delimiter;
    switch (state_) {
      case ReadState::kBom: {
        static constexpr char kMark[3] = {'\xef', '\xbb', '\xbf'};
        if (*p == kMark[bomMatched_]) {
          ++bomMatched_;
          ++point_.at;
          if (bomMatched_ == 3) {
            state_ = ReadState::kRecordStart;
          }
          return p + 1;
        }
        replayBom();
        return p;
      }
      case ReadState::kRecordStart: {
        const char byte = *p;
        if (byte == '\n') {
          lineFeed(point_.at);
          ++point_.at;
          recordStartsHere();
          return p + 1;
        }
        beginRecord(point_.at);
        if (byte == '\r') {
          fieldStart_ = {point_.at, point_.lineFeeds + 1, point_.at - point_.lineStart + 1,
                         point_.records + 1, 1};
          state_ = ReadState::kRecordStartCr;
          ++point_.at;
          return p + 1;
        }
        state_ = ReadState::kFieldStart;
        return p;
      }
      case ReadState::kRecordStartCr:
        if (*p == '\n') {
          lineFeed(point_.at);
          ++point_.at;
          state_ = ReadState::kRecordStart;
          recordStartsHere();
          return p + 1;
        }
        fail(Failure::kValue, std::string(kLoneCr), fieldStart_);
        return p;
      case ReadState::kFieldStart: {
        beginField(point_.at);
        const char byte = *p;
        if (byte == '"') {
          state_ = ReadState::kQuoted;
          ++point_.at;
          return p + 1;
        }
        state_ = ReadState::kUnquoted;
        return p;
      }
      case ReadState::kUnquoted: {
        // The field's bytes up to the first that ends it or is not its own.
        const char* stop = findUnquotedStop(p, end, delimiter);
        content(p, static_cast<std::size_t>(stop - p));
        point_.at += static_cast<std::uint64_t>(stop - p);
        if (stop == end) {
          return stop;
        }
        return fieldByte(stop);
      }
      case ReadState::kQuoted: {
        const char* stop = findQuotedStop(p, end);
        // Line feeds inside quotes still end physical lines.
        countLineFeeds(p, stop);
        content(p, static_cast<std::size_t>(stop - p));
        point_.at += static_cast<std::uint64_t>(stop - p);
        if (stop == end) {
          return stop;
        }
        state_ = ReadState::kQuoteInQuoted;
        ++point_.at;
        return stop + 1;
      }
      case ReadState::kQuoteInQuoted: {
        const char byte = *p;
        if (byte == '"') {
          content(p, 1);
          state_ = ReadState::kQuoted;
          ++point_.at;
          return p + 1;
        }
        if (byte == delimiter || byte == '\n' || byte == '\r') {
          return fieldByte(p);
        }
        fail(Failure::kValue, std::string(kAfterQuote), fieldStart_);
        return p;
      }
      case ReadState::kCr:
        if (*p == '\n') {
          lineFeed(point_.at);
          ++point_.at;
          if (endField()) {
            endRecord();
          }
          return p + 1;
        }
        fail(Failure::kValue, std::string(kLoneCr), fieldStart_);
        return p;
      case ReadState::kFailed:
        break;
    }
    return end;
  }

  // The byte at `p` after a field's content: a delimiter, a line end, or a
  // quote in an unquoted field.
  const char* fieldByte(const char* p) {
    const char byte = *p;
    if (byte == config_->delimiter) {
      ++point_.at;
      if (endField()) {
        state_ = ReadState::kFieldStart;
      }
      return p + 1;
    }
    if (byte == '\n') {
      lineFeed(point_.at);
      ++point_.at;
      if (endField()) {
        endRecord();
      }
      return p + 1;
    }
    if (byte == '\r') {
      state_ = ReadState::kCr;
      ++point_.at;
      return p + 1;
    }
    // A quote (or, for a delimiter that is a quote's neighbour, nothing else).
    fail(Failure::kValue, std::string(kQuoteInside), fieldStart_);
    return p;
  }

  void countLineFeeds(const char* p, const char* stop) noexcept {
    for (const char* q = p; q < stop; ++q) {
      q = static_cast<const char*>(std::memchr(q, '\n', static_cast<std::size_t>(stop - q)));
      if (q == nullptr) {
        break;
      }
      lineFeed(point_.at + static_cast<std::uint64_t>(q - p));
    }
  }

  enum class Collect : unsigned char { kNone, kValue, kName };

  // A selected value of the record in hand.
  struct Held {
    std::size_t field;
    std::uint64_t offset;  // where the field starts
    Decimal value;
  };

  // The value of the field content [b, e) into `value`: kValue, kEmpty, or
  // anything else when the record is left to the byte-wise reading.
  NumberReader::Outcome quickValue(const char* b, const char* e, Decimal& value) {
    const auto length = static_cast<std::size_t>(e - b);
    if (length == 0) {
      return NumberReader::Outcome::kEmpty;
    }
    if (length <= config_->longestNa) {
      const std::string_view text(b, length);
      for (const std::string& na : config_->na) {
        if (text == na) {
          return NumberReader::Outcome::kEmpty;
        }
      }
    }
    // The common form: a sign, at most 18 digits and a point.
    const char* q = b;
    const bool negative = *q == '-';
    q += (*q == '-' || *q == '+') ? 1 : 0;
    std::uint64_t units = 0;
    const char* const digitsStart = q;
    // The integer digits, then after a point the fraction's.
    for (unsigned digit = 0; q < e && (digit = static_cast<unsigned char>(*q) - 48U) < 10; ++q) {
      units = units * 10 + digit;
    }
    int scale = 0;
    int digits = static_cast<int>(q - digitsStart);
    if (q < e && *q == config_->point) {
      const char* const fraction = ++q;
      for (unsigned digit = 0; q < e && (digit = static_cast<unsigned char>(*q) - 48U) < 10; ++q) {
        units = units * 10 + digit;
      }
      scale = static_cast<int>(q - fraction);
      digits += scale;
    }
    if (q == e && digits > 0 && digits <= 18) {
      const auto signedUnits = static_cast<std::int64_t>(units);
      const bool made =
          Decimal::fromUnits(negative && units != 0 ? -1 : 0,
                             static_cast<std::uint64_t>(negative ? -signedUnits : signedUnits),
                             scale < 0 ? 0 : scale, value);
      static_cast<void>(made);  // 18 digits always fit
      return NumberReader::Outcome::kValue;
    }
    number_.reset();
    number_.take(*config_, b, length);
    return number_.finish(*config_, value);
  }

  // From the delimiter at `p`, the rest of a record whose fields need no
  // reading: the line end that ends it ('\r' of a CRLF, or '\n'), or null
  // when the record holds a quote of another form than a whole quoted field,
  // a carriage return of no line end, or runs beyond `end`.
  const char* restOfRecord(const char* p, const char* end) const noexcept {
    const char delimiter = config_->delimiter;
    for (const char* q = p + 1;;) {
      const char* stop = findLineStop(q, end);
      if (stop == end) {
        return nullptr;
      }
      if (*stop == '\n') {
        return stop;
      }
      if (*stop == '\r') {
        return stop + 1 < end && stop[1] == '\n' ? stop : nullptr;
      }
      // A quote: the start of a quoted field, closed before a delimiter or a
      // line end, with no line feed or "" inside.
      if (stop[-1] != delimiter) {
        return nullptr;
      }
      const char* close = findQuotedStop(stop + 1, end);
      if (close == end || close + 1 == end || close[1] == '"' ||
          std::memchr(stop + 1, '\n', static_cast<std::size_t>(close - stop - 1)) != nullptr) {
        return nullptr;
      }
      if (close[1] != delimiter && close[1] != '\n' && close[1] != '\r') {
        return nullptr;
      }
      q = close + 1;
    }
  }

  // The plain records from `p` read from the structure of 64-byte chunks
  // (field_structure.hpp): each record's fields are found from its line
  // feed's place among the field ends, the selected values read there a
  // batch of records at a time, then folded a field at a time. Stops at a
  // record's start, before a record of another form (one that holds a lone
  // carriage return, a line feed inside quotes, a quote of another form, a
  // value that is not of the common form, too few fields; an empty line),
  // which the reading a record at a time then takes; sets where to try
  // again.
  const char* maskedRecords(const char* p, const char* const end) {
    const std::uint64_t startedAt = point_.at;
    std::uint64_t resume = 0;  // bytes from the stop to the next try
    for (;;) {
      const auto whole = static_cast<std::size_t>(end - p) / 64;
      if (whole == 0) {
        break;
      }
      const std::size_t chunks = std::min(whole, kStructureChunks);
      FieldEnds found = findStructure(p, chunks, config_->delimiter, scratch_->ends,
                                      scratch_->lineEnds, quotedLines_);
      if (!quotedLines_ && found.limit < 64 * chunks && p[found.limit] == '\n') {
        // A line feed inside quotes: from here on the structure takes them.
        quotedLines_ = true;
        found =
            findStructure(p, chunks, config_->delimiter, scratch_->ends, scratch_->lineEnds, true);
      }
      Batch batch;
      bool local = false;  // stopped at a record of another form
      while (batch.records < found.lines) {
        const std::size_t from = batch.records;
        local = !readBatch(p, end, std::min(found.lines, from + kBatchRecords),
                           end - (p + 64 * chunks) >= 16, batch);
        if (!foldBatch(p, from, found.quotedLines != 0, batch)) {
          return p + batch.record;
        }
        if (local) {
          break;
        }
      }
      // The lines passed: one a record, and those inside quotes (all of the
      // chunks' but those in the rest after the last whole record).
      std::size_t lines = batch.records;
      if (found.quotedLines != 0) {
        lines = batch.records == found.lines
                    ? batch.records + found.quotedLines -
                          lineFeedsIn(p + batch.record, found.limit - batch.record)
                    : lineFeedsIn(p, batch.record);
      }
      passRecords(batch.records, batch.record, lines);
      recordStartsHere();
      p += batch.record;
      if (local) {
        resume = 1;
        break;
      }
      if (found.limit < 64 * chunks) {
        // The first byte not of the plain forms: read past it a record at a
        // time.
        resume = found.limit - batch.record + 1;
        break;
      }
      if (batch.record == 0) {
        resume = 1;  // a record longer than the chunks
        break;
      }
    }
    // Little read at once: try again later, and later each time, so that
    // a text of other forms costs the structure of few chunks.
    if (point_.at - startedAt < 4096) {
      maskedBackoff_ = std::min<std::uint64_t>(maskedBackoff_ * 2 + 64, std::uint64_t{1} << 16);
    } else {
      maskedBackoff_ = 0;
    }
    maskedResume_ = point_.at + resume + maskedBackoff_;
    return p;
  }

  // Where the reading of a window's records stands.
  struct Batch {
    std::size_t records = 0;  // records read from the window's start
    std::size_t record = 0;   // the next record's offset from it
    std::size_t first = 0;    // the place among the ends of its first field's end
  };

  // The selected values of the window's records from batch.records up to
  // `upTo` into the scratch values (at their record's place in the batch):
  // the fields' places first, then each selection's values of the short
  // form at once (`shortReadable`: 16 bytes can be read from every value's
  // start), then the others one at a time; false when it stops before a
  // record of another form.
  bool readBatch(const char* p, const char* end, std::size_t upTo, bool shortReadable,
                 Batch& batch) {
    const FieldEnd* const ends = scratch_->ends;
    const FieldEnd* const lineEnds = scratch_->lineEnds;
    std::uint32_t* const begins = scratch_->begins;
    std::uint32_t* const stops = scratch_->stops;
    std::uint8_t* const signs = scratch_->signs;
    const std::size_t needed = config_->needed;
    const std::size_t selections = selectionCount_;
    const std::size_t from = batch.records;
    std::size_t record = batch.record;
    std::size_t first = batch.first;
    std::size_t r = from;
    bool whole = true;
    for (; r < upTo; ++r) {
      const std::size_t last = lineEnds[r];
      const std::size_t width = last + 1 - first;
      const std::size_t lineFeed = ends[last];
      if (width < needed ||
          (width == 1 && (lineFeed == record || (lineFeed == record + 1 && p[record] == '\r')))) {
        whole = false;  // too few fields, or an empty line
        break;
      }
      record = lineFeed + 1;
      first = last + 1;
    }
    // Each selection's values in turn, its field's place kept at hand.
    for (std::size_t k = 0; k < selections; ++k) {
      const std::size_t field = selection_[k];
      std::uint32_t* const valueBegins = begins + k * kBatchRecords;
      std::uint32_t* const valueStops = stops + k * kBatchRecords;
      std::uint8_t* const valueSigns = signs + k * kBatchRecords;
      std::uint64_t* const valueWords = scratch_->words + k * kBatchRecords;
      std::uint64_t* const valueMoreWords = scratch_->moreWords + k * kBatchRecords;
      std::size_t fieldsBefore = batch.first;  // the ends before the record's
      for (std::size_t i = 0; from + i < r; ++i) {
        const std::size_t last = lineEnds[from + i];
        const std::size_t at = fieldsBefore + field;
        std::size_t b = at == 0 ? 0 : ends[at - 1] + std::size_t{1};
        std::size_t e = ends[at];
        if (at == last && e > b && p[e - 1] == '\r') {
          --e;  // the last field, before a CRLF
        }
        if (b < e && p[b] == '"') {
          ++b;
          --e;
        }
        const char lead = b < e ? p[b] : '0';
        const std::uint8_t sign = lead == '-' ? 1 : lead == '+' ? 2 : 0;
        b += sign != 0 ? 1 : 0;
        valueBegins[i] = static_cast<std::uint32_t>(b);
        valueStops[i] = static_cast<std::uint32_t>(e);
        valueSigns[i] = sign;
        if (shortReadable) {
          valueWords[i] = loadWord(p + b);
          valueMoreWords[i] = loadWord(p + b + 8);
        }
        fieldsBefore = last + 1;
      }
    }
    std::size_t n = r - from;
    const bool plain = config_->na.empty();
    const char point = config_->point;
    for (std::size_t k = 0; k < selections; ++k) {
      const std::size_t base = k * kBatchRecords;
      std::uint8_t* const scales = scratch_->scales + base;
      std::int64_t* const values = scratch_->values + base;
      if (plain && shortReadable) {
        if (!findShortValues(scratch_->words + base, scratch_->moreWords + base, begins + base,
                             stops + base, signs + base, n, point, values, scales)) {
          continue;
        }
      } else {
        std::memset(scales, kNotShort, n);
      }
      for (std::size_t i = 0; i < n; ++i) {
        if (scales[i] != kNotShort) {
          continue;
        }
        const char* const b = p + begins[base + i] - (signs[base + i] != 0 ? 1 : 0);
        const char* const e = p + stops[base + i];
        int scale = 0;
        if (!(plain && wordValue(b, e, end, point, values[i], scale)) &&
            !slowUnits(b, e, values[i], scale)) {
          // This record is read a record at a time; those before it are whole.
          n = i;
          r = from + i;
          first = r == 0 ? 0 : lineEnds[r - 1] + 1;
          record = r == 0 ? 0 : ends[lineEnds[r - 1]] + 1;
          whole = false;
          break;
        }
        scales[i] = static_cast<std::uint8_t>(scale);
      }
    }
    batch = {r, record, first};
    return whole;
  }

  // A value not of the word-at-a-time forms as units and a scale (kNoValue
  // for an empty one); false when it is none or needs more than 64 bits.
  bool slowUnits(const char* b, const char* e, std::int64_t& units, int& scale) {
    Decimal value;
    const NumberReader::Outcome outcome = quickValue(b, e, value);
    if (outcome == NumberReader::Outcome::kEmpty) {
      scale = kNoValue;
      return true;
    }
    const auto low = static_cast<std::int64_t>(value.unitsLow());
    if (outcome != NumberReader::Outcome::kValue || value.unitsHigh() != (low < 0 ? -1 : 0)) {
      return false;
    }
    units = low;
    scale = value.scale();
    return true;
  }

  // The values read by readBatch for the records from `from` (the window's
  // record index) to batch.records, to the fold a field at a time; false,
  // failed at the first value in the text that leaves the range, when one
  // does.
  bool foldBatch(const char* p, std::size_t from, bool quotedLines, Batch& batch) {
    const std::size_t n = batch.records - from;
    if (n == 0) {
      return true;
    }
    std::size_t failedRecord = n;  // the first in the text to fail, of the batch's
    std::size_t failedField = 0;
    for (std::size_t k = 0; k < selectionCount_; ++k) {
      const std::size_t field = selection_[k];
      const std::int64_t* const units = scratch_->values + k * kBatchRecords;
      const std::uint8_t* const scales = scratch_->scales + k * kBatchRecords;
      for (const std::size_t slot : config_->slotsOf[field]) {
        std::size_t failed = n;
        if (!foldRun(slot, units, scales, n, failed) && failed < failedRecord) {
          failedRecord = failed;
          failedField = field;
        }
      }
    }
    fold_->recordEnds(std::min(n, failedRecord));
    if (failedRecord == n) {
      return true;
    }
    // The failed record's place, from the ends before it.
    const FieldEnd* const ends = scratch_->ends;
    const std::size_t r = from + failedRecord;
    const std::size_t first = r == 0 ? 0 : scratch_->lineEnds[r - 1] + 1;
    const std::size_t record = r == 0 ? 0 : ends[scratch_->lineEnds[r - 1]] + 1;
    std::uint64_t lineStart = r == 0 ? point_.lineStart : point_.at + record;
    passRecords(r, record, quotedLines ? lineFeedsIn(p, record) : r);
    const std::size_t fieldStart = failedField == 0 ? record : ends[first + failedField - 1] + 1;
    std::uint64_t line = point_.lineFeeds + 1;
    if (quotedLines) {
      // Line feeds inside the quoted fields before it.
      for (std::size_t k = record; k < fieldStart; ++k) {
        if (p[k] == '\n') {
          ++line;
          lineStart = point_.at + (k - record) + 1;
        }
      }
    }
    const std::uint64_t at = point_.at + (fieldStart - record);
    fail(Failure::kOverflow, std::string(kSumRange),
         {at, line, at - lineStart + 1, point_.records + 1, failedField + 1});
    batch.record = record;
    return false;
  }

  // `n` values (kNoValue's skipped) to the sum of `slot`: by the fold's own
  // run when it has one; false, with the failed one's index, when a partial
  // sum leaves the range.
  bool foldRun(std::size_t slot, const std::int64_t* units, const std::uint8_t* scales,
               std::size_t n, std::size_t& failed) {
    if constexpr (requires { fold_->unitsRun(slot, units, scales, n, failed); }) {
      return fold_->unitsRun(slot, units, scales, n, failed);
    } else {
      for (std::size_t k = 0; k < n; ++k) {
        if (scales[k] == kNoValue) {
          continue;
        }
        Decimal value;
        const bool made = Decimal::fromUnits(
            units[k] < 0 ? -1 : 0, static_cast<std::uint64_t>(units[k]), scales[k], value);
        static_cast<void>(made);  // 64 bits of units always fit
        if (!fold_->value(slot, value)) {
          failed = k;
          return false;
        }
      }
      return true;
    }
  }

  // Moves the reading point past `records` whole records, which end `bytes`
  // after it and hold `lines` line feeds.
  void passRecords(std::size_t records, std::size_t bytes, std::size_t lines) noexcept {
    if (records == 0) {
      return;
    }
    point_.records += records;
    point_.lineFeeds += lines;
    point_.at += bytes;
    point_.lineStart = point_.at;
  }

  // Reads the whole records from `p` at once while they are of the plain
  // forms, and gives where the byte-wise reading takes over: at a record's
  // start, for a record that ends beyond `end`, holds a quote of another
  // form, a carriage return that is not a line end's, or fails in any way
  // (which the byte-wise reading then finds and places exactly).
  const char* wholeRecords(const char* p, const char* const end) {
    const char delimiter = config_->delimiter;
    const std::size_t needed = config_->needed;
    const auto& slotsOf = config_->slotsOf;
    std::vector<Held>& held = held_;
    const bool masked = maskedUsable();
    while (p < end) {
      if (masked && point_.at >= maskedResume_) {
        p = maskedRecords(p, end);
        if (p == end || state_ == ReadState::kFailed) {
          break;
        }
      }
      if (*p == '\n') {
        // An empty line.
        lineFeed(point_.at);
        ++point_.at;
        ++p;
        recordStartsHere();
        continue;
      }
      if (*p == '\r') {
        if (p + 1 == end || p[1] != '\n') {
          return p;
        }
        // An empty line that ends in CRLF.
        lineFeed(point_.at + 1);
        point_.at += 2;
        p += 2;
        recordStartsHere();
        continue;
      }
      const char* q = p;
      std::size_t field = 0;
      held.clear();
      bool ended = false;
      while (q < end) {
        const char* const fieldStart = q;
        const char* contentBegin = q;
        const char* contentEnd = nullptr;
        const char* after = nullptr;  // the byte after the field
        if (*q == '"') {
          const char* close = findQuotedStop(q + 1, end);
          if (close == end || close + 1 == end || close[1] == '"' ||
              std::memchr(q + 1, '\n', static_cast<std::size_t>(close - q - 1)) != nullptr) {
            return p;
          }
          contentBegin = q + 1;
          contentEnd = close;
          after = close + 1;
          if (*after != delimiter && *after != '\n' && *after != '\r') {
            return p;
          }
        } else {
          after = findUnquotedStop(q, end, delimiter);
          if (after == end || *after == '"') {
            return p;
          }
          contentEnd = after;
        }
        if (field < slotsOf.size() && !slotsOf[field].empty()) {
          Decimal value;
          const NumberReader::Outcome outcome = quickValue(contentBegin, contentEnd, value);
          if (outcome == NumberReader::Outcome::kValue) {
            held.push_back({field, point_.at + static_cast<std::uint64_t>(fieldStart - p), value});
          } else if (outcome != NumberReader::Outcome::kEmpty) {
            return p;
          }
        }
        ++field;
        if (*after == delimiter && field >= needed) {
          // Every field the selection needs is read: the rest of the record
          // is only checked for its quoting, up to its line feed.
          after = restOfRecord(after, end);
          if (after == nullptr) {
            return p;
          }
        } else if (*after == delimiter) {
          q = after + 1;
          if (q == end) {
            return p;
          }
          continue;
        }
        if (*after == '\r') {
          if (after + 1 == end || after[1] != '\n') {
            return p;
          }
          ++after;
        }
        q = after + 1;  // past the line feed
        ended = true;
        break;
      }
      if (!ended || field < needed) {
        return p;
      }
      // The record is whole and well formed: its values, in order.
      for (const Held& value : held) {
        for (const std::size_t slot : slotsOf[value.field]) {
          if (!fold_->value(slot, value.value)) {
            const std::uint64_t at = value.offset;
            fail(Failure::kOverflow, std::string(kSumRange),
                 {at, point_.lineFeeds + 1, at - point_.lineStart + 1, point_.records + 1,
                  value.field + 1});
            return p;
          }
        }
      }
      fold_->recordEnd();
      ++point_.records;
      point_.at += static_cast<std::uint64_t>(q - p);
      ++point_.lineFeeds;
      point_.lineStart = point_.at;
      recordStartsHere();
      p = q;
    }
    return p;
  }

  // Whether the records can be read from their structure: a selection of
  // few fields among the first 64, and na texts that the structure's reading
  // compares as the value reading does (any).
  bool maskedUsable() noexcept {
    const std::size_t needed = config_->needed;
    if (needed == 0 || needed > 64 || config_->delimiter == '"' || config_->delimiter == '\n' ||
        config_->delimiter == '\r') {
      return false;
    }
    std::size_t distinct = 0;
    for (std::size_t field = 0; field < needed; ++field) {
      onlySlot_[field] = -1;
      if (!config_->slotsOf[field].empty()) {
        if (distinct == kMaskedValues) {
          return false;
        }
        selection_[distinct++] = field;
        if (config_->slotsOf[field].size() == 1) {
          onlySlot_[field] = static_cast<int>(config_->slotsOf[field][0]);
        }
      }
    }
    selectionCount_ = distinct;
    if (!scratch_) {
      scratch_ = std::make_unique<Scratch>();
    }
    return true;
  }

  static constexpr std::size_t kMaskedValues = 16;
  // Records read before their values are folded.
  static constexpr std::size_t kBatchRecords = 128;

  FieldConfig* config_;
  Fold* fold_;
  std::size_t selection_[kMaskedValues] = {};  // the selected fields, in order
  std::size_t selectionCount_ = 0;
  int onlySlot_[64] = {};  // per field of the selection: its one sum, or -1
  std::uint64_t maskedResume_ = 0;
  std::uint64_t maskedBackoff_ = 0;
  // What the reading from the structure writes, made when first used (it
  // is too large for a thread's stack).
  struct Scratch {
    FieldEnd ends[kEndsRoom];
    FieldEnd lineEnds[kEndsRoom];  // the places of the line feeds among ends
    // A batch's values: the units and scale of selection k's at k * kBatchRecords.
    std::int64_t values[kMaskedValues * kBatchRecords];
    std::uint8_t scales[kMaskedValues * kBatchRecords];
    // Their texts: offsets from the window's start past any sign, the sign.
    std::uint32_t begins[kMaskedValues * kBatchRecords];
    std::uint32_t stops[kMaskedValues * kBatchRecords];
    std::uint8_t signs[kMaskedValues * kBatchRecords];
    // The sixteen bytes from each begin, as two words.
    std::uint64_t words[kMaskedValues * kBatchRecords];
    std::uint64_t moreWords[kMaskedValues * kBatchRecords];
  };
  std::unique_ptr<Scratch> scratch_;
  bool quotedLines_ = false;  // a line feed inside quotes was met: the structure takes them
  ReadPoint point_;
  ReadPoint lastRecordStart_;
  ReadState state_ = ReadState::kBom;
  unsigned bomMatched_ = 0;
  bool headerPending_ = false;
  bool headerJustEnded_ = false;
  bool stopAtHeader_ = false;
  std::size_t fieldIndex_ = 0;
  FieldPosition recordStart_;
  FieldPosition fieldStart_;
  Collect collect_ = Collect::kNone;
  NumberReader number_;
  std::vector<Held> held_;
  std::string name_;
  std::vector<std::string> names_;
  Failure failure_ = Failure::kNone;
  std::string message_;
  FieldPosition failedAt_;
};

}  // namespace strcalc::detail
