// The exact decimals: text, parsing, comparison and checked addition.
#include <strcalc/decimal.hpp>

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace strcalc {
namespace {

// A text that does not parse is recorded as a failure, but the test goes on with whatever value
// then holds, so later checks in the same test may fail as well.
Decimal parsed(const std::string& text, char point = '.') {
  Decimal value;
  EXPECT_TRUE(Decimal::parse(text, value, point)) << text;
  return value;
}

// The most digits a decimal holds: 10^38 - 1 passes as units, and one more digit is refused.
const std::string kNines = std::string(38, '9');

TEST(Decimal, TextOfParsedValues) {
  // Zeros after the point are kept, as they set the scale; leading zeros, a plus and the sign of a
  // zero are dropped, so "-0.00" shows as "0.00".
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"0", "0"},
      {"-0", "0"},
      {"-0.00", "0.00"},
      {"1.10", "1.10"},
      {".25", "0.25"},
      {"3.", "3"},
      {"+7", "7"},
      {"-12.5", "-12.5"},
      {"0007.0", "7.0"},
      {kNines, kNines},
      {"-" + kNines, "-" + kNines},
      {"0." + kNines, "0." + kNines},
      {"-0.00000000000000000000000000000000000001", "-0.00000000000000000000000000000000000001"},
  };
  for (const auto& [text, shown] : cases) {
    EXPECT_EQ(parsed(text).toString(), shown) << text;
  }
  EXPECT_EQ(parsed("12,50", ',').toString(','), "12,50");
  const std::vector<std::string> bads = {"",   "-",     ".",          "1.2.3",        "1e5",
                                         " 1", "1_000", "1" + kNines, "0.0" + kNines, "--1"};
  for (const std::string& bad : bads) {
    Decimal value;
    EXPECT_FALSE(Decimal::parse(bad, value)) << bad;
  }
}

TEST(Decimal, UnitsAndTheRangesEnds) {
  Decimal value;
  EXPECT_TRUE(Decimal::fromUnits(0, 1250, 2, value));
  EXPECT_EQ(value.toString(), "12.50");
  // The two words form one 128-bit two's complement number, so a negative low word needs -1 above
  // it: units -5 at scale 1 are -0.5.
  EXPECT_TRUE(Decimal::fromUnits(-1, static_cast<std::uint64_t>(-5), 1, value));
  EXPECT_EQ(value.toString(), "-0.5");
  EXPECT_FALSE(Decimal::fromUnits(0, 1, 39, value));
  // 10^38 is one beyond the largest.
  EXPECT_FALSE(Decimal::fromUnits(0x4b3b4ca85a86c47a, 0x098a224000000000, 0, value));
  EXPECT_TRUE(Decimal::fromUnits(0x4b3b4ca85a86c47a, 0x098a223fffffffff, 0, value));
  EXPECT_EQ(value.toString(), kNines);
  EXPECT_EQ(Decimal::fromInt(INT64_MIN).toString(), "-9223372036854775808");
}

TEST(Decimal, AdditionIsExactOrRefused) {
  struct Sum {
    std::string a, b, sum;  // "" for out of range
  };
  // A sum takes the larger scale of its two terms, even when it is zero: -1.5 + 1.5 gives "0.0".
  // It is refused when its digits at that scale pass 38, never rounded.
  const std::vector<Sum> sums = {
      {"1.5", "2.25", "3.75"},
      {"1.10", "2.20", "3.30"},
      {"-1.5", "1.5", "0.0"},
      {kNines, "1", ""},
      {"-" + kNines, "-1", ""},
      {kNines, "-" + kNines, "0"},
      {kNines, "0.1", ""},                          // 39 digits at scale 1
      {kNines, "-" + kNines.substr(1) + ".5", ""},  // needs 39 digits at scale 1
      {std::string(37, '9'), "0.1", std::string(37, '9') + ".1"},
      {"-" + kNines, "0." + std::string(38, '0').substr(1) + "1", ""},
  };
  for (const Sum& s : sums) {
    // Starts at a value no row gives, so a refused add that wrote to its output would show.
    Decimal total = parsed("42");
    const bool fits = Decimal::add(parsed(s.a), parsed(s.b), total);
    if (s.sum.empty()) {
      EXPECT_FALSE(fits) << s.a << " + " << s.b;
      EXPECT_EQ(total.toString(), "42");  // unchanged
    } else {
      ASSERT_TRUE(fits) << s.a << " + " << s.b;
      EXPECT_EQ(total.toString(), s.sum);
    }
  }
}

TEST(Decimal, ComparisonAcrossScales) {
  EXPECT_EQ(parsed("1.1"), parsed("1.10"));
  // Equal in value but not in scale: 11 units at scale 1 against 110 at scale 2.
  EXPECT_FALSE(Decimal::identical(parsed("1.1"), parsed("1.10")));
  EXPECT_LT(parsed("-2"), parsed("-1.99"));
  EXPECT_LT(parsed("0.00000000000000000000000000000000000001"), parsed("0.1"));
  // Both sides have the same units, 38 nines, so only their scales (0 and 38) can order them.
  EXPECT_GT(parsed(kNines), parsed("0." + kNines));
  EXPECT_LT(parsed("-" + kNines), parsed("-0." + kNines));
  EXPECT_EQ(parsed("-0"), parsed("0.000"));
  Decimal scaled;
  ASSERT_TRUE(parsed("-1.5").withScale(4, scaled));
  EXPECT_EQ(scaled.toString(), "-1.5000");
  EXPECT_FALSE(parsed(kNines).withScale(1, scaled));
  // Lowering the scale is refused here even though the digit to drop is a zero.
  EXPECT_FALSE(parsed("1.50").withScale(1, scaled));
}

// Random sums of values of up to 18 digits at one scale: their units are the
// integer sums of the units, and their order the units' order.
TEST(Decimal, RandomSumsAreTheSumsOfTheirUnits) {
  std::mt19937_64 random(3);
  for (int round = 0; round < 2000; ++round) {
    const int scale = static_cast<int>(random() % 19);
    // The draw is below 2^63, so the cast keeps it, and the subtraction is then signed: a runs
    // from -10^18 to 10^18 - 1.
    const auto a = static_cast<std::int64_t>(random() % 2000000000000000000U) - 1000000000000000000;
    const auto b = static_cast<std::int64_t>(random() % 2000000000000000000U) - 1000000000000000000;
    Decimal x;
    Decimal y;
    ASSERT_TRUE(Decimal::fromUnits(a < 0 ? -1 : 0, static_cast<std::uint64_t>(a), scale, x));
    ASSERT_TRUE(Decimal::fromUnits(b < 0 ? -1 : 0, static_cast<std::uint64_t>(b), scale, y));
    Decimal sum;
    ASSERT_TRUE(Decimal::add(x, y, sum));
    // |a + b| < 2^63: the sum's units are a + b exactly.
    EXPECT_EQ(static_cast<std::int64_t>(sum.unitsLow()), a + b);
    // The sum fits in the low word, so the high word only repeats its sign.
    EXPECT_EQ(sum.unitsHigh(), a + b < 0 ? -1 : 0);
    EXPECT_EQ(Decimal::compare(x, y), a < b ? -1 : a > b ? 1 : 0);
  }
}

}  // namespace
}  // namespace strcalc
