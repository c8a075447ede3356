/*
 * Compares two formatters of 64-bit integers, intToStr and PlainDecimal, with texts written out by
 * hand and with std::to_string, so both must give the same digits for the same value. The checked
 * add, subtract and multiply are then tried on results that just fit the range and on results just
 * outside it, where an error must be raised.
 */
#include "runtime/decimal_text.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <random>
#include <string>

#include "runtime/checked_arith.hpp"
#include "runtime/plain_decimal.hpp"
#include "support/raised_error.hpp"

namespace strcalc {
namespace {

TEST(IntToStr, EdgeValues) {
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  const std::pair<std::int64_t, std::string_view> cases[] = {{0, "0"},
                                                             {1, "1"},
                                                             {-1, "-1"},
                                                             {9, "9"},
                                                             {10, "10"},
                                                             {99, "99"},
                                                             {100, "100"},
                                                             {-100, "-100"},
                                                             {101, "101"},
                                                             {1000000, "1000000"},
                                                             {kMax, "9223372036854775807"},
                                                             {kMin, "-9223372036854775808"},
                                                             {kMin + 1, "-9223372036854775807"}};
  for (const auto& [value, text] : cases) {
    EXPECT_EQ(intToStr(value).view(), text) << value;
    EXPECT_EQ(PlainDecimal{value}.view(), text) << value;  // the stops' own formatter
  }
}

TEST(IntToStr, AgreesWithToStringOnRandomValues) {
  std::mt19937_64 random(12345);
  for (int i = 0; i < 100000; ++i) {
    // A shift of 0 to 63 bits spreads the values over all digit counts, where unshifted draws
    // would nearly all have 18 or 19 digits. Any shift above 0 clears the sign bit, so negating
    // every second value is what brings in short negative numbers.
    const auto value = static_cast<std::int64_t>(random() >> (random() % 64));
    const std::int64_t signedValue = i % 2 == 0 ? value : -value;
    ASSERT_EQ(intToStr(signedValue).view(), std::to_string(signedValue));
    ASSERT_EQ(PlainDecimal{signedValue}.view(), std::to_string(signedValue));
  }
}

TEST(CheckedArithmetic, ExactInRangeAndRaisesOutside) {
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  EXPECT_EQ(addInt(kMax, kMin), -1);
  EXPECT_EQ(subInt(kMin + 1, 1), kMin);
  // Division truncates toward zero: kMin / 10 is -922337203685477580, and ten times that is
  // -9223372036854775800, which is kMin + 8.
  EXPECT_EQ(mulInt64(kMin / 10, 10), kMin + 8);
  EXPECT_EQ(mulInt64(kMax, -1), kMin + 1);

  const ThrowErrors throwing;
  // True only for a RaisedError with this name, message and one-entry trace; an operation that
  // returns normally gives false.
  const auto raises = [](auto operation) {
    try {
      operation();
    } catch (const RaisedError& raised) {
      return raised.error().name == "OverflowError" && raised.error().msg == "over- or underflow" &&
             testing::procnames(raised.error()) == std::vector<std::string>{"sysFatal"};
    }
    return false;
  };
  EXPECT_TRUE(raises([] { addInt(kMax, 1); }));
  EXPECT_TRUE(raises([] { addInt(kMin, -1); }));
  EXPECT_TRUE(raises([] { subInt(kMin, 1); }));
  // The exact result is 2^63, one more than kMax.
  EXPECT_TRUE(raises([] { subInt(0, kMin); }));
  EXPECT_TRUE(raises([] { mulInt64(kMin, -1); }));
  // kMax / 2 + 1 is 2^62, so doubling it lands exactly one past kMax.
  EXPECT_TRUE(raises([] { mulInt64(kMax / 2 + 1, 2); }));
}

}  // namespace
}  // namespace strcalc
