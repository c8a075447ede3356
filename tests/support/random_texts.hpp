// Random texts of every shape the grammar allows and forbids, and what Add
// gives for them, for the tests of the other ways of summing by its rules.
#pragma once

#include <strcalc/add.hpp>
#include <strcalc/error.hpp>
#include <strcalc/result.hpp>
#include <strcalc/stream_sum.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <limits>
#include <optional>
#include <random>
#include <string>

namespace strcalc::testing {

inline constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
inline constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();

// How many random texts a differential test sums: `native`, or `emulated` in
// a build whose tests run under an emulator, where each text takes far
// longer.
constexpr int randomTextCount([[maybe_unused]] int native, [[maybe_unused]] int emulated) noexcept {
#ifdef STRCALC_TESTS_EMULATED
  return emulated;
#else
  return native;
#endif
}

// What Add gives for a text, with the piece of a ValueError's message cut as
// the streaming sum cuts it, and where the first failing step's piece starts.
struct Expected {
  std::optional<std::int64_t> value;
  std::string kind;
  std::string message;
  TextPosition where;
};

inline std::string cutMessage(const std::string& message) {
  static const std::string kLead = "invalid integer: ";
  if (message.compare(0, kLead.size(), kLead) != 0 ||
      message.size() - kLead.size() <= strcalc::kMessagePieceLimit) {
    return message;
  }
  return message.substr(0, kLead.size() + strcalc::kMessagePieceLimit) + "...";
}

// Add on the whole text gives the value or the error. The failing piece is
// found by folding the pieces one by one, each through Add, and its position
// counted byte by byte.
inline Expected expect(const std::string& text) {
  const strcalc::ThrowErrors throwing;
  Expected expected;
  try {
    expected.value = strcalc::Add(text);
    return expected;
  } catch (const strcalc::RaisedError& raised) {
    expected.kind = raised.error().name;
    expected.message = cutMessage(raised.error().msg);
  }
  std::int64_t sum = 0;
  TextPosition at;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = std::min(text.find_first_of(",\n", start), text.size());
    bool fails = false;
    try {
      const std::int64_t value = strcalc::Add(text.substr(start, end - start));
      fails = __builtin_add_overflow(sum, value, &sum);
    } catch (const strcalc::RaisedError&) {
      fails = true;
    }
    if (fails || end == text.size()) {
      EXPECT_TRUE(fails) << "Add fails on the whole text but on no piece";
      expected.where = at;
      return expected;
    }
    for (; at.offset <= end; ++at.offset) {
      if (text[at.offset] == '\n') {
        ++at.line;
        at.column = 1;
      } else {
        ++at.column;
      }
    }
    start = end + 1;
  }
}

inline std::string describe(const AddResult& result) {
  return result.ok() ? std::to_string(result.value())
                     : result.error().name + ": " + result.error().msg;
}

inline std::string describe(const Expected& expected) {
  return expected.value ? std::to_string(*expected.value) : expected.kind + ": " + expected.message;
}

// Checks one result against Add's; `how` says how the text was summed.
inline void check(const std::string& text, const Expected& expected, const AddResult& result,
                  const TextPosition& where, const std::string& how) {
  SCOPED_TRACE(how + " on " + ::testing::PrintToString(text));
  ASSERT_EQ(describe(result), describe(expected));
  if (!expected.value) {
    EXPECT_TRUE(result.error().trace.empty());
    EXPECT_EQ(where.offset, expected.where.offset);
    EXPECT_EQ(where.line, expected.where.line);
    EXPECT_EQ(where.column, expected.where.column);
  }
}

// A random text from pieces of every shape the grammar allows and forbids.
class TextMaker {
 public:
  explicit TextMaker(std::uint64_t seed) : random_(seed) {}

  std::string text(std::size_t maxPieces) {
    std::string out;
    const std::size_t pieces = 1 + pick(maxPieces);
    // Now and then the values lean one way, so the sum overflows somewhere.
    lean_ = static_cast<int>(pick(3));
    for (std::size_t i = 0; i < pieces; ++i) {
      if (i > 0) {
        out += pick(3) == 0 ? '\n' : ',';
      }
      out += piece();
    }
    if (pick(8) == 0) {
      out += pick(2) == 0 ? '\n' : ',';
    }
    return out;
  }

 private:
  std::size_t pick(std::size_t n) { return static_cast<std::size_t>(random_() % n); }

  std::string digits(std::size_t count) {
    std::string out;
    for (std::size_t i = 0; i < count; ++i) {
      out += static_cast<char>('0' + pick(10));
    }
    return out;
  }

