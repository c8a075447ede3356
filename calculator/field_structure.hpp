// Finding the bytes that end a field's run of content: in an unquoted field
// the delimiter, a line end or a quote (an error there); inside quotes the
// next quote. These scans are where a field sum spends most of its time on
// text it does not convert; a vector path marks such bytes 64 at a time
// (field_structure_*.cpp, chosen with the other paths in sum_path.cpp), the
// portable one reads a byte at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace strcalc::detail {

struct FieldScan {
  // The first byte of [p, end) that is the delimiter, '\n', '\r' or '"'; end
  // when there is none.
  const char* (*unquotedStop)(const char* p, const char* end, char delimiter) noexcept;
  // The first byte of [p, end) that is '\n', '\r' or '"'; end when none.
  const char* (*lineStop)(const char* p, const char* end) noexcept;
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
