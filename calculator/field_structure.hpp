// The field sums' scans: the structure of 64-byte chunks (where the fields
// and records end, outside quotes), the bytes that end a field's run of
// content (in an unquoted field the delimiter, a line end or a quote, an
// error there; inside quotes the next quote), a block's body start, and the
// values of the short form read at once. These are where a field sum spends
// most of its time; a vector path does each 64 bytes or eight values at a
// time (field_structure_*.cpp, chosen with the other paths in sum_path.cpp),
// the portable one a word or a byte at a time.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace strcalc::detail {

// The structure of 64 bytes read from a record's start, for the reading of
// plain records at once (field_parser.hpp): bit k for byte k.
struct ChunkStructure {
  std::uint64_t fields;       // delimiters and line feeds outside quotes
  std::uint64_t lines;        // line feeds outside quotes
  std::uint64_t quotedLines;  // line feeds inside quotes
};

// The bytes of 64 that matter for the structure, as masks.
struct RawMasks {
  std::uint64_t delimiters;
  std::uint64_t lineFeeds;
  std::uint64_t carriageReturns;
  std::uint64_t quotes;
};

// What one chunk's structure leaves to the next.
struct QuoteCarry {
  std::uint64_t inside = 0;  // all ones inside quotes at the last byte
  std::uint64_t opensNext =
      1;  // 1 when the last byte ended a field or closed a quote (or none came)
  std::uint64_t closedAtEnd = 0;  // 1 when the last byte was a closing quote
  std::uint64_t crAtEnd = 0;      // 1 when it was a carriage return outside quotes
};

// Bit k: the parity of the set bits 0..k of `bits`.
constexpr std::uint64_t prefixParity(std::uint64_t bits) noexcept {
  bits ^= bits << 1;
  bits ^= bits << 2;
  bits ^= bits << 4;
  bits ^= bits << 8;
  bits ^= bits << 16;
  bits ^= bits << 32;
  return bits;
}

// One chunk's structure into `out`, from its raw masks and what the chunk
// before left; gives the bits of the bytes that are not of the plain forms:
// a quote that neither opens a field nor closes one before a field's end
// (a doubled quote inside quotes, "", is one closing and one opening
// quote, each allowed by the other), a carriage return outside quotes that
// is not followed by a line feed. Bytes before the first such bit are
// classified exactly; what follows the last byte is checked with the next
// chunk. A CRLF ends its line at the line feed, so a field before it holds
// the carriage return, which its reading drops; a line feed inside quotes
// is the field's content.
// `quoteParity` is prefixParity(raw.quotes), which a path may have a faster
// way to. Without `kQuotedLines` a line feed inside quotes is of another
// form too (the structure of text without them is found faster).
template <bool kQuotedLines>
constexpr std::uint64_t classifyChunk(const RawMasks& raw, std::uint64_t quoteParity,
                                      QuoteCarry& carry, ChunkStructure& out) noexcept {
  const std::uint64_t inside = quoteParity ^ carry.inside;
  const std::uint64_t fields = (raw.delimiters | raw.lineFeeds) & ~inside;
  // Bit 63: a line feed first in the next chunk, checked there.
  const std::uint64_t crlf = raw.carriageReturns & ((raw.lineFeeds >> 1) | (1ULL << 63)) & ~inside;
  const std::uint64_t opening = raw.quotes & inside;
  const std::uint64_t closing = raw.quotes & ~inside;
  // What may follow a closing quote: a field's end, a CRLF or the second
  // quote of a "" (an opening one).
  const std::uint64_t closers = fields | crlf | opening;
  // What may come before an opening quote: a field's end or the first quote
  // of a "".
  const std::uint64_t beforeOpeners = fields | closing;
  const std::uint64_t openers = (beforeOpeners << 1) | carry.opensNext;
  std::uint64_t irregular = (opening & ~openers) | (closing & ~(closers >> 1) & ~(1ULL << 63)) |
                            (raw.carriageReturns & ~inside & ~crlf);
  // A closing quote at the chunk before's last byte needs a field's end or a
  // quote here, a carriage return there a line feed.
  irregular |= (carry.closedAtEnd & ~closers) | (carry.crAtEnd & ~raw.lineFeeds);
  if constexpr (!kQuotedLines) {
    irregular |= raw.lineFeeds & inside;
  }
  carry.inside = static_cast<std::uint64_t>(-static_cast<std::int64_t>(inside >> 63));
  carry.opensNext = beforeOpeners >> 63;
  carry.closedAtEnd = closing >> 63;
  carry.crAtEnd = crlf >> 63;
  out = {fields, raw.lineFeeds & ~inside, raw.lineFeeds & inside};
  return irregular;
}

