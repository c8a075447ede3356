// The field sums' block summaries as values and bytes, and their combination.
#include <strcalc/field_sum.hpp>

#include <algorithm>
#include <utility>

#include "calculator/field_blocks.hpp"
#include "calculator/field_sum_internals.hpp"

namespace strcalc {

namespace {

// The bytes a summary keeps of each edge of its range at most; the rest of
// an edge is read again when combined.
constexpr std::size_t kKeptEdge = 4096;
// A part read again at once.
constexpr std::uint64_t kRereadChunk = std::uint64_t{1} << 20;

// Written byte by byte and read back as one 4-byte little-endian integer, so deserialize compares
// it with 0x53464353: 'S' (0x53) lowest, then 'C', 'F' and 'S'. Changing these bytes means
// changing that constant too.
constexpr char kMagic[4] = {'S', 'C', 'F', 'S'};
constexpr std::uint32_t kVersion = 1;

// The bitwise CRC-32 with the reflected polynomial, without a table: eight steps for each byte.
std::uint32_t crc32(std::string_view bytes) noexcept {
  std::uint32_t crc = 0xFFFFFFFFU;
  for (const char byte : bytes) {
    crc ^= static_cast<unsigned char>(byte);
    for (int bit = 0; bit < 8; ++bit) {
      // `0U - (crc & 1U)` is all ones when the low bit is set and 0 otherwise, so the polynomial
      // is applied without a branch.
      crc = (crc >> 1) ^ (0xEDB88320U & (0U - (crc & 1U)));
    }
  }
  return ~crc;
}

// A 64-bit digest (FNV-1a) of what the options make of a text, so that
// summaries made with other options are refused.
std::uint64_t digestOf(const FieldOptions& options) {
  std::uint64_t hash = 0xcbf29ce484222325U;
  // Each item is closed by one more step with 0xff, so that the split between items counts: the
  // `na` values "ab", "c" and "a", "bc" give different digests. The order of the items counts as
  // well.
  const auto mix = [&hash](std::string_view bytes) {
    for (const char byte : bytes) {
      hash = (hash ^ static_cast<unsigned char>(byte)) * 0x100000001b3U;
    }
    hash = (hash ^ 0xffU) * 0x100000001b3U;
  };
  mix(std::string_view(&options.delimiter, 1));
  for (const std::size_t field : options.fields) {
    mix(std::to_string(field));
  }
  mix(options.header ? "h" : "-");
  for (const std::string& na : options.na) {
    mix(na);
  }
  mix(options.decimalComma ? "," : ".");
  mix(std::string_view(&options.thousands, 1));
  return hash;
}

// Appends integers low byte first, whatever the machine's own byte order, so the bytes can be read
// on another platform. Reader takes them back with the same widths in the same order; a change to
// one needs the same change to the other.
class Writer {
 public:
  void putInt(std::uint64_t value, int bytes) {
    // Bytes above the `bytes` lowest are dropped without notice, so the caller picks a width that
    // holds the value.
    for (int k = 0; k < bytes; ++k) {
      out_ += static_cast<char>((value >> (8 * k)) & 0xffU);
    }
  }
  void putBytes(std::string_view bytes) {
    putInt(bytes.size(), 4);
    out_ += bytes;
  }
  // Seventeen bytes: the low and the high half of the units, then the scale. The high half's sign
  // survives the cast to unsigned and the cast back in getDecimal.
  void putDecimal(const Decimal& value) {
    putInt(value.unitsLow(), 8);
    putInt(static_cast<std::uint64_t>(value.unitsHigh()), 8);
    putInt(static_cast<std::uint64_t>(value.scale()), 1);
  }
  // The checksum is computed over everything written so far before its own four bytes are
  // appended, so it has to come last. The buffer is moved out, which ends the writer's use.
  std::string finish() {
    putInt(crc32(out_), 4);
    return std::move(out_);
  }

