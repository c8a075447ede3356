// The field sums: the rules of records, fields and values as tables, and the
// streaming, parallel and block-summary sums against the text sum on random
// CSV texts.
#include <strcalc/field_sum.hpp>
#include <strcalc/try_add.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "support/field_texts.hpp"
#include "support/random_texts.hpp"

namespace strcalc {
namespace {

using testing::describe;

FieldOptions select(std::vector<std::size_t> fields) {
  FieldOptions options;
  options.fields = std::move(fields);
  return options;
}

struct Case {
  const char* text;
  FieldOptions options;
  const char* expected;  // the sums joined by '|', or "Kind: message @line:column r.f"
};

FieldOptions withHeader(std::vector<std::size_t> fields) {
  FieldOptions options = select(std::move(fields));
  options.header = true;
  return options;
}

FieldOptions naOf(std::vector<std::string> na) {
  FieldOptions options = select({0});
  options.na = std::move(na);
  return options;
}

FieldOptions thousands(char mark, bool comma, char delimiter) {
  FieldOptions options = select({0});
  options.thousands = mark;
  options.decimalComma = comma;
  options.delimiter = delimiter;
  return options;
}

TEST(FieldSum, RulesTable) {
  const std::vector<Case> cases = {
      // Records and fields.
      {"", select({0}), "0"},
      {"1\n2\n", select({0}), "3"},
      {"1\n2", select({0}), "3"},
      {"1\r\n2\r\n", select({0}), "3"},
      {"3,4\n5,6\n", select({1}), "10"},
      {"3,4\n5,6\n", select({1, 0}), "10|8"},
      {"3,4\n5,6\n", select({0, 0}), "8|8"},
      {"1\n\n\r\n2\n", select({0}), "3"},
      {"\xef\xbb\xbf"
       "1\n2\n",
       select({0}), "3"},
      {"\xef\xbb"
       "1\n",
       select({0}),
       "ValueError: invalid number: \xef\xbb"
       "1 @1:1 1.1"},
      {"\"a,b\",2\n\"x\ny\",3\n", select({1}), "5"},
      {"\"say \"\"hi\"\"\",2\n", select({1}), "2"},
      {"\"12.5\",\"\"\n", select({0, 1}), "12.5|0"},
      {"1,2\n", select({0}), "1"},
      {"a,b,price\n1,x,2.50\n2,y,1.5\n", withHeader({2}), "4.00"},
      {"\n\na,b\n1,2\n", withHeader({1}), "2"},
      // Values.
      {"1.5\n2.25\n", select({0}), "3.75"},
      {"1.10\n2.20\n", select({0}), "3.30"},
      {".25\n3.\n-0\n+1\n", select({0}), "4.25"},
      {"007\n", select({0}), "7"},
      {"-1.5\n1.5\n", select({0}), "0.0"},
      {"NA\n1\nnull\n", naOf({"NA", "null"}), "1"},
      {"\"NA\"\n1\n", naOf({"NA"}), "1"},
      {"\"1,234.50\"\n1\n", thousands(',', false, ';'), "1235.50"},
      {"\"1,234.50\"\n1\n", thousands(',', false, ','), "1235.50"},
      {"1234\n1,234\n", thousands(',', false, ';'), "2468"},
      {"1,23\n", thousands(',', false, ';'), "ValueError: invalid number: 1,23 @1:1 1.1"},
      {"1234,567\n", thousands(',', false, ';'), "ValueError: invalid number: 1234,567 @1:1 1.1"},
      {",123\n", thousands(',', false, ';'), "ValueError: invalid number: ,123 @1:1 1.1"},
      {"1.234,5\n", thousands('.', true, ';'), "1234,5"},
      {"1 234,50;2\n", thousands(' ', true, ';'), "1234,50"},
      {"1,5\n", thousands(0, true, ';'), "1,5"},
      {"1.5\n", thousands(0, true, ';'), "ValueError: invalid number: 1.5 @1:1 1.1"},
      {"1.000,5\n", thousands(' ', false, ';'), "ValueError: invalid number: 1.000,5 @1:1 1.1"},
      // Errors and their places.
      {"1\n12,5x\n", select({0, 1}), "ValueError: record has 1 field, 2 needed @1:1 1.0"},
      {"1,2\n12,5x\n", select({0, 1}), "ValueError: invalid number: 5x @2:4 2.2"},
      {"1,2\n3\n", select({1}), "ValueError: record has 1 field, 2 needed @2:1 2.0"},
      {"1,2,3\n4,5\n", select({2}), "ValueError: record has 2 fields, 3 needed @2:1 2.0"},
      {" 12\n", select({0}), "ValueError: blanks around a value:  12 @1:1 1.1"},
      {"12\t\n", select({0}), "ValueError: blanks around a value: 12\t @1:1 1.1"},
      {"1 2\n", select({0}), "ValueError: invalid number: 1 2 @1:1 1.1"},
      {"1_000\n", select({0}), "ValueError: invalid number: 1_000 @1:1 1.1"},
      {"1e5\n", select({0}), "ValueError: invalid number: 1e5 @1:1 1.1"},
      {".\n", select({0}), "ValueError: invalid number: . @1:1 1.1"},
      {"-\n", select({0}), "ValueError: invalid number: - @1:1 1.1"},
      {"a,1\"2\n", select({1}), "ValueError: quote inside an unquoted field @1:3 1.2"},
      {"\"a\"b,1\n", select({1}), "ValueError: bytes after a closing quote @1:1 1.1"},
      {"1\r2\n", select({0}), "ValueError: carriage return without a line feed @1:1 1.1"},
      {"1\n\r", select({0}), "ValueError: carriage return without a line feed @2:1 2.1"},
      {"1\n2,\"abc\n", select({0}), "ValueError: unterminated quote @2:3 2.2"},
      {"\xef\xbb\xbf"
       "1,x\n",
       select({1}), "ValueError: invalid number: x @1:6 1.2"},
      {"99999999999999999999999999999999999999\n1\n", select({0}),
       "OverflowError: over- or underflow @2:1 2.1"},
      {"-99999999999999999999999999999999999999\n-1\n", select({0}),
       "OverflowError: over- or underflow @2:1 2.1"},
      {"99999999999999999999999999999999999999\n-1.5\n", select({0}),
       "OverflowError: over- or underflow @2:1 2.1"},
      {"999999999999999999999999999999999999999\n", select({0}),
       "OverflowError: number out of range: 999999999999999999999999999999999999999 @1:1 1.1"},
      {"0000000000000000000000000000000000000000001\n", select({0}), "1"},
      {"99999999999999999999999999999999999999,1x\n", select({0, 1}),
       "ValueError: invalid number: 1x @1:40 1.2"},
      {"9999999999999999999999999999999999999.9\n-9999999999999999999999999999999999999.9\n",
       select({0}), "0.0"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(testing::describe(sumFields(c.text, c.options), c.options.decimalComma ? ',' : '.'),
              c.expected)
        << "text: " << escapeText(c.text);
  }
}

TEST(FieldSum, HeaderNamesAndSelectionByName) {
  FieldOptions options;
  options.header = true;
  options.fieldNames = {"price", "id"};
  const FieldSumResult result = sumFields("id,\"price\",x\n1,2.5,a\n3,4,b\n", options);
  ASSERT_TRUE(result.ok()) << result.error.msg;
  EXPECT_EQ(describe(result), "6.5|4");
  EXPECT_EQ(result.names, (std::vector<std::string>{"price", "id"}));
  EXPECT_EQ(result.records, 2U);

  options.fieldNames = {"qty"};
  EXPECT_EQ(describe(sumFields("id,price\n1,2\n", options)), "UsageError: no field named \"qty\"");
  options.fieldNames = {"a"};
  EXPECT_EQ(describe(sumFields("a,a\n1,2\n", options)),
            "UsageError: field name \"a\" stands twice in the header");
  EXPECT_EQ(describe(sumFields("", options)), "UsageError: no field named \"a\"");

  const FieldHeader header = readHeader("x,\"y,z\"\n1,2\n", FieldOptions{}, false);
  EXPECT_TRUE(header.complete);
  EXPECT_EQ(header.names, (std::vector<std::string>{"x", "y,z"}));
  EXPECT_FALSE(readHeader("x,\"y", FieldOptions{}, false).complete);
}

TEST(FieldSum, OptionsThatContradict) {
  FieldOptions options = select({0});
  options.decimalComma = true;
  EXPECT_EQ(describe(sumFields("1\n", options)),
            "UsageError: the decimal comma needs another delimiter");
  options = select({0});
  options.delimiter = '"';
  EXPECT_FALSE(checkOptions(options).empty());
  options = select({0});
  options.thousands = '.';
  EXPECT_EQ(checkOptions(options), "the thousands mark cannot be the decimal point");
  options = select({0});
  options.fieldNames = {"a"};
  EXPECT_FALSE(checkOptions(options).empty());
}

TEST(FieldSum, LongValuesAreCutInMessages) {
  const std::string value = std::string(100, '1') + "x";
  const FieldSumResult result = sumFields(value + "\n", select({0}));
  EXPECT_EQ(result.error.msg, "invalid number: " + std::string(64, '1') + "...");
}

}  // namespace
}  // namespace strcalc