template <bool kQuotedLines>
constexpr std::uint64_t classifyChunk(const RawMasks& raw, QuoteCarry& carry,
                                      ChunkStructure& out) noexcept {
  return classifyChunk<kQuotedLines>(raw, prefixParity(raw.quotes), carry, out);
}

// Where the structure of `chunks` whole chunks is exact when no byte was of
// another form: to the end, but for a last byte whose check needs the next.
constexpr std::size_t endLimit(const QuoteCarry& carry, std::size_t chunks) noexcept {
  return (carry.closedAtEnd | carry.crAtEnd) != 0 ? 64 * chunks - 1 : 64 * chunks;
}

// The high bit of each byte of eight, as eight bits (the first byte lowest).
constexpr std::uint64_t packHighBits(std::uint64_t marks) noexcept {
  return ((marks >> 7) * 0x0102040810204080ULL) >> 56;
}

// What `structure` found: the offset of the first byte of another form (or
// 64 times the chunks), how many field ends lie before it, how many of them
// are line feeds, and how many line feeds inside quotes lie before it.
struct FieldEnds {
  std::size_t limit;
  std::size_t count;
  std::size_t lines;
  std::size_t quotedLines;
};

// One chunk of the search for a block's body's start (field_blocks.hpp):
// the first line feed outside quotes after a byte of content, from the
// chunk's quote, line-feed and line-end (line feed or carriage return)
// masks, the quote parity and whether content was seen carried in and out;
// gives its bit, or 64.
constexpr int bodyStartStep(std::uint64_t quotes, std::uint64_t lineFeeds, std::uint64_t ends,
                            bool& parity, bool& content) noexcept {
  std::uint64_t inside = prefixParity(quotes);
  if (parity) {
    inside = ~inside;
  }
  // A line feed is outside when the parity before it, which is the parity
  // after it (it is no quote), is even.
  std::uint64_t candidates = lineFeeds & ~inside;
  if (!content) {
    const std::uint64_t contentBytes = ~ends;
    // Only line feeds after the first byte of content.
    candidates &= contentBytes == 0 ? 0 : ~((contentBytes & (0 - contentBytes)) * 2 - 1);
  }
  if (candidates != 0) {
    return __builtin_ctzll(candidates);
  }
  content = content || ~ends != 0;
  parity = (inside >> 63) != 0;
  return 64;
}

// The scale of a value that is empty (counts as nothing), among units and
// scales read from records; and of one left to the reading of other forms.
inline constexpr std::uint8_t kNoValue = 0xff;
inline constexpr std::uint8_t kNotShort = 0xfe;

inline constexpr std::size_t kStructureChunks = 64;
// A field end: an offset into the structure's chunks, or a place among them.
using FieldEnd = std::uint16_t;
static_assert(64 * kStructureChunks <= 0xffff);
// Room for the field ends of kStructureChunks chunks, and for the entries
// written past the last (never read).
inline constexpr std::size_t kEndsRoom = 64 * kStructureChunks + 32;