 private:
  std::string out_;
};

// Takes integers, strings and decimals off the front of a view, and gives false when too few bytes
// are left. The view does not own its bytes, which must outlive the reader.
class Reader {
 public:
  explicit Reader(std::string_view bytes) noexcept : bytes_(bytes) {}
  bool getInt(std::uint64_t& value, int bytes) noexcept {
    if (bytes_.size() < static_cast<std::size_t>(bytes)) {
      return false;
    }
    value = 0;
    for (int k = 0; k < bytes; ++k) {
      value |= std::uint64_t{static_cast<unsigned char>(bytes_[static_cast<std::size_t>(k)])}
               << (8 * k);
    }
    bytes_.remove_prefix(static_cast<std::size_t>(bytes));
    return true;
  }
  bool getBytes(std::string& out, std::uint64_t most) {
    std::uint64_t size = 0;
    // The size is checked against the caller's limit and the bytes left before anything is copied,
    // so a wrong size cannot cause a large allocation.
    if (!getInt(size, 4) || size > most || size > bytes_.size()) {
      return false;
    }
    out.assign(bytes_.data(), static_cast<std::size_t>(size));
    bytes_.remove_prefix(static_cast<std::size_t>(size));
    return true;
  }
  bool getDecimal(Decimal& value) noexcept {
    std::uint64_t low = 0;
    std::uint64_t high = 0;
    std::uint64_t scale = 0;
    // The && chain fixes the order of the reads, and fromUnits has the last word on whether the
    // units and the scale make a decimal.
    return getInt(low, 8) && getInt(high, 8) && getInt(scale, 1) &&
           Decimal::fromUnits(static_cast<std::int64_t>(high), low, static_cast<int>(scale), value);
  }
  [[nodiscard]] bool atEnd() const noexcept { return bytes_.empty(); }

