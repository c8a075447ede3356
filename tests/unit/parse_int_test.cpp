/*
 * Checks the conversion of text to a 64-bit integer in two ways. Two tables of whole texts run
 * through one test body, which turns each failure into a caught RaisedError and compares its kind,
 * message and trace with the expected outcome. The remaining tests call the prefix forms directly:
 * these take a start offset, return how many bytes they used, and write the number through a
 * reference. There a count of 0 means that no integer was found, so what happens to the caller's
 * variable is checked as well.
 */
#include "calculator/parse_int.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "support/raised_error.hpp"

namespace strcalc {
namespace {

using ::strcalc::RaisedError;
using ::strcalc::ThrowErrors;
using ::strcalc::testing::procnames;

constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();

// Expected outcome of the whole-text form: a value, or the kind of error.
struct ParseCase {
  std::string text;
  std::optional<std::int64_t> value;  // empty: an error of `kind`
  std::string kind = {};
};

ParseCase valueOf(std::string text, std::int64_t value) { return {std::move(text), value}; }
ParseCase invalid(std::string text) { return {std::move(text), std::nullopt, "ValueError"}; }
ParseCase overflow(std::string text) { return {std::move(text), std::nullopt, "OverflowError"}; }

// GoogleTest finds this by argument-dependent lookup when it prints a parameter; PrintToString
// quotes and escapes the text, so a NUL or 0xff byte stays readable.
void PrintTo(const ParseCase& c, std::ostream* os) { *os << ::testing::PrintToString(c.text); }

class ParseIntTable : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseIntTable, ConvertsOrRaises) {
  const ParseCase& c = GetParam();
  const ThrowErrors throwing;
  try {
    const std::int64_t value = parseInt(c.text);
    ASSERT_TRUE(c.value.has_value()) << "expected " << c.kind << ", got " << value;
    EXPECT_EQ(value, *c.value);
  } catch (const RaisedError& raised) {
    // An error where a value was expected ends the test here, before its kind is compared with the
    // empty one of a value case.
    ASSERT_FALSE(c.value.has_value())
        << "unexpected " << raised.error().name << ": " << raised.error().msg;
    EXPECT_EQ(raised.error().name, c.kind);
    if (c.kind == "ValueError") {
      // Raised by the whole-text form after the inner three have returned.
      EXPECT_EQ(raised.error().msg, "invalid integer: " + c.text);
      EXPECT_EQ(procnames(raised.error()), (std::vector<std::string>{"parseInt"}));
      EXPECT_EQ(raised.error().trace.back().line, 0);
    } else {
      // Raised inside the conversion: all four of its frames are active.
      EXPECT_EQ(raised.error().msg, "over- or underflow");
      EXPECT_EQ(procnames(raised.error()),
                (std::vector<std::string>{"parseInt", "parseInt", "parseBiggestInt", "rawParseInt",
                                          "sysFatal"}));
      EXPECT_EQ(raised.error().trace[0].line, 0);
      for (std::size_t i = 1; i < raised.error().trace.size(); ++i) {
        EXPECT_GT(raised.error().trace[i].line, 0) << raised.error().trace[i].procname;
      }
    }
  }
}

// Underscores may follow a digit, even doubled or trailing, but not come before the first:
// "-1_2_3__" is -123, while "+_1" is refused. The text with a NUL needs its explicit length 2, as
// it would otherwise end at the NUL and be the valid "1".
INSTANTIATE_TEST_SUITE_P(
    Grammar, ParseIntTable,
    ::testing::Values(valueOf("0", 0), valueOf("-0", 0), valueOf("+0", 0), valueOf("007", 7),
                      valueOf("+5", 5), valueOf("-42", -42), valueOf("1_000", 1000),
                      valueOf("1__0", 10), valueOf("1_", 1), valueOf("-1_2_3__", -123),
                      invalid("_1"), invalid("+_1"), invalid("+"), invalid("-"), invalid("--1"),
                      invalid("+-1"), invalid(""), invalid(" 1"), invalid("1 "), invalid("0x1"),
                      invalid("1.0"), invalid("1\r"), invalid("1,2"), invalid("1a"),
                      invalid(std::string("1\0", 2)), invalid("\xff"), invalid("1+")));

// The limits are not symmetric: 9223372036854775808 fits only with a minus. Leading zeros do not
// count towards overflow. With "-9223372036854775808a" the last digit still fits, so the 'a'
// decides and the error is a ValueError.
INSTANTIATE_TEST_SUITE_P(
    Range, ParseIntTable,
    ::testing::Values(valueOf("9223372036854775807", kMax), valueOf("-9223372036854775808", kMin),
                      valueOf("-9_223_372_036_854_775_808", kMin),
                      valueOf("0000000000000000000000009223372036854775807", kMax),
                      overflow("9223372036854775808"), overflow("-9223372036854775809"),
                      overflow("99999999999999999999"),
                      // Overflow is decided at the digit where the value stops
                      // fitting, before the malformed rest is seen.
                      overflow("99999999999999999999a"), overflow("9223372036854775808a"),
                      invalid("-9223372036854775808a"), invalid("9223372036854775807 ")));

TEST(ParseIntPrefix, CountsTheIntegerAtStart) {
  std::int64_t value = 99;
  // The result is a length, not an end offset: "-12_3" from offset 1 is five bytes, sign and
  // underscore included, and the 'y' ends it.
  EXPECT_EQ(parseInt("x-12_3y", value, 1), 5);
  EXPECT_EQ(value, -123);
}

TEST(ParseIntPrefix, NoIntegerLeavesOrClearsTheValue) {
  std::int64_t value = 99;
  // A sign without a digit after it counts as nothing, so the result is 0 and not 1.
  EXPECT_EQ(parseInt("+x", value, 0), 0);
  EXPECT_EQ(value, 99);  // the prefix form stores only a found value
  EXPECT_EQ(rawParseInt("x", value, 0), 0);
  EXPECT_EQ(value, 99);  // so does the core
  EXPECT_EQ(parseBiggestInt("x", value, 0), 0);
  EXPECT_EQ(value, 0);  // parseBiggestInt passes on its zeroed local
}

TEST(ParseIntPrefix, StartAtOrPastTheEndFindsNothing) {
  std::int64_t value = 5;
  EXPECT_EQ(parseInt("12", value, 2), 0);
  EXPECT_EQ(parseInt("12", value, 3), 0);
  // A negative start is also answered with 0, not with an error.
  EXPECT_EQ(parseInt("12", value, -1), 0);
  EXPECT_EQ(value, 5);
}

}  // namespace
}  // namespace strcalc
