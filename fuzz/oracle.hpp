// Independent oracles for the fuzz targets: what split, parseInt and Add must
// give, written plainly and differently from the code under test (standard
// string searches, one byte at a time, 128-bit arithmetic).
#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

namespace strcalc::oracle {

enum class Kind { kValue, kValueError, kOverflowError };

struct Outcome {
  Kind kind;
  std::int64_t value = 0;
  std::string message = {};
};

inline Outcome valueOutcome(std::int64_t value) { return {Kind::kValue, value}; }
inline Outcome invalidInteger(std::string_view text) {
  return {Kind::kValueError, 0, "invalid integer: " + std::string(text)};
}
inline Outcome overflow() { return {Kind::kOverflowError, 0, "over- or underflow"}; }

inline std::vector<std::string_view> pieces(std::string_view text, std::string_view separators) {
  std::vector<std::string_view> out;
  std::size_t begin = 0;
  for (;;) {
    const std::size_t at = text.find_first_of(separators, begin);
    if (at == std::string_view::npos) {
      out.push_back(text.substr(begin));
      return out;
    }
    out.push_back(text.substr(begin, at - begin));
    begin = at + 1;
  }
}

inline bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The integer text at `start`: the bytes it covers (0 when there is none) and
// its value, or an overflow when its digits leave the range.
struct Prefix {
  std::size_t count = 0;
  bool overflows = false;
  std::int64_t value = 0;
};

inline Prefix integerPrefix(std::string_view text, std::size_t start) {
  Prefix prefix;
  std::size_t i = start;
  if (i >= text.size()) {
    return prefix;
  }
  const bool negative = text[i] == '-';
  if (text[i] == '+' || text[i] == '-') {
    ++i;
  }
  if (i >= text.size() || !isDigit(text[i])) {
    return prefix;
  }
  constexpr __int128 kLimit = static_cast<__int128>(1) << 63;  // the minimum's magnitude
  __int128 magnitude = 0;
  for (; i < text.size() && (isDigit(text[i]) || text[i] == '_'); ++i) {
    if (text[i] != '_') {
      magnitude = magnitude * 10 + (text[i] - '0');
      if (magnitude > kLimit) {
        prefix.overflows = true;  // the conversion stops at this digit
        return prefix;
      }
    }
  }
  if (!negative && magnitude == kLimit) {
    prefix.overflows = true;
    return prefix;
  }
  prefix.count = i - start;
  prefix.value = static_cast<std::int64_t>(negative ? -magnitude : magnitude);
  return prefix;
}

inline Outcome parseWhole(std::string_view text) {
  const Prefix prefix = integerPrefix(text, 0);
  if (prefix.overflows) {
    return overflow();
  }
  if (prefix.count == 0 || prefix.count != text.size()) {
    return invalidInteger(text);
  }
  return valueOutcome(prefix.value);
}

// A plain left fold over the pieces with 128-bit partial sums: the first
// failing piece or partial sum decides.
inline Outcome add(std::string_view text) {
  const std::vector<std::string_view> parts = pieces(text, std::string_view(",\n", 2));
  __int128 sum = 0;
  for (const std::string_view part : parts) {
    Outcome piece = part.empty() ? valueOutcome(0) : parseWhole(part);
    if (piece.kind != Kind::kValue) {
      return piece;
    }
    sum += piece.value;
    if (sum > std::numeric_limits<std::int64_t>::max() ||
        sum < std::numeric_limits<std::int64_t>::min()) {
      return overflow();
    }
  }
  return valueOutcome(static_cast<std::int64_t>(sum));
}

}  // namespace strcalc::oracle