struct FieldScan {
  // The first byte of [p, end) that is the delimiter, '\n', '\r' or '"'; end
  // when there is none.
  const char* (*unquotedStop)(const char* p, const char* end, char delimiter) noexcept;
  // The first byte of [p, end) that is '\n', '\r' or '"'; end when none.
  const char* (*lineStop)(const char* p, const char* end) noexcept;
  // The field ends (delimiters and line feeds outside quotes) of the
  // `chunks` (at most kStructureChunks) whole 64-byte chunks from p, a
  // record's start, in order into `ends` (which has room for kEndsRoom):
  // each an offset from p; only those before
  // the first byte from which the structure is not exact (see
  // classifyChunk; a closing quote or a carriage return at the last byte
  // counts as one; a lone carriage return last in a chunk is found at the
  // next chunk's first byte). The
  // line feeds' places among the ends, in order, into `lines` (as much
  // room): so a record's fields are found without a walk over them.
  // With `quotedLines`, line feeds inside quotes are taken (and counted);
  // without, they are of another form, and the structure is found faster.
  FieldEnds (*structure)(const char* p, std::size_t chunks, char delimiter, FieldEnd* ends,
                         FieldEnd* lines, bool quotedLines) noexcept;
  // The search for a body's start over the whole 64-byte chunks of [p, p +
  // n) (bodyStartStep): the offset of the line feed, or where the whole
  // chunks end.
  std::size_t (*bodyStart)(const char* p, std::size_t n, bool& parity, bool& content) noexcept;
  // The `n` values [begins[i], stops[i]) after their signs (signs[i]: 0
  // none, 1 '-', 2 '+') of the short form, at most eight bytes of digits
  // with at most one `point` and at least one digit, into their units and
  // scales; kNoValue for an empty one, kNotShort for any other; gives
  // whether there was any other. A path may also take such values of up to
  // sixteen bytes. words[i] and moreWords[i] hold the sixteen bytes from
  // begins[i] (the first lowest).
  bool (*shortValues)(const std::uint64_t* words, const std::uint64_t* moreWords,
                      const std::uint32_t* begins, const std::uint32_t* stops,
                      const std::uint8_t* signs, std::size_t n, char point, std::int64_t* units,
                      std::uint8_t* scales) noexcept;
};

// The scan of the path in use; null for the portable one.
[[nodiscard]] const FieldScan* activeFieldScan() noexcept;

inline const char* portableUnquotedStop(const char* p, const char* end, char delimiter) noexcept {
  for (; p < end; ++p) {
    const char byte = *p;
    if (byte == delimiter || byte == '\n' || byte == '\r' || byte == '"') {
      return p;
    }
  }
  return end;
}

// Eight bytes as a word, the first in the lowest byte (memcpy: any alignment).
inline std::uint64_t loadWord(const char* p) noexcept {
  std::uint64_t word = 0;
  std::memcpy(&word, p, sizeof word);
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  word = __builtin_bswap64(word);
#endif
  return word;
}

// The high bit of each byte of `word` that equals `byte`'s (exact: no
// false marks from borrows).
inline std::uint64_t equalBytes(std::uint64_t word, unsigned char byte) noexcept {
  constexpr std::uint64_t kOnes = 0x0101010101010101U;
  constexpr std::uint64_t kLow7 = 0x7f7f7f7f7f7f7f7fU;
  const std::uint64_t x = word ^ (kOnes * byte);
  return ~(((x & kLow7) + kLow7) | x | kLow7);
}

// How many line feeds the `n` bytes at p hold, a word at a time.
inline std::size_t lineFeedsIn(const char* p, std::size_t n) noexcept {
  std::size_t count = 0;
  std::size_t at = 0;
  for (; n - at >= 8; at += 8) {
    count += static_cast<std::size_t>(std::popcount(equalBytes(loadWord(p + at), '\n')));
  }
  for (; at < n; ++at) {
    count += p[at] == '\n' ? 1 : 0;
  }
  return count;
}

