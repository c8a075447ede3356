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

#include "calculator/field_parser.hpp"
#include "calculator/field_structure.hpp"
#include "support/field_texts.hpp"
#include "support/random_csv.hpp"
#include "support/random_texts.hpp"

namespace strcalc {
namespace {

using testing::describe;

// Pins down what a field sum returns for small hand-written texts, then uses that plain sum as the
// yardstick for the other ways to reach it. The option builders below start from zero-based field
// numbers and change one or a few settings, so a table row shows just what matters to it. The
// random tests describe the result of sumFields on a whole text, errors included, and demand the
// same description from chunked feeding, threads and combined summaries. The low-level scanners
// are held against slower readings instead: a byte loop written out here, or Decimal::parse.
// Failure messages carry the escaped text, so a failing case can be copied into the table.
FieldOptions select(std::vector<std::size_t> fields) {
  FieldOptions options;
  options.fields = std::move(fields);
  return options;
}

// One row of the rules table. Since the text is a plain C string, a row cannot hold a zero byte.
// In an expected error the place after '@' counts from one, except that field 0 stands for the
// record as a whole, as in "2.0" for a second record with too few fields.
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

// Sums the first field under the given marks. A mark of 0 stands for no thousands mark, which the
// rows with a decimal comma alone rely on.
FieldOptions thousands(char mark, bool comma, char delimiter) {
  FieldOptions options = select({0});
  options.thousands = mark;
  options.decimalComma = comma;
  options.delimiter = delimiter;
  return options;
}

// Sums come back in the order of the selection, not of the text: "3,4\n5,6\n" with fields 1 and 0
// gives 4+6 and 3+5, so "10|8", and a field selected twice is summed twice. The largest number of
// decimal places seen is kept, which is why -1.5 and 1.5 give "0.0" and not "0".
TEST(FieldSum, RulesTable) {
  // Columns count bytes and point at the start of the field, not at the offending byte. After a
  // three-byte mark and "1," the x stands at column 6; after 38 nines and a comma the next field
  // is at column 40. The overflow rows sit at the limit of 38 digits: 38 nines plus 1 needs a
  // 39th, and so does 38 nines minus 1.5, because the one decimal place takes a digit. A single
  // value of 39 nines is refused as a number, before any adding.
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
  // The sum is described with the decimal mark of the row's own options, so rows with a decimal
  // comma expect "1234,5" and not "1234.5".
  for (const Case& c : cases) {
    EXPECT_EQ(testing::describe(sumFields(c.text, c.options), c.options.decimalComma ? ',' : '.'),
              c.expected)
        << "text: " << escapeText(c.text);
  }
}

// Selects by name in an order other than the header's: price gives 2.5+4 and id gives 1+3, hence
// "6.5|4". The column x holds letters and does no harm, because it is not selected. A quoted
// header name matches without its quotes.
TEST(FieldSum, HeaderNamesAndSelectionByName) {
  FieldOptions options;
  options.header = true;
  options.fieldNames = {"price", "id"};
  const FieldSumResult result = sumFields("id,\"price\",x\n1,2.5,a\n3,4,b\n", options);
  ASSERT_TRUE(result.ok()) << result.error.msg;
  EXPECT_EQ(describe(result), "6.5|4");
  EXPECT_EQ(result.names, (std::vector<std::string>{"price", "id"}));
  // The header is not counted as a record.
  EXPECT_EQ(result.records, 2U);

  // The same options object is used again with the header still on; just the names are replaced,
  // so each message comes from the lookup of the name.
  options.fieldNames = {"qty"};
  EXPECT_EQ(describe(sumFields("id,price\n1,2\n", options)), "UsageError: no field named \"qty\"");
  options.fieldNames = {"a"};
  EXPECT_EQ(describe(sumFields("a,a\n1,2\n", options)),
            "UsageError: field name \"a\" stands twice in the header");
  // An empty text has no header to search, so the name counts as missing and the sum is not zero,
  // unlike an empty text summed by field number.
  EXPECT_EQ(describe(sumFields("", options)), "UsageError: no field named \"a\"");

  const FieldHeader header = readHeader("x,\"y,z\"\n1,2\n", FieldOptions{}, false);
  EXPECT_TRUE(header.complete);
  EXPECT_EQ(header.names, (std::vector<std::string>{"x", "y,z"}));
  // The quote is still open at the end of the bytes, so the header's end has not been seen.
  EXPECT_FALSE(readHeader("x,\"y", FieldOptions{}, false).complete);
}

// Options are built afresh before each check, so that one contradiction at a time is tested. The
// first goes through sumFields to show that a contradiction is reported as a UsageError before any
// value is summed; the others ask checkOptions directly, where a message that is not empty means
// refusal.
TEST(FieldSum, OptionsThatContradict) {
  FieldOptions options = select({0});
  // The delimiter is left at its default, the comma, which would then also be the decimal mark.
  options.decimalComma = true;
  EXPECT_EQ(describe(sumFields("1\n", options)),
            "UsageError: the decimal comma needs another delimiter");
  options = select({0});
  options.delimiter = '"';
  EXPECT_FALSE(checkOptions(options).empty());
  options = select({0});
  options.thousands = '.';
  EXPECT_EQ(checkOptions(options), "the thousands mark cannot be the decimal point");
  // Fields chosen by number and by name at once are refused.
  options = select({0});
  options.fieldNames = {"a"};
  EXPECT_FALSE(checkOptions(options).empty());
}

// The value has 101 bytes, and the message keeps the first 64 and adds "...". The x that spoils it
// is therefore not in the message. It also shows that a malformed value is called invalid even
// when its digits alone would be far out of range.
TEST(FieldSum, LongValuesAreCutInMessages) {
  const std::string value = std::string(100, '1') + "x";
  const FieldSumResult result = sumFields(value + "\n", select({0}));
  EXPECT_EQ(result.error.msg, "invalid number: " + std::string(64, '1') + "...");
}

// A text in memory read as a random-access text, for the parallel sum over
// one.
class MemoryText final : public RandomAccessText {
 public:
  // Keeps a view and copies nothing, so the text must outlive this object.
  explicit MemoryText(std::string_view text) : text_(text) {}
  std::uint64_t size() const noexcept override { return text_.size(); }
  // Copies what is left of the text when fewer than `count` bytes remain: with 10 bytes in all, a
  // read of 5 at offset 8 returns 2. A return of 0 means the end.
  std::ptrdiff_t readAt(std::uint64_t offset, char* buffer, std::size_t count) noexcept override {
    // This must come before the subtraction below: the sizes are unsigned, so an offset past the
    // end would wrap to a huge remainder and the copy would run out of the text.
    if (offset >= text_.size()) {
      return 0;
    }
    const std::size_t n = std::min<std::size_t>(count, text_.size() - offset);
    std::copy_n(text_.data() + offset, n, buffer);
    return static_cast<std::ptrdiff_t>(n);
  }
  // Reads from memory cannot fail here, so there is no reason to give.
  std::string failure() const override { return {}; }