 private:
  std::string_view bytes_;
};

// The byte layout of one body.
void putBody(Writer& out, const detail::BlockBody& body) {
  out.putInt(body.start, 8);
  out.putInt(body.end, 8);
  out.putInt(body.lineFeeds, 8);
  out.putInt(body.lineStart, 8);
  out.putInt(body.records, 8);
  out.putInt(body.slots.size(), 4);
  // A slot's `count`, `lowest`, `highest` and `small` are not written, so its values must already
  // be settled into `sum` and `runs`.
  for (const detail::SlotFold& slot : body.slots) {
    out.putInt(slot.wide ? 1 : 0, 1);
    out.putDecimal(slot.sum);
    out.putInt(slot.runs.size(), 1);
    for (const detail::ScaleRun& run : slot.runs) {
      out.putInt(static_cast<std::uint64_t>(run.scale), 1);
      out.putDecimal(run.low);
      out.putDecimal(run.high);
    }
  }
  out.putInt(static_cast<std::uint64_t>(body.failure), 1);
  // The position and the message follow only when there is a failure; getBody makes the same test,
  // or the bytes after it would be read out of step.
  if (body.failure != detail::Failure::kNone) {
    out.putInt(body.position.offset, 8);
    out.putInt(body.position.line, 8);
    out.putInt(body.position.column, 8);
    out.putInt(body.position.record, 8);
    out.putInt(body.position.field, 8);
    out.putBytes(body.message);
  }
}

// Reads what putBody wrote and checks it against the block's range. The caller has made sure that
// `offset + length` does not overflow. On false the body may be partly filled, so it must be
// dropped.
bool getBody(Reader& in, detail::BlockBody& body, std::uint64_t offset, std::uint64_t length) {
  std::uint64_t slots = 0;
  if (!in.getInt(body.start, 8) || !in.getInt(body.end, 8) || !in.getInt(body.lineFeeds, 8) ||
      !in.getInt(body.lineStart, 8) || !in.getInt(body.records, 8) || !in.getInt(slots, 4)) {
    return false;
  }
  const std::uint64_t end = offset + length;
  // A body starts after a line feed of the block, so at `offset + 1` at the earliest: for offset
  // 100 and length 50, `start` is in 101..150 and `end` in start..150. Each line feed takes a byte
  // and each record ends at a line feed, which bounds both counts.
  if (body.start <= offset || body.start > end || body.end < body.start || body.end > end ||
      body.lineFeeds > body.end - body.start || body.records > body.lineFeeds ||
      slots > (std::uint64_t{1} << 20)) {
    return false;
  }
  body.slots.resize(static_cast<std::size_t>(slots));
  for (detail::SlotFold& slot : body.slots) {
    std::uint64_t wide = 0;
    std::uint64_t runs = 0;
    // One run for each scale from 0 to kMaxScale at most, hence the + 1.
    if (!in.getInt(wide, 1) || wide > 1 || !in.getDecimal(slot.sum) || !in.getInt(runs, 1) ||
        runs > Decimal::kMaxScale + 1) {
      return false;
    }
    slot.wide = wide == 1;
    slot.runs.resize(static_cast<std::size_t>(runs));
    for (detail::ScaleRun& run : slot.runs) {
      std::uint64_t scale = 0;
      // crossBlock tests only a run's two extremes and takes what lies between as fitting, so they
      // must be in order.
      if (!in.getInt(scale, 1) || scale > Decimal::kMaxScale || !in.getDecimal(run.low) ||
          !in.getDecimal(run.high) || run.high < run.low) {
        return false;
      }
      run.scale = static_cast<int>(scale);
    }
  }
  std::uint64_t failure = 0;
  // Tested before the cast, so that no number above 2 becomes a Failure.
  if (!in.getInt(failure, 1) || failure > 2) {
    return false;
  }
  body.failure = static_cast<detail::Failure>(failure);
  if (body.failure != detail::Failure::kNone) {
    FieldPosition& at = body.position;
    if (!in.getInt(at.offset, 8) || !in.getInt(at.line, 8) || !in.getInt(at.column, 8) ||
        !in.getInt(at.record, 8) || !in.getInt(at.field, 8) || !in.getBytes(body.message, 4096) ||
        at.offset < body.start || at.offset > end) {
      return false;
    }
  }
  return true;
}

bool sameDecimal(const Decimal& a, const Decimal& b) noexcept { return Decimal::identical(a, b); }

// Compares what putBody writes, and `present`. The position is compared even without a failure,
// which works because getBody then leaves it at its defaults.
bool sameBody(const detail::BlockBody& a, const detail::BlockBody& b) noexcept {
  if (a.present != b.present || a.start != b.start || a.end != b.end ||
      a.lineFeeds != b.lineFeeds || a.lineStart != b.lineStart || a.records != b.records ||
      a.slots.size() != b.slots.size() || a.failure != b.failure || a.message != b.message ||
      a.position.offset != b.position.offset || a.position.line != b.position.line ||
      a.position.column != b.position.column || a.position.record != b.position.record ||
      a.position.field != b.position.field) {
    return false;
  }
  for (std::size_t k = 0; k < a.slots.size(); ++k) {
    const detail::SlotFold& x = a.slots[k];
    const detail::SlotFold& y = b.slots[k];
    if (x.wide != y.wide || !sameDecimal(x.sum, y.sum) || x.runs.size() != y.runs.size()) {
      return false;
    }
    for (std::size_t r = 0; r < x.runs.size(); ++r) {
      if (x.runs[r].scale != y.runs[r].scale || !sameDecimal(x.runs[r].low, y.runs[r].low) ||
          !sameDecimal(x.runs[r].high, y.runs[r].high)) {
        return false;
      }
    }
  }
  return true;
}

}  // namespace

// What a summary holds: the block read both ways, the digest of its options, and the edge bytes
// that let combineFields do without the text in most places where the reader must cross a block's
// edge.
struct FieldBlockSummary::Data {
  detail::BlockReading reading;
  std::uint64_t digest = 0;
  std::string prefix;  // the range's first bytes
  std::string suffix;  // and its last ones
};

// A new summary has its own empty Data, so `data_` can be dereferenced at once. A summary that was
// moved from has none: assign to it before any other use, deserialize into it included.
FieldBlockSummary::FieldBlockSummary() : data_(std::make_unique<Data>()) {}
FieldBlockSummary::~FieldBlockSummary() = default;
FieldBlockSummary::FieldBlockSummary(const FieldBlockSummary& other)
    : data_(std::make_unique<Data>(*other.data_)) {}
// The copy is made before the old data is let go, so a failed allocation leaves this summary as it
// was.
FieldBlockSummary& FieldBlockSummary::operator=(const FieldBlockSummary& other) {
  if (this != &other) {
    data_ = std::make_unique<Data>(*other.data_);
  }
  return *this;
}
FieldBlockSummary::FieldBlockSummary(FieldBlockSummary&& other) noexcept = default;
FieldBlockSummary& FieldBlockSummary::operator=(FieldBlockSummary&& other) noexcept = default;

FieldBlockSummary FieldBlockSummary::summarize(std::string_view bytes, std::uint64_t offset,
                                               const FieldOptions& options) {
  FieldBlockSummary summary;
  Data& data = *summary.data_;
  data.digest = digestOf(options);
  const detail::FieldConfig config = detail::configOf(options);
  // With a problem in the options, or fields by name, no body is read. Both bodies stay absent,
  // and the range counts as one long head.
  if (config.problem.empty() && !config.byName) {
    detail::BlockReader reader(config, offset);
    reader.feed(bytes.data(), bytes.size());
    data.reading = reader.finish();
  }
  // Set after finish(), whose result replaces the whole reading, and also when no reader ran.
  data.reading.offset = offset;
  data.reading.length = bytes.size();
  // The edges the text's reader reads itself: before each body (all of the
  // range where a parity has none) and after it.
  const std::uint64_t end = offset + bytes.size();
  std::uint64_t head = 0;
  std::uint64_t tail = 0;
  // At offset 0 only the even parity can occur, since a text does not start inside quotes; the odd
  // one's absent body would otherwise make the whole range a head.
  for (std::size_t way = 0; way < (offset > 0 ? 2U : 1U); ++way) {
    const detail::BlockBody& body = data.reading.bodies[way];
    // The longer head of the two parities is kept, as the true one is not known yet. For offset
    // 1000 and bodies starting at 1060 and 1200, `head` is 200 and the prefix serves both.
    head = std::max(head, body.present ? body.start - offset : bytes.size());
    // A body with a failure adds no tail: crossBlock stops the reader at that error and does not
    // go on to the bytes after the body.
    if (body.present && body.failure == detail::Failure::kNone) {
      tail = std::max(tail, end - body.end);
    }
  }
  data.prefix = std::string(
      bytes.substr(0, static_cast<std::size_t>(std::min<std::uint64_t>(head, kKeptEdge))));
  const auto kept = static_cast<std::size_t>(std::min<std::uint64_t>(tail, kKeptEdge));
  data.suffix = std::string(bytes.substr(bytes.size() - kept));
  return summary;
}

std::uint64_t FieldBlockSummary::offset() const noexcept { return data_->reading.offset; }
std::uint64_t FieldBlockSummary::length() const noexcept { return data_->reading.length; }

std::string FieldBlockSummary::serialize() const {
  const Data& data = *data_;
  Writer out;
  for (const char byte : kMagic) {
    out.putInt(static_cast<unsigned char>(byte), 1);
  }
  out.putInt(kVersion, 4);
  out.putInt(data.reading.offset, 8);
  out.putInt(data.reading.length, 8);
  out.putInt(data.digest, 8);
  out.putBytes(data.prefix);
  out.putBytes(data.suffix);
  // Bit 0 stands for the body of even parity, bit 1 for that of odd; the bodies present follow in
  // that order.
  const unsigned present =
      (data.reading.bodies[0].present ? 1U : 0U) | (data.reading.bodies[1].present ? 2U : 0U);
  out.putInt(present, 1);
  for (const detail::BlockBody& body : data.reading.bodies) {
    if (body.present) {
      putBody(out, body);
    }
  }
  return out.finish();
}

// Checks the checksum over all but the last four bytes first, then reads the fields in serialize's
// order into a local Data. `out` is changed only after every check has passed.
bool FieldBlockSummary::deserialize(std::string_view bytes, FieldBlockSummary& out) {
  // Without this, `size() - 4` below would wrap around for shorter input.
  if (bytes.size() < 4) {
    return false;
  }
  const std::string_view body = bytes.substr(0, bytes.size() - 4);
  std::uint64_t checksum = 0;
  if (!Reader(bytes.substr(body.size())).getInt(checksum, 4) || checksum != crc32(body)) {
    return false;
  }
  Reader in(body);
  Data data;
  std::uint64_t magic = 0;
  std::uint64_t version = 0;
  std::uint64_t present = 0;
  // The && and || order matters: each value is read before it is tested. The length test keeps
  // `offset + length` from overflowing, which getBody and combineFields rely on, and an odd-parity
  // body at offset 0 is refused because the text cannot start inside quotes.
  if (!in.getInt(magic, 4) || magic != 0x53464353U || !in.getInt(version, 4) ||
      version != kVersion || !in.getInt(data.reading.offset, 8) ||
      !in.getInt(data.reading.length, 8) || !in.getInt(data.digest, 8) ||
      data.reading.length > ~std::uint64_t{0} - data.reading.offset ||
      !in.getBytes(data.prefix, kKeptEdge) || !in.getBytes(data.suffix, kKeptEdge) ||
      data.prefix.size() > data.reading.length || data.suffix.size() > data.reading.length ||
      !in.getInt(present, 1) || present > 3 || (data.reading.offset == 0 && (present & 2U) != 0)) {
    return false;
  }
  for (std::size_t way = 0; way < 2; ++way) {
    if ((present & (1U << way)) != 0) {
      data.reading.bodies[way].present = true;
      if (!getBody(in, data.reading.bodies[way], data.reading.offset, data.reading.length)) {
        return false;
      }
    }
  }
  // Bytes left over mean that the layout was not the one expected, even when the checksum matches.
  if (!in.atEnd()) {
    return false;
  }
  *out.data_ = std::move(data);
  return true;
}

bool operator==(const FieldBlockSummary& a, const FieldBlockSummary& b) noexcept {
  const FieldBlockSummary::Data& x = *a.data_;
  const FieldBlockSummary::Data& y = *b.data_;
  return x.reading.offset == y.reading.offset && x.reading.length == y.reading.length &&
         x.digest == y.digest && x.prefix == y.prefix && x.suffix == y.suffix &&
         sameBody(x.reading.bodies[0], y.reading.bodies[0]) &&
         sameBody(x.reading.bodies[1], y.reading.bodies[1]);
}

// Only this function reads a summary's parts, through the friend's access.
struct FieldSummaryAccess {
  static const FieldBlockSummary::Data& of(const FieldBlockSummary& summary) {
    return *summary.data_;
  }
};

// Runs one reader over the whole text in order, with crossBlock taking it across each summary.
// Bodies that apply add their sums straight to `fold`, the same one the reader adds its parsed
// values to, so the result follows the text's order.
FieldSumResult combineFields(const FieldBlockSummary* summaries, std::size_t count,
                             const FieldOptions& options, RereadRange reread, void* context) {
  const auto usage = [](std::string message) {
    FieldSumResult result;
    result.error = Error{"UsageError", std::move(message), {}};
    return result;
  };
  // The digest does not cover field names and summarize reads no body for them, so they are
  // refused here.
  if (!options.fieldNames.empty()) {
    return usage("block summaries take fields by index");
  }
  detail::FieldConfig config = detail::configOf(options);
  detail::TextFold fold(detail::slotCount(config));
  detail::FieldReader<detail::TextFold> reader(config, fold);
  if (!config.problem.empty()) {
    reader.failUsage(config.problem);
    return detail::finishText(config, fold, reader);
  }
  const std::uint64_t digest = digestOf(options);
  // Where the next summary must start. The first must start at 0, and gaps, overlaps and a wrong
  // order are refused: after one covering [0, 100), the next has to start at 100, not 90.
  std::uint64_t at = 0;
  std::string again;
  for (std::size_t k = 0; k < count; ++k) {
    const FieldBlockSummary::Data& data = FieldSummaryAccess::of(summaries[k]);
    if (data.reading.offset != at) {
      return usage("summary " + std::to_string(k) + " is out of place: it starts at " +
                   std::to_string(data.reading.offset) + ", not " + std::to_string(at));
    }
    if (data.digest != digest) {
      return usage("summary " + std::to_string(k) + " was made with other options");
    }
    const std::uint64_t begin = data.reading.offset;
    const std::uint64_t end = begin + data.reading.length;
    // Gives the reader the bytes [from, to) of this block. A range is taken from a kept edge only
    // when it lies wholly in it; otherwise all of it is read again. An empty range needs no bytes,
    // so it succeeds even without `reread`.
    const auto feed = [&](std::uint64_t from, std::uint64_t to) {
      if (from >= to) {
        return true;
      }
      if (to - begin <= data.prefix.size()) {
        reader.feed(data.prefix.data() + (from - begin), static_cast<std::size_t>(to - from));
        return true;
      }
      // With `end` 11000 and a suffix of 50 bytes, the suffix starts at 10950, and any range from
      // there on is served from it.
      if (end - from <= data.suffix.size()) {
        const std::uint64_t suffixStart = end - data.suffix.size();
        reader.feed(data.suffix.data() + (from - suffixStart), static_cast<std::size_t>(to - from));
        return true;
      }
      // At most 1 MiB at a time, so 2.5 MiB takes three calls. A reader that fails ends the loop
      // with true: the error is in the text and the reader holds it, while false means that the
      // bytes could not be had.
      for (std::uint64_t part = from; part < to && !reader.failed();) {
        const std::uint64_t length = std::min(kRereadChunk, to - part);
        // A missing callback matters only once a range has to be read again. A wrong number of
        // bytes is a failure too, as it would shift every offset after it.
        if (reread == nullptr || !reread(context, part, length, again) || again.size() != length) {
          return false;
        }
        reader.feed(again.data(), again.size());
        part += length;
      }
      return true;
    };
    if (!detail::crossBlock(reader, fold, data.reading, feed)) {
      FieldSumResult result;
      result.error = Error{"IOError", "the text could not be read again", {}};
      return result;
    }
    // The first error in the text settles the result, so later summaries are not looked at, not
    // even for their place or options.
    if (reader.failed()) {
      break;
    }
    at = end;
  }
  return detail::finishText(config, fold, reader);
}

}  // namespace strcalc