// The field ends of one chunk's mask appended at `out` (the offsets of the
// bits of `fields`, from base on); gives how many. Eight are written for
// each eight bits, so that the loop rarely branches on how many a chunk
// has; those past the last are never read.
inline std::size_t appendEnds(std::uint64_t fields, FieldEnd base, FieldEnd* out) noexcept {
  const int n = std::popcount(fields);
  for (int written = 0; written < n; written += 8) {
    for (int i = 0; i < 8; ++i) {
      // Past the last bit, bit 63 stands in.
      out[i] = static_cast<FieldEnd>(base + __builtin_ctzll(fields | (std::uint64_t{1} << 63)));
      fields &= fields - 1;
    }
    out += 8;
  }
  return static_cast<std::size_t>(n);
}

// The places among the field ends of one chunk's line feeds appended at
// `out` (`before` ends came before the chunk's); gives how many.
inline std::size_t appendLines(std::uint64_t fields, std::uint64_t lines, FieldEnd before,
                               FieldEnd* out) noexcept {
  std::size_t n = 0;
  for (; lines != 0; lines &= lines - 1) {
    const std::uint64_t below = (lines & (0 - lines)) - 1;
    out[n++] = static_cast<FieldEnd>(before + std::popcount(fields & below));
  }
  return n;
}

// The bits below the lowest of `irregular`: all of them when it has none.
constexpr std::uint64_t bitsBefore(std::uint64_t irregular) noexcept {
  return (irregular & (~irregular + 1)) - 1;
}

// The raw masks of 64 bytes, a word at a time.
inline RawMasks portableRawMasks(const char* p, unsigned char delimiter) noexcept {
  RawMasks raw{0, 0, 0, 0};
  for (std::size_t k = 0; k < 8; ++k) {
    const std::uint64_t word = loadWord(p + 8 * k);
    const auto shift = static_cast<int>(8 * k);
    raw.delimiters |= packHighBits(equalBytes(word, delimiter)) << shift;
    raw.lineFeeds |= packHighBits(equalBytes(word, '\n')) << shift;
    raw.carriageReturns |= packHighBits(equalBytes(word, '\r')) << shift;
    raw.quotes |= packHighBits(equalBytes(word, '"')) << shift;
  }
  return raw;
}

// The structure of `chunks` whole chunks from each one's raw masks
// (`rawMasks(k)` for chunk k), classified by classifyChunk, the ends
// appended eight bits at a time: the portable path's, and the SSE4.1
// path's with its own masks (inlined there, so that its counts take its
// POPCNT).
template <bool kQuotedLines, class RawMasksOf>
[[gnu::always_inline]] inline FieldEnds structureFromMasks(std::size_t chunks, FieldEnd* ends,
                                                           FieldEnd* lines,
                                                           RawMasksOf rawMasks) noexcept {
  QuoteCarry carry;
  FieldEnds found{0, 0, 0, 0};
  for (std::size_t k = 0; k < chunks; ++k) {
    ChunkStructure chunk{};
    const std::uint64_t irregular = classifyChunk<kQuotedLines>(rawMasks(k), carry, chunk);
    const std::uint64_t before = bitsBefore(irregular);
    const std::uint64_t kept = chunk.fields & before;
    if constexpr (kQuotedLines) {
      found.quotedLines += static_cast<std::size_t>(std::popcount(chunk.quotedLines & before));
    }
    found.lines += appendLines(kept, chunk.lines & kept, static_cast<FieldEnd>(found.count),
                               lines + found.lines);
    found.count += appendEnds(kept, static_cast<FieldEnd>(64 * k), ends + found.count);
    if (irregular != 0) {
      found.limit = 64 * k + static_cast<std::size_t>(__builtin_ctzll(irregular));
      return found;
    }
  }
  found.limit = endLimit(carry, chunks);
  return found;
}

template <bool kQuotedLines>
FieldEnds portableStructureOf(const char* p, std::size_t chunks, char delimiter, FieldEnd* ends,
                              FieldEnd* lines) noexcept {
  const auto d = static_cast<unsigned char>(delimiter);
  return structureFromMasks<kQuotedLines>(
      chunks, ends, lines, [p, d](std::size_t k) { return portableRawMasks(p + 64 * k, d); });
}