 private:
  std::string_view text_;
};

// The callback through which combineFields gets bytes of the text again. The context must point to
// the std::string holding the whole text, since the cast is not checked, and `offset` counts from
// the start of that text, not of a block.
bool rereadFrom(void* context, std::uint64_t offset, std::uint64_t length, std::string& bytes) {
  const auto* text = static_cast<const std::string*>(context);
  bytes = text->substr(static_cast<std::size_t>(offset), static_cast<std::size_t>(length));
  return true;
}

// The summaries of `text` cut at `cuts` (ascending), each through its bytes
// and back, combined.
FieldSumResult combinedAt(const std::string& text, const std::vector<std::size_t>& cuts,
                          const FieldOptions& options) {
  std::vector<FieldBlockSummary> summaries;
  std::size_t from = 0;
  // Runs once more than there are cuts, and the last block ends at the end of the text. Cuts {2,
  // 4} in a text of 6 bytes give the blocks 0-2, 2-4 and 4-6; equal neighbouring cuts give an
  // empty block.
  for (std::size_t k = 0; k <= cuts.size(); ++k) {
    const std::size_t to = k < cuts.size() ? cuts[k] : text.size();
    // The block is summarized without sight of its neighbours. It gets its offset in the text as
    // well, which is needed to put the summaries in place and to read bytes again.
    const FieldBlockSummary made =
        FieldBlockSummary::summarize(std::string_view(text).substr(from, to - from), from, options);
    FieldBlockSummary moved;
    // EXPECT and not ASSERT, because the fatal form returns without a value and does not compile
    // in a function that returns a result.
    EXPECT_TRUE(FieldBlockSummary::deserialize(made.serialize(), moved));
    EXPECT_TRUE(moved == made);
    summaries.push_back(std::move(moved));
    from = to;
  }
  // The callback's context is a plain void pointer, so const is cast away here; rereadFrom puts it
  // back and just reads.
  return combineFields(summaries.data(), summaries.size(), options, rereadFrom,
                       const_cast<std::string*>(&text));
}

TEST(FieldSum, StreamingInChunksOfEverySizeAgrees) {
  testing::CsvMaker maker(20270103);
  const int texts = strcalc::testing::randomTextCount(400, 60);
  for (int t = 0; t < texts; ++t) {
    const testing::RandomCsv csv = maker.make();
    const std::string expected = testing::describeExactly(sumFields(csv.text, csv.options));
    // The last size is one more than the text, so the whole text also goes in as a single feed. An
    // empty text still gets one round, in which finish is called with nothing fed.
    for (std::size_t chunk = 1; chunk <= csv.text.size() + 1; ++chunk) {
      FieldStreamSum sum(csv.options);
      for (std::size_t at = 0; at < csv.text.size(); at += chunk) {
        sum.feed(std::string_view(csv.text).substr(at, chunk));
      }
      ASSERT_EQ(testing::describeExactly(sum.finish()), expected)
          << "chunk " << chunk << " text: " << escapeText(csv.text);
    }
  }
}

// Long texts, of many records of one shape, go through the reading of whole
// records from their 64-byte structure; fed in parts of fewer than 64 bytes
// they are read a record at a time. Both must give the same, errors and their
// places included.
TEST(FieldSum, StructureReadingAgreesWithTheRecordReading) {
  testing::CsvMaker maker(20270104);
  const int texts = strcalc::testing::randomTextCount(600, 80);
  for (int t = 0; t < texts; ++t) {
    testing::RandomCsv csv = maker.make();
    std::string body = csv.text;
    // A byte order mark has its meaning at the start of a text alone. Repeated in the middle it
    // would become part of a value and make the copies fail.
    if (body.starts_with("\xef\xbb\xbf")) {
      body.erase(0, 3);
    }
    // Each copy ends its line, so that the last record of one does not run into the first of the
    // next.
    if (!body.empty() && body.back() != '\n') {
      body += '\n';
    }
    // Half of the texts are read without a header, whatever the maker chose. The change is made
    // before both readings, so they still work from the same options.
    if (t % 2 == 0) {
      csv.options.header = false;
    }
    std::string text = csv.text;
    // The length is tested before a copy is added, so the text may pass 4000 bytes by up to one
    // copy. Short texts stop at 12 copies.
    for (int copies = 0; copies < 12 && text.size() < 4000; ++copies) {
      text += body;
    }
    const std::string whole = testing::describeExactly(sumFields(text, csv.options));
    // Goes through the part sizes 1 to 63 and starts again, so that no single feed holds a full
    // 64-byte chunk.
    const std::size_t part = 1 + static_cast<std::size_t>(t) % 63;
    FieldStreamSum sum(csv.options);
    for (std::size_t at = 0; at < text.size(); at += part) {
      sum.feed(std::string_view(text).substr(at, part));
    }
    ASSERT_EQ(testing::describeExactly(sum.finish()), whole)
        << "part " << part << " text: " << escapeText(text);
  }
}

// The structure of 64-byte chunks, on every path, against a byte-wise
// reading of the same chunks: where the field ends are, and the first byte
// that is not of the plain forms.
TEST(FieldSum, ChunkStructureAgreesWithBytewiseReading) {
  std::mt19937 random(64);
  // Repeated entries make delimiters, quotes and line feeds likelier. This is a list of characters
  // with no closing zero byte, so sizeof is the exact count; the string tables further down need
  // one less.
  static const char kBytes[] = {'a', '1', ',', ',', ',', '"', '"', '\n', '\n', '\r', ';'};
  // Pieces of records, mostly of the plain forms: fields quoted or not,
  // with "", delimiters and line ends inside quotes, CRLF; and stray bytes.
  static const char* const kPieces[] = {"12",       "a",    "",   R"("x,y")", R"("a""b")",
                                        "\"l\nm\"", ",",    ",",  "\n",       "\r\n",
                                        R"("")",    R"(")", "\r", "\"\r\n\"", R"("""")"};
  const int texts = strcalc::testing::randomTextCount(8000, 800);
  for (int t = 0; t < texts; ++t) {
    // Half of them with line feeds inside quotes taken, half without.
    const bool quotedLines = t % 4 < 2;
    const std::size_t chunks = 1 + random() % 3;
    std::string text;
    if (t % 2 == 0) {
      text.assign(64 * chunks, 'x');
      for (char& byte : text) {
        byte = kBytes[random() % sizeof kBytes];
      }
    } else {
      while (text.size() < 64 * chunks) {
        // The last four pieces (a lone quote, a lone carriage return, a
        // quoted CRLF, a quoted "") are rare.
        const std::size_t piece = random() % 64 == 0 ? 11 + random() % 4 : random() % 11;
        text += kPieces[piece];
      }
      // The pieces may overshoot the last chunk. Cutting them to a multiple of 64 can split a CRLF
      // or leave a quote open at the very end, which is a case worth having.
      text.resize(64 * chunks);
    }
    // The byte-wise reading: field ends outside quotes until the first
    // byte of another form.
    std::vector<std::uint32_t> expectedEnds;   // offsets
    std::vector<std::uint32_t> expectedLines;  // the line feeds' places among the ends
    std::size_t expectedQuotedLines = 0;
    std::size_t expectedLimit = text.size();
    // Doubled quotes need no state of their own: they count as a close and an immediate reopening.
    // In "a""b" the quotes at offsets 0, 2, 3 and 5 open, close, open and close, and the one at 3
    // is let through because the byte before it closed.
    bool inside = false;
    bool justClosed = false;  // the byte before was a closing quote
    for (std::size_t i = 0; i < text.size(); ++i) {
      const char byte = text[i];
      // The test of `inside` matters for a comma or line feed within quotes, which starts no
      // field.
      const bool fieldStart = i == 0 || (!inside && (text[i - 1] == ',' || text[i - 1] == '\n'));
      if (byte == '"') {
        if (!inside) {
          // An opening quote starts a field or is the second of a "".
          if (!fieldStart && !justClosed) {
            expectedLimit = i;
            break;
          }
          inside = true;
          justClosed = false;
          continue;
        }
        // A closing quote is followed by a field's end, a CRLF or the second
        // quote of a ""; what follows a chunk's last byte is checked with the
        // next chunk, at its first byte.
        const std::size_t next = i + 1;
        // The look at text[next + 1] stays in range: the text is a multiple of 64 bytes long, so a
        // carriage return that is not last in its chunk has a byte after it. One that is last is
        // accepted here, and the carriage return branch judges it on the next round.
        const bool closes = next < text.size() &&
                            (text[next] == ',' || text[next] == '\n' || text[next] == '"' ||
                             (text[next] == '\r' && (next % 64 == 63 || text[next + 1] == '\n')));
        if (!closes) {
          // A quote last in its chunk is blamed on the byte after it, so one at offset 63 of 128
          // bytes gives the limit 64. At offset 127 there is no next byte, and the limit is the
          // quote itself, 127.
          expectedLimit = next < text.size() && i % 64 == 63 ? next : i;
          break;
        }
        inside = false;
        justClosed = true;
        continue;
      }
      justClosed = false;
      if (byte == '\r' && !inside) {
        // A CRLF is a line end; a lone carriage return last in a chunk is
        // found at the next chunk's first byte.
        if (i + 1 == text.size() || text[i + 1] != '\n') {
          // The same shift as for a closing quote: a lone carriage return at offset 10 gives 10,
          // at offset 63 it gives 64 if another chunk follows, and as the last byte of the text it
          // gives its own offset.
          expectedLimit = i + 1 < text.size() && i % 64 == 63 ? i + 1 : i;
          break;
        }
      } else if (byte == '\n' && inside) {
        if (!quotedLines) {
          expectedLimit = i;
          break;
        }
        ++expectedQuotedLines;
      } else if (!inside && (byte == ',' || byte == '\n')) {
        if (byte == '\n') {
          // Must be stored before the end itself is added, since the size is then the index this
          // line feed is about to take. For "a,1\n" the ends are 1 and 3 and the lines hold just
          // the index 1. Of a CRLF it is the line feed that counts as the end.
          expectedLines.push_back(static_cast<std::uint32_t>(expectedEnds.size()));
        }
        expectedEnds.push_back(static_cast<std::uint32_t>(i));
      }
    }
    // Three chunks are at most 192 bytes, and in the worst case each byte is a field end, so both
    // arrays must have room for that many.
    detail::FieldEnd found[detail::kEndsRoom];
    detail::FieldEnd lines[detail::kEndsRoom];
    const detail::FieldEnds ends =
        detail::findStructure(text.data(), chunks, ',', found, lines, quotedLines);
    ASSERT_EQ(ends.limit, expectedLimit) << escapeText(text);
    // Just the first `count` entries are compared; what lies beyond them in the array has no
    // meaning. The same goes for the lines.
    ASSERT_EQ(std::vector<std::uint32_t>(found, found + ends.count), expectedEnds)
        << escapeText(text);
    ASSERT_EQ(std::vector<std::uint32_t>(lines, lines + ends.lines), expectedLines)
        << escapeText(text);
    ASSERT_EQ(ends.quotedLines, expectedQuotedLines) << escapeText(text);
  }
}

// The short values of the path in use, eight at a time, against
// Decimal::parse and the portable reading: a value taken has the parsed
// units and scale, every text of the short form (at most eight bytes of
// digits and one point after the sign) is taken, an empty one is kNoValue;
// a path that takes longer ones (up to sixteen bytes) takes them right.
TEST(FieldSum, ShortValuesAgreeWithParse) {
  std::mt19937 random(16);
  static const char kBytes[] = "0123456789012345678901234567890123456789...x ,";
  const int batches = strcalc::testing::randomTextCount(20000, 2000);
  for (int t = 0; t < batches; ++t) {
    // Up to 20 values of up to 11 bytes each, with 8 bytes of slack after.
    const std::size_t n = random() % 21;
    std::string text;
    std::vector<std::uint32_t> begins;
    std::vector<std::uint32_t> stops;
    std::vector<std::uint8_t> signs;
    for (std::size_t i = 0; i < n; ++i) {
      // About one value in four is signed: 1 stands for minus, 2 for plus and 0 for none. The
      // sign's byte goes into the text, but `begins` is taken after it, so the reading learns the
      // sign from this array alone.
      const auto sign = static_cast<std::uint8_t>(random() % 4 == 0 ? 1 + random() % 2 : 0);
      if (sign != 0) {
        text += sign == 1 ? '-' : '+';
      }
      begins.push_back(static_cast<std::uint32_t>(text.size()));
      // Lengths run from 0 to 19, past both the eight bytes of the short form and the sixteen that
      // a wider path may take.
      const std::size_t length = random() % 20;
      for (std::size_t k = 0; k < length; ++k) {
        text += kBytes[random() % (sizeof kBytes - 1)];
      }
      stops.push_back(static_cast<std::uint32_t>(text.size()));
      signs.push_back(sign);
      text += ",";
    }
    // Two loads of eight bytes from the start of the last value must stay inside the text, even
    // when that value is empty. Nines are used so that a reading that runs past a value's stop
    // shows up as wrong digits.
    text += std::string(16, '9');
    // Eight spare entries leave room for a path that stores a whole group of eight when fewer
    // values are left.
    std::vector<std::int64_t> units(n + 8);
    std::vector<std::uint8_t> scales(n + 8);
    std::vector<std::int64_t> portableUnits(n + 8);
    std::vector<std::uint8_t> portableScales(n + 8);
    std::vector<std::uint64_t> words(n);
    std::vector<std::uint64_t> moreWords(n);
    for (std::size_t i = 0; i < n; ++i) {
      words[i] = detail::loadWord(text.data() + begins[i]);
      moreWords[i] = detail::loadWord(text.data() + begins[i] + 8);
    }
    const bool others =
        detail::findShortValues(words.data(), moreWords.data(), begins.data(), stops.data(),
                                signs.data(), n, '.', units.data(), scales.data());
    // The returned flag must be true exactly when one of the first n scales is kNotShort; a caller
    // can then skip the search for values left over. The spare entries are kept out of this check.
    ASSERT_EQ(others,
              std::find(scales.begin(), scales.begin() + static_cast<std::ptrdiff_t>(n),
                        detail::kNotShort) != scales.begin() + static_cast<std::ptrdiff_t>(n));
    detail::portableShortValues(words.data(), moreWords.data(), begins.data(), stops.data(),
                                signs.data(), n, '.', portableUnits.data(), portableScales.data());
    for (std::size_t i = 0; i < n; ++i) {
      // Steps back over the sign, which Decimal::parse needs to see. For "-12" with the begin at 1
      // and the stop at 3, `value` has three bytes and `body` two.
      const std::string_view value(text.data() + begins[i] - (signs[i] != 0 ? 1 : 0),
                                   stops[i] - begins[i] + (signs[i] != 0 ? 1 : 0));
      const std::string_view body(text.data() + begins[i], stops[i] - begins[i]);
      // What the portable reading takes, the path in use must take with the same scale. The
      // reverse is not asked, since a wider path may take more.
      if (portableScales[i] != detail::kNotShort) {
        ASSERT_EQ(scales[i], portableScales[i]) << escapeText(value);
      }
      // A sign with nothing after it is not an empty value; it goes on to the parse below.
      if (body.empty() && signs[i] == 0) {
        ASSERT_EQ(scales[i], detail::kNoValue);
        continue;
      }
      Decimal parsed;
      const bool parses = Decimal::parse(value, parsed);
      // "1234.567" has eight bytes and must be taken; "12345.678" has nine and may be left to the
      // slower reading.
      const bool shortForm = parses && body.size() <= 8 && body.find(',') == std::string::npos;
      if (shortForm) {
        ASSERT_NE(scales[i], detail::kNotShort) << escapeText(value);
      }
      if (scales[i] == detail::kNotShort) {
        continue;
      }
      // A value that was taken must be one that the parser accepts, so a fast path cannot let in a
      // malformed text.
      ASSERT_TRUE(parses) << escapeText(value);
      if (portableScales[i] != detail::kNotShort) {
        ASSERT_EQ(units[i], portableUnits[i]) << escapeText(value);
      }
      Decimal made;
      // Widens the signed units to 128 bits, with the high word -1 for a negative number and 0
      // otherwise. "-1.5" has units -15 and scale 1, so the high word is -1 and the low word is
      // 2^64 - 15.
      ASSERT_TRUE(Decimal::fromUnits(units[i] < 0 ? -1 : 0, static_cast<std::uint64_t>(units[i]),
                                     scales[i], made));
      // Units and scale are compared one by one, so that 15 at scale 1 does not pass for 150 at
      // scale 2, although both are one and a half.
      ASSERT_EQ(made.unitsHigh(), parsed.unitsHigh()) << escapeText(value);
      ASSERT_EQ(made.unitsLow(), parsed.unitsLow()) << escapeText(value);
      ASSERT_EQ(made.scale(), parsed.scale()) << escapeText(value);
    }
  }
}

// The word-at-a-time reading of a value, against Decimal::parse: when it
// takes a text, the same units and scale; and it takes every text of the
// common form.
TEST(FieldSum, WordValueAgreesWithParse) {
  std::mt19937 random(8);
  static const char kBytes[] = "0123456789012345678901234567890123456789..+-x ";
  const int texts = strcalc::testing::randomTextCount(200000, 20000);
  char buffer[64];
  for (int t = 0; t < texts; ++t) {
    const std::size_t length = random() % 20;
    // The whole buffer is filled, not just the value, so mostly digits follow it. A reading that
    // ignores the value's end would pick them up.
    for (char& byte : buffer) {
      byte = kBytes[random() % (sizeof kBytes - 1)];
    }
    const std::string_view text(buffer, length);
    std::int64_t units = 0;
    int scale = 0;
    const bool taken =
        detail::wordValue(buffer, buffer + length, buffer + sizeof buffer, '.', units, scale);
    Decimal parsed;
    const bool parses = Decimal::parse(text, parsed);
    const std::size_t point = text.find('.');
    const std::string_view unsigned_ =
        text.substr(!text.empty() && (text[0] == '-' || text[0] == '+') ? 1 : 0);
    const std::size_t unsignedPoint = unsigned_.find('.');
    // The common form has at least one digit, and at most eight on either side of a point or eight
    // in all without one. "12345678.12345678" must be taken, while "123456789" may be refused. The
    // size check keeps out a lone sign or a lone point.
    const bool common = parses &&
                        unsigned_.size() > (unsignedPoint == std::string_view::npos ? 0 : 1) &&
                        (unsignedPoint == std::string_view::npos
                             ? unsigned_.size() <= 8
                             : unsignedPoint <= 8 && unsigned_.size() - unsignedPoint - 1 <= 8);
    static_cast<void>(point);
    if (common) {
      ASSERT_TRUE(taken) << escapeText(text);
    }
    // Texts outside the common form may be taken too, but then they must be as right as the
    // others.
    if (taken) {
      ASSERT_TRUE(parses) << escapeText(text);
      Decimal made;
      ASSERT_TRUE(
          Decimal::fromUnits(units < 0 ? -1 : 0, static_cast<std::uint64_t>(units), scale, made));
      ASSERT_EQ(made.unitsHigh(), parsed.unitsHigh()) << escapeText(text);
      ASSERT_EQ(made.unitsLow(), parsed.unitsLow()) << escapeText(text);
      ASSERT_EQ(made.scale(), parsed.scale()) << escapeText(text);
    }
  }
}

TEST(FieldSum, ParallelAtEveryBlockSizeAgrees) {
  testing::CsvMaker maker(7);
  const int texts = strcalc::testing::randomTextCount(80, 20);
  const unsigned most = strcalc::testing::randomTextCount(8, 2);
  for (int t = 0; t < texts; ++t) {
    const testing::RandomCsv csv = maker.make();
    const std::string expected = testing::describeExactly(sumFields(csv.text, csv.options));
    // Block sizes go from one byte to the whole text, so boundaries fall inside quotes, numbers
    // and CRLFs. An empty text has no block size to try and is passed over.
    for (std::size_t block = 1; block <= csv.text.size(); ++block) {
      ParallelSumOptions parallel;
      parallel.blockSize = block;
      // The thread count changes with the block size, between 1 and `most`: with 8, block 8 runs
      // on one thread and block 15 on eight.
      parallel.threads = 1 + static_cast<unsigned>(block % most);
      ASSERT_EQ(testing::describeExactly(sumFieldsParallel(csv.text, csv.options, parallel)),
                expected)
          << "block " << block << " text: " << escapeText(csv.text);
      // Every third block size is also summed through the random-access interface, which must
      // agree with the sum over memory.
      if (block % 3 != 0) {
        continue;
      }
      MemoryText source(csv.text);
      ASSERT_EQ(testing::describeExactly(sumFieldsParallel(source, csv.options, parallel)),
                expected)
          << "random access, block " << block << " text: " << escapeText(csv.text);
    }
  }
}

TEST(FieldSum, SummariesCombineForEveryCut) {
  testing::CsvMaker maker(99);
  std::mt19937 random(5);
  const int texts = strcalc::testing::randomTextCount(150, 30);
  for (int t = 0; t < texts; ++t) {
    const testing::RandomCsv csv = maker.make();
    const std::string expected = testing::describeExactly(sumFields(csv.text, csv.options));
    // Both ends are included as cuts, so an empty first block and an empty last block are combined
    // as well.
    for (std::size_t cut = 0; cut <= csv.text.size(); ++cut) {
      ASSERT_EQ(testing::describeExactly(combinedAt(csv.text, {cut}, csv.options)), expected)
          << "cut " << cut << " text: " << escapeText(csv.text);
    }
    // And many cuts at once.
    std::vector<std::size_t> cuts;
    // Steps of 1 to 5 bytes keep the cuts ascending, as combinedAt needs. The first cut is at 0,
    // so the first block is empty, and many records are spread over several blocks.
    for (std::size_t at = 0; at < csv.text.size(); at += 1 + random() % 5) {
      cuts.push_back(at);
    }
    ASSERT_EQ(testing::describeExactly(combinedAt(csv.text, cuts, csv.options)), expected)
        << "text: " << escapeText(csv.text);
  }
}

TEST(FieldSum, SummariesRefuseWhatTheyCannotCombine) {
  const FieldOptions options = select({0});
  const std::string text = "1\n2\n3\n";
  FieldBlockSummary first = FieldBlockSummary::summarize("1\n", 0, options);
  FieldBlockSummary third = FieldBlockSummary::summarize("3\n", 4, options);
  // The first summary ends at offset 2 and the next starts at 4, so the record "2\n" belongs to
  // neither. Adding them would silently give 4 and not 6.
  const FieldBlockSummary both[] = {first, third};
  // Searching backwards from position 0 can match at the start alone, so this tests the beginning
  // of the message and leaves its remainder free.
  EXPECT_EQ(
      describe(combineFields(both, 2, options)).rfind("UsageError: summary 1 is out of place", 0),
      0U);
  FieldOptions other = options;
  other.header = true;
  // Here the offsets do fit together, so the header option is the one thing left to object to.
  const FieldBlockSummary mixed[] = {first, FieldBlockSummary::summarize("2\n3\n", 2, other)};
  EXPECT_EQ(describe(combineFields(mixed, 2, options)),
            "UsageError: summary 1 was made with other options");
  std::string wire = first.serialize();
  FieldBlockSummary out;
  // The serialized form must be complete: one byte short is refused.
  EXPECT_FALSE(FieldBlockSummary::deserialize(wire.substr(0, wire.size() - 1), out));
  // Flips a single bit and leaves the length as it was, so the damage has to be noticed from the
  // content.
  wire[10] = static_cast<char>(wire[10] ^ 1);
  EXPECT_FALSE(FieldBlockSummary::deserialize(wire, out));
  // A long record crossing a range: read again, or an IOError without the
  // callback.
  const std::string longText = "1,1\n\"" + std::string(10000, 'x') + "\",2\n3,4\n";
  FieldOptions second = select({1});
  const FieldSumResult whole = sumFields(longText, second);
  EXPECT_EQ(describe(whole), "7");
  // Offset 5000 lies inside the quoted field, so neither block holds the second record whole. With
  // the callback its bytes are fetched and the second fields give 1+2+4, that is 7.
  const FieldSumResult combined = combinedAt(longText, {5000}, second);
  EXPECT_EQ(describe(combined), describe(whole));
  // The same two blocks, combined without a callback: the split record cannot be completed, and an
  // error comes back in place of a partial sum.
  const FieldBlockSummary halves[] = {
      FieldBlockSummary::summarize(std::string_view(longText).substr(0, 5000), 0, second),
      FieldBlockSummary::summarize(std::string_view(longText).substr(5000), 5000, second)};
  EXPECT_EQ(describe(combineFields(halves, 2, second)),
            "IOError: the text could not be read again");
}

TEST(FieldSum, AgreesWithTheIntegerSumOnOneFieldTexts) {
  std::mt19937 random(31);
  const int texts = strcalc::testing::randomTextCount(2000, 200);
  for (int t = 0; t < texts; ++t) {
    std::string text;
    const int lines = static_cast<int>(random() % 12);
    for (int k = 0; k < lines; ++k) {
      const int sign = static_cast<int>(random() % 3);
      text += sign == 0 ? "-" : sign == 1 ? "+" : "";
      // Up to 19 digits, which can pass the largest 64-bit integer, 9223372036854775807, so some
      // texts fail in the integer sum.
      const int length = 1 + static_cast<int>(random() % 19);
      for (int d = 0; d < length; ++d) {
        text += static_cast<char>('0' + random() % 10);
      }
      text += "\n";
    }
    const AddResult integer = tryAdd(text);
    // Texts the integer sum refuses are passed over, because the field sum reaches 38 digits and
    // may well accept them. The two are compared where both have an answer.
    if (!integer.ok()) {
      continue;
    }
    const FieldSumResult fields = sumFields(text, select({0}));
    ASSERT_TRUE(fields.ok()) << escapeText(text);
    EXPECT_EQ(fields.sums[0], Decimal::fromInt(integer.value())) << escapeText(text);
  }
}

}  // namespace
}  // namespace strcalc
