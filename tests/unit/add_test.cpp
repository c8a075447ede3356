/*
 * Runs Add over tables of inputs and compares either the sum or the raised error with what the
 * table says. Each AddCase is built by a small helper and checked by one parameterized test, which
 * holds a ThrowErrors object during the call and catches failures as RaisedError. For errors the
 * procedure names of the trace are compared too, so a case also fixes where the error arose. Two
 * separate tests cover repeated failures and a long input.
 */
#include <strcalc/add.hpp>

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "support/raised_error.hpp"

namespace {

using ::strcalc::Add;
using ::strcalc::RaisedError;
using ::strcalc::ThrowErrors;
using ::strcalc::testing::procnames;

constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();

// A case with a value leaves the other fields empty; a case without one must fill kind, message
// and trace, as all three are compared.
struct AddCase {
  std::string text;
  std::optional<std::int64_t> value;  // empty: the error below
  std::string kind = {};
  std::string message = {};
  std::vector<std::string> trace = {};
};

AddCase sum(std::string text, std::int64_t value) { return {std::move(text), value}; }

// The piece is evaluated by an inner Add, whose parseInt raises.
AddCase invalidPiece(std::string text, const std::string& piece, std::vector<std::string> trace) {
  return {std::move(text), std::nullopt, "ValueError", "invalid integer: " + piece,
          std::move(trace)};
}

AddCase overflow(std::string text, std::vector<std::string> trace) {
  return {std::move(text), std::nullopt, "OverflowError", "over- or underflow", std::move(trace)};
}

// Traces run from the outermost call inwards. A sum that overflows fails in the outer Add itself;
// a text with no separator goes from there straight to parseInt; a piece of a longer text adds one
// inner Add, and only one, however far along the piece stands.
const std::vector<std::string> kOverflowingSum = {"Add", "sysFatal"};
const std::vector<std::string> kInvalidOnePiece = {"Add", "parseInt"};
const std::vector<std::string> kInvalidInnerPiece = {"Add", "Add", "parseInt"};
const std::vector<std::string> kOverflowingPiece = {
    "Add", "Add", "parseInt", "parseInt", "parseBiggestInt", "rawParseInt", "sysFatal"};

// GoogleTest finds this overload by argument-dependent lookup and uses it to show the parameter.
// Going through PrintToString quotes the text and escapes line feeds and NUL bytes.
void PrintTo(const AddCase& c, std::ostream* os) { *os << ::testing::PrintToString(c.text); }

class AddTable : public ::testing::TestWithParam<AddCase> {};

// Both outcomes are checked against `value`: the ASSERT in each branch ends the test on the wrong
// outcome, and the first also guards the dereference after it.
TEST_P(AddTable, SumsOrRaisesTheFirstError) {
  const AddCase& c = GetParam();
  const ThrowErrors throwing;
  try {
    const std::int64_t value = Add(c.text);
    ASSERT_TRUE(c.value.has_value()) << "expected " << c.kind << ", got " << value;
    EXPECT_EQ(value, *c.value);
  } catch (const RaisedError& raised) {
    ASSERT_FALSE(c.value.has_value())
        << "unexpected " << raised.error().name << ": " << raised.error().msg;
    EXPECT_EQ(raised.error().name, c.kind);
    EXPECT_EQ(raised.error().msg, c.message);
    EXPECT_EQ(procnames(raised.error()), c.trace);
  }
}

// Empty pieces count as zero, wherever they stand: "-5,,,,-5" gives -10. The last case adds 2^62
// and 2^62 - 1, which is exactly kMax.
INSTANTIATE_TEST_SUITE_P(
    Values, AddTable,
    ::testing::Values(sum("", 0), sum("0", 0), sum("1", 1), sum("-1", -1), sum("+1", 1),
                      sum("1,2", 3), sum("1\n2", 3), sum("1,2,3", 6), sum("1,2,3,4", 10),
                      sum(",", 0), sum(",,", 0), sum("1,", 1), sum(",1", 1), sum("1,,2", 3),
                      sum("1_000,1", 1001), sum("1,-2", -1), sum("-9223372036854775808,0", kMin),
                      sum("-9223372036854775808", kMin), sum("9223372036854775807", kMax),
                      sum("\n\n5\n", 5), sum("-5,,,,-5", -10),
                      // Partial sums that stay in range, near both ends.
                      sum("9223372036854775807,-1,1", kMax), sum("-9223372036854775808,1,-1", kMin),
                      sum("4611686018427387904,4611686018427387903", kMax)));

// Only the comma and the line feed separate, so "1\r\n2" leaves the carriage return in the piece
// "1\r". In "1,9223372036854775806,x,1" the sum has just reached kMax when "x" raises, before the
// last 1 could overflow it. The NUL case passes its length because a plain literal would end at
// that byte.
INSTANTIATE_TEST_SUITE_P(
    InvalidPieces, AddTable,
    ::testing::Values(
        invalidPiece("1\r\n2", "1\r", kInvalidInnerPiece),
        invalidPiece("1;2", "1;2", kInvalidOnePiece), invalidPiece(" 1", " 1", kInvalidOnePiece),
        invalidPiece("a,1", "a", kInvalidInnerPiece), invalidPiece("1,a", "a", kInvalidInnerPiece),
        invalidPiece("1,2,a", "a", kInvalidInnerPiece),
        invalidPiece("a,b", "a", kInvalidInnerPiece),
        // Both pieces are evaluated before the addition.
        invalidPiece("9223372036854775807,a", "a", kInvalidInnerPiece),
        // A bad piece ahead of an overflowing sum decides the error.
        invalidPiece("a,9223372036854775807,1", "a", kInvalidInnerPiece),
        invalidPiece("1,9223372036854775806,x,1", "x", kInvalidInnerPiece),
        invalidPiece(std::string("1,\0", 3), std::string(1, '\0'), kInvalidInnerPiece)));

// Overflow in a sum and overflow while parsing a piece share kind and message; only the trace
// tells them apart. 9223372036854775808 is kMax + 1, so it already fails in rawParseInt.
INSTANTIATE_TEST_SUITE_P(
    Overflows, AddTable,
    ::testing::Values(overflow("9223372036854775807,1", kOverflowingSum),
                      overflow("-9223372036854775808,-1", kOverflowingSum),
                      // The first partial sum overflows although the full sum fits.
                      overflow("9223372036854775807,1,-1", kOverflowingSum),
                      // An overflowing partial sum ahead of a bad piece decides the error.
                      overflow("9223372036854775807,1,a", kOverflowingSum),
                      overflow("9223372036854775808",
                               {"Add", "parseInt", "parseInt", "parseBiggestInt", "rawParseInt",
                                "sysFatal"}),
                      overflow("1,9223372036854775808", kOverflowingPiece),
                      overflow("1,2,-9223372036854775809,a", kOverflowingPiece)));

// The first two calls fail so that any frames they left behind would lengthen the third trace
// beyond its own Add, Add, parseInt.
TEST(Add, RaisedErrorLeavesTheChainAsItWas) {
  const ThrowErrors throwing;
  EXPECT_THROW(static_cast<void>(Add("1,x")), RaisedError);
  EXPECT_THROW(static_cast<void>(Add("1,x")), RaisedError);
  try {
    static_cast<void>(Add("1,x"));
  } catch (const RaisedError& raised) {
    // No frame of the earlier, abandoned calls is left on the chain.
    EXPECT_EQ(raised.error().trace.size(), 3u);
  }
}

TEST(Add, LongFoldOfAlternatingSigns) {
  std::string text;
  std::int64_t expected = 0;
  for (int i = 0; i < 10000; ++i) {
    // Pieces alternate between 2^62 + i and -2^62 + i, so each pair nearly cancels and no partial
    // sum leaves the range. The large parts cancel in full over 10000 pieces, leaving the sum of
    // all i, 49995000.
    const std::int64_t piece = (i % 2 == 0 ? 1 : -1) * (std::int64_t{1} << 62) + i;
    expected += piece;
    text += std::to_string(piece);
    // Mixes both separators in one text; it ends with one too, which adds an empty piece worth
    // zero.
    text += i % 3 == 0 ? "\n" : ",";
  }
  EXPECT_EQ(Add(text), expected);
}

}  // namespace