inline FieldEnds portableStructure(const char* p, std::size_t chunks, char delimiter,
                                   FieldEnd* ends, FieldEnd* lines, bool quotedLines) noexcept {
  return quotedLines ? portableStructureOf<true>(p, chunks, delimiter, ends, lines)
                     : portableStructureOf<false>(p, chunks, delimiter, ends, lines);
}

inline std::size_t portableBodyStart(const char* p, std::size_t n, bool& parity,
                                     bool& content) noexcept {
  std::size_t at = 0;
  for (; n - at >= 64; at += 64) {
    const RawMasks raw = portableRawMasks(p + at, '\n');
    const int found = bodyStartStep(raw.quotes, raw.lineFeeds, raw.lineFeeds | raw.carriageReturns,
                                    parity, content);
    if (found < 64) {
      return at + static_cast<std::size_t>(found);
    }
  }
  return at;
}

// The digits of the first `n` (at most 8) bytes of `word` (the first byte
// lowest) as a number into `value`; false when one is not a digit.
inline bool wordDigits(std::uint64_t word, std::size_t n, std::uint64_t& value) noexcept {
  if (n == 0) {
    value = 0;
    return true;
  }
  const std::uint64_t kept = n == 8 ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * n)) - 1;
  // Digits become 0 to 9; any other byte more, or one with its high bit.
  std::uint64_t x = (word & kept) ^ (0x3030303030303030U & kept);
  if (((x | (x + 0x7676767676767676U)) & 0x8080808080808080U) != 0) {
    return false;
  }
  // The digits moved to the high bytes (zeros before them), then joined in
  // pairs, fours and eights, each by one multiplication (with the first
  // digit a in the lower byte, (a + 256 * b) * (1 + 256 * 10) >> 8 holds
  // 10 * a + b in its low byte, and so on).
  x <<= 8 * (8 - n);
  x = (x * (1 + (10U << 8))) >> 8;
  x = ((x & 0x00ff00ff00ff00ffU) * (1 + (std::uint64_t{100} << 16))) >> 16;
  x = ((x & 0x0000ffff0000ffffU) * (1 + (std::uint64_t{10000} << 32))) >> 32;
  value = x;
  return true;
}

// One value of the short form (FieldScan::shortValues), a word at a time.
inline std::uint8_t portableShortValue(std::uint64_t bytes, std::size_t length, std::uint8_t sign,
                                       char point, std::int64_t& units) noexcept {
  if (length == 0) {
    return sign == 0 ? kNoValue : kNotShort;
  }
  if (length > 8) {
    return kNotShort;
  }
  const std::uint64_t keep = ~std::uint64_t{0} >> (64 - 8 * length);
  const std::uint64_t word = bytes & keep;
  const std::uint64_t points = equalBytes(word, static_cast<unsigned char>(point)) & keep;
  std::uint64_t digits = word;
  std::size_t count = length;
  std::uint8_t scale = 0;
  if (points != 0) {
    if ((points & (points - 1)) != 0) {
      return kNotShort;
    }
    const auto at = static_cast<std::size_t>(__builtin_ctzll(points)) / 8;
    const std::uint64_t below = (std::uint64_t{1} << (8 * at)) - 1;
    digits = (word & below) | ((word >> 8) & ~below);
    count = length - 1;
    scale = static_cast<std::uint8_t>(length - 1 - at);
  }
  std::uint64_t magnitude = 0;
  if (count == 0 || !wordDigits(digits, count, magnitude)) {
    return kNotShort;
  }
  units = sign == 1 ? -static_cast<std::int64_t>(magnitude) : static_cast<std::int64_t>(magnitude);
  return scale;
}