  std::string sign() {
    switch (lean_) {
      case 1:
        return pick(10) == 0 ? "-" : "";
      case 2:
        return pick(10) == 0 ? "" : "-";
      default:
        return pick(3) == 0 ? "-" : (pick(6) == 0 ? "+" : "");
    }
  }

  std::string piece() {
    static const char* const kFixed[] = {"",
                                         "0",
                                         "-0",
                                         "+0",
                                         "1_000",
                                         "1__2",
                                         "7_",
                                         "_1",
                                         "+_1",
                                         "1e3",
                                         "0x10",
                                         " 7",
                                         "7 ",
                                         "1\r",
                                         "+",
                                         "-",
                                         "+-1",
                                         "--1",
                                         "1-",
                                         "abc",
                                         "12abc",
                                         "١",
                                         "\x80",
                                         "9223372036854775807",
                                         "-9223372036854775808",
                                         "9223372036854775808",
                                         "-9223372036854775809",
                                         "+9223372036854775807",
                                         "99999999999999999999",
                                         "9_223_372_036_854_775_807",
                                         "-9223372036854775808x",
                                         "9223372036854775808x",
                                         "99999999999999999999x",
                                         "0000000000000000000009223372036854775807"};
    switch (pick(16)) {
      case 0:
        return kFixed[pick(std::size(kFixed))];
      case 1:
      case 2:
      case 3:
        return sign() + digits(1 + pick(3));
      case 4:
      case 5:
        return sign() + digits(1 + pick(19));
      case 6:
        return sign() + digits(15 + pick(6));
      case 7: {
        // Near the limits, so that sums cross them.
        std::string big = "9";
        big += digits(18);
        return pick(2) == 0 ? big : sign() + big;
      }
      case 8: {
        std::string out = sign() + digits(1);
        for (std::size_t k = pick(6); k > 0; --k) {
          out += std::string(1 + pick(3), '_') + digits(pick(4));
        }
        return out;
      }
      case 9:
        // Long: leading zeros, or underscores, past the message's limit.
        return sign() + std::string(pick(6) == 0 ? 1000 + pick(3000) : 40 + pick(60), '0') +
               digits(pick(20));
      case 10:
        return sign() + digits(1) +
               std::string(pick(6) == 0 ? 1000 + pick(3000) : 40 + pick(100), '_') +
               digits(pick(5));
      case 11: {
        // Long and bad somewhere.
        std::string out = std::string(20 + pick(100), '0');
        out[pick(out.size())] = "x _-+\r"[pick(6)];
        return sign() + out;
      }
      case 12: {
        // A few bytes of anything.
        std::string out;
        for (std::size_t k = 1 + pick(4); k > 0; --k) {
          const char byte = static_cast<char>(pick(256));
          out += byte == ',' || byte == '\n' ? '7' : byte;
        }
        return out;
      }
      case 13:
        return "";
      default:
        return sign() + digits(1 + pick(9));
    }
  }

  std::mt19937_64 random_;
  int lean_ = 0;
};

// Values as large as the running sum allows, often at the very limits: the
// sum stays in the range, but a block's partial sums from 0 leave it, at
// many places in a long block.
inline std::string swingingText(std::uint64_t seed, int pieces, std::int64_t& sum) {
  std::mt19937_64 random(seed);
  std::string text;
  sum = 0;
  for (int i = 0; i < pieces; ++i) {
    const std::int64_t low = sum > 0 ? kMin : kMin - sum;
    const std::int64_t high = sum < 0 ? kMax : kMax - sum;
    const std::int64_t draw = std::uniform_int_distribution<std::int64_t>(low, high)(random);
    const std::int64_t value = random() % 3 == 0 ? low : (random() % 2 == 0 ? high : draw);
    sum += value;
    text += std::to_string(value) + (i % 4 == 3 ? "\n" : ",");
  }
  return text;
}

// A text of short pieces (up to 8 bytes) whose partial sums hover within
// 2^35 of an end of the range, now the highest, now the lowest (each move
// made by two pieces near 2^63), around a distance drawn afresh now and then:
// where the sums add short pieces unchecked while far enough from the ends,
// and one by one, checked, when nearer. By the seed, a third of the texts end
// there, a third then overflow at once, and a third after 20,000 more steps.
inline std::string hoveringText(std::uint64_t seed, int pieces) {
  std::mt19937_64 random(seed);
  std::string text;
  std::int64_t sum = 0;
  const auto append = [&](std::int64_t value) {
    sum += value;
    text += std::to_string(value);
    text += random() % 5 == 0 ? "," : "\n";
  };
  constexpr std::int64_t kNear = std::int64_t{1} << 35;
  bool nearHighest = random() % 2 == 0;
  std::int64_t target = 1 + static_cast<std::int64_t>(random() % kNear);
  append(nearHighest ? kMax - target : kMin + target);
  for (int i = 0; i < pieces; ++i) {
    if (random() % 300 == 0) {
      // To the other end: to about 0 first, then on.
      const std::int64_t distance = nearHighest ? kMax - sum : sum - kMin;
      target = 1 + static_cast<std::int64_t>(random() % kNear);
      append(nearHighest ? -kMax : kMax);
      append(nearHighest ? kMin + target + distance : kMax - target - distance + 1);
      nearHighest = !nearHighest;
      continue;
    }
    if (random() % 50 == 0) {
      target = 1 + static_cast<std::int64_t>(random() % kNear);
    }
    static constexpr std::uint64_t kTens[] = {10, 100, 1000, 10000, 100000, 1000000, 10000000};
    const auto magnitude = static_cast<std::int64_t>(random() % kTens[random() % 7]);
    const std::int64_t distance = nearHighest ? kMax - sum : sum - kMin;
    // Toward the end while farther than the target (and never past it).
    const bool toward = distance > target ? random() % 4 != 0 : random() % 4 == 0;
    const bool up = nearHighest == (toward && magnitude <= distance);
    append(up ? magnitude : -magnitude);
  }
  for (int i = 0; i < (seed % 3 == 0 ? 0 : seed % 3 == 1 ? 1 : 20000); ++i) {
    text += sum >= 0 ? "9999999\n" : "-9999999\n";
  }
  return text;
}

// A text whose partial sums stay far from the ends of the range, while
// from one piece on they run past an end: 2^62 of one sign, short pieces,
// then a piece within 2^34 to 2^35 + 2^34 of the other end of the range and
// short pieces past it. Summed from 0 at any piece after the first (as a
// block of the parallel sum is), the short pieces' partial sums leave the
// range.
inline std::string pastAnEndFromZero(std::uint64_t seed) {
  std::mt19937_64 random(seed);
  const bool up = random() % 2 == 0;
  const std::int64_t sign = up ? 1 : -1;
  std::string text = std::to_string(-sign * (std::int64_t{1} << 62)) + "\n";
  for (int i = 0; i < 300; ++i) {
    text += std::to_string(static_cast<std::int64_t>(random() % 1000) * (i % 2 == 0 ? 1 : -1));
    text += "\n";
  }
  const auto distance =
      (std::int64_t{1} << 34) + static_cast<std::int64_t>(random() % (std::uint64_t{1} << 35));
  text += std::to_string(sign * (kMax - distance)) + "\n";
  for (std::int64_t past = 0; past < distance + (std::int64_t{1} << 33);) {
    const auto magnitude = static_cast<std::int64_t>(random() % 10000000);
    past += magnitude;
    text += std::to_string(sign * magnitude) + (random() % 3 == 0 ? "," : "\n");
  }
  return text;
}

// A text that overflows in a run of short pieces of its second block of
// `block` bytes (2^62 coming in), toward the highest (or, with `negative`,
// the lowest) sum, while that block's sum from 0 leaves the range on the
// other side only later, at long pieces: so the block's first segment must
// keep the short pieces' highest (lowest) partial sum, or it would pass.
// The block starts with `zeros` pieces "0", which move the rest against
// the vector paths' blocks of 64 bytes.
inline std::string overflowBeforeTheBlocksSegmentEnds(bool negative, std::size_t block, int zeros) {
  const std::string toward = negative ? "-" : "";
  const std::string away = negative ? "" : "-";
  std::string text = toward + "4611686018427387904\n";
  while (text.size() < block) {
    text += "0\n";
  }
  for (int i = 0; i < zeros; ++i) {
    text += "0\n";
  }
  // 1,000 before the end, then 3,000 steps of 1 toward it: the 1,001st
  // leaves the range. From 0, the block then goes past the other end.
  text += toward + (negative ? "4611686018427386904\n" : "4611686018427386903\n");
  for (int i = 0; i < 3000; ++i) {
    text += toward + "1\n";
  }
  text += away + "9223372036854775807\n" + away + "4611686018427391904\n";
  while (text.size() < 2 * block) {
    text += "0\n";
  }
  return text + "5";
}

}  // namespace strcalc::testing