inline bool portableShortValues(const std::uint64_t* words, const std::uint64_t* /*moreWords*/,
                                const std::uint32_t* begins, const std::uint32_t* stops,
                                const std::uint8_t* signs, std::size_t n, char point,
                                std::int64_t* units, std::uint8_t* scales) noexcept {
  bool others = false;
  for (std::size_t i = 0; i < n; ++i) {
    scales[i] = portableShortValue(words[i], stops[i] - begins[i], signs[i], point, units[i]);
    others = others || scales[i] == kNotShort;
  }
  return others;
}

// The short values of the path in use (the portable reading when it has none).
inline bool findShortValues(const std::uint64_t* words, const std::uint64_t* moreWords,
                            const std::uint32_t* begins, const std::uint32_t* stops,
                            const std::uint8_t* signs, std::size_t n, char point,
                            std::int64_t* units, std::uint8_t* scales) noexcept {
  static const FieldScan* const scan = activeFieldScan();
  return scan != nullptr
             ? scan->shortValues(words, moreWords, begins, stops, signs, n, point, units, scales)
             : portableShortValues(words, moreWords, begins, stops, signs, n, point, units, scales);
}

// The structure of the path in use (the portable one when it has none).
inline FieldEnds findStructure(const char* p, std::size_t chunks, char delimiter, FieldEnd* ends,
                               FieldEnd* lines, bool quotedLines) noexcept {
  static const FieldScan* const scan = activeFieldScan();
  return scan != nullptr ? scan->structure(p, chunks, delimiter, ends, lines, quotedLines)
                         : portableStructure(p, chunks, delimiter, ends, lines, quotedLines);
}

inline const char* portableLineStop(const char* p, const char* end) noexcept {
  for (; end - p >= 8; p += 8) {
    const std::uint64_t word = loadWord(p);
    const std::uint64_t marks =
        equalBytes(word, '\n') | equalBytes(word, '\r') | equalBytes(word, '"');
    if (marks != 0) {
      return p + __builtin_ctzll(marks) / 8;
    }
  }
  for (; p < end; ++p) {
    if (*p == '\n' || *p == '\r' || *p == '"') {
      return p;
    }
  }
  return end;
}

inline const char* findLineStop(const char* p, const char* end) noexcept {
  // The first 32 bytes a word at a time: a record's rest is usually short.
  for (int k = 0; k < 4 && end - p >= 8; ++k, p += 8) {
    const std::uint64_t word = loadWord(p);
    const std::uint64_t marks =
        equalBytes(word, '\n') | equalBytes(word, '\r') | equalBytes(word, '"');
    if (marks != 0) {
      return p + __builtin_ctzll(marks) / 8;
    }
  }
  if (end - p < 16) {
    return portableLineStop(p, end);
  }
  static const FieldScan* const scan = activeFieldScan();
  return scan != nullptr ? scan->lineStop(p, end) : portableLineStop(p, end);
}

inline const char* findUnquotedStop(const char* p, const char* end, char delimiter) noexcept {
  // Most fields are short: their first sixteen bytes are looked at a word at
  // a time before a vector scan.
  const auto d = static_cast<unsigned char>(delimiter);
  for (int k = 0; k < 2 && end - p >= 8; ++k, p += 8) {
    const std::uint64_t word = loadWord(p);
    const std::uint64_t marks = equalBytes(word, d) | equalBytes(word, '\n') |
                                equalBytes(word, '\r') | equalBytes(word, '"');
    if (marks != 0) {
      return p + __builtin_ctzll(marks) / 8;
    }
  }
  if (end - p < 16) {
    return portableUnquotedStop(p, end, delimiter);
  }
  static const FieldScan* const scan = activeFieldScan();
  return scan != nullptr ? scan->unquotedStop(p, end, delimiter)
                         : portableUnquotedStop(p, end, delimiter);
}

// The next quote in [p, end), or end.
inline const char* findQuotedStop(const char* p, const char* end) noexcept {
  const void* quote = std::memchr(p, '"', static_cast<std::size_t>(end - p));
  return quote != nullptr ? static_cast<const char*>(quote) : end;
}

}  // namespace strcalc::detail
