// Block summaries against Add itself: many random texts cut at random points
// and at every point, into ranges of any length (0 and 1 byte, and none with
// a separator included), summarized alone, sent through their byte layout,
// and combined with and without the bytes read again: the value or the
// error must be Add's, and a failing piece's position, when given, the one
// counted here plainly from the text.
#include <strcalc/block_summary.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "support/random_texts.hpp"

namespace {

using ::strcalc::BlockSummary;
using ::strcalc::CombineResult;
using ::strcalc::testing::describe;
using ::strcalc::testing::expect;
using ::strcalc::testing::Expected;
using ::strcalc::testing::hoveringText;
using ::strcalc::testing::overflowBeforeTheBlocksSegmentEnds;
using ::strcalc::testing::pastAnEndFromZero;
using ::strcalc::testing::randomTextCount;
using ::strcalc::testing::swingingText;
using ::strcalc::testing::TextMaker;

// The text's bytes, as a reread callback serves them; or no bytes at all, or
// other bytes than the summarized ones (a text changed meanwhile).
struct Source {
  enum class Mode { kText, kRefuse, kChanged };
  std::string_view text;
  Mode mode = Mode::kText;
  int calls = 0;
};

bool reread(void* context, std::uint64_t offset, std::uint64_t length, std::string& bytes) {
  auto& source = *static_cast<Source*>(context);
  ++source.calls;
  EXPECT_LE(offset + length, source.text.size());
  switch (source.mode) {
    case Source::Mode::kText:
      bytes = std::string(source.text.substr(offset, length));
      return true;
    case Source::Mode::kRefuse:
      return false;
    case Source::Mode::kChanged:
      bytes = std::string(length, '0');
      return true;
  }
  return false;
}

// The summaries of the ranges that `cuts` (ascending offsets, repeats
// allowed) make of the text.
std::vector<BlockSummary> summarize(std::string_view text, const std::vector<std::size_t>& cuts) {
  std::vector<BlockSummary> summaries;
  std::size_t from = 0;
  for (std::size_t k = 0; k <= cuts.size(); ++k) {
    const std::size_t to = k < cuts.size() ? cuts[k] : text.size();
    summaries.push_back(BlockSummary::summarize(text.substr(from, to - from), from));
    EXPECT_EQ(summaries.back().offset(), from);
    EXPECT_EQ(summaries.back().length(), to - from);
    EXPECT_EQ(summaries.back().lineFeeds(),
              static_cast<std::uint64_t>(
                  std::count(text.begin() + static_cast<std::ptrdiff_t>(from),
                             text.begin() + static_cast<std::ptrdiff_t>(to), '\n')));
    from = to;
  }
  return summaries;
}

// Checks a combined result against Add's. A ValueError is always decided by
// the summaries, and with the bytes read again every position is known.
void check(const std::string& text, const Expected& expected, const CombineResult& combined,
           bool positionWanted, const std::string& how) {
  SCOPED_TRACE(how + " on " + ::testing::PrintToString(text));
  ASSERT_EQ(describe(combined.result), describe(expected));
  if (expected.value) {
    return;
  }
  EXPECT_TRUE(combined.result.error().trace.empty());
  if (positionWanted || expected.kind == "ValueError") {
    EXPECT_TRUE(combined.positionKnown);
  }
  if (combined.positionKnown) {
    EXPECT_EQ(combined.position.offset, expected.where.offset);
    EXPECT_EQ(combined.position.line, expected.where.line);
    EXPECT_EQ(combined.position.column, expected.where.column);
  }
}

// Combines the summaries of the cut text in every way: as they are and
// through their bytes, without and with the text read again.
void checkCuts(const std::string& text, const Expected& expected,
               const std::vector<std::size_t>& cuts, const std::string& how) {
  const std::vector<BlockSummary> summaries = summarize(text, cuts);
  std::vector<BlockSummary> received(summaries.size());
  bool failed = false;
  for (std::size_t k = 0; k < summaries.size(); ++k) {
    ASSERT_TRUE(BlockSummary::deserialize(summaries[k].serialize(), received[k])) << how;
    ASSERT_EQ(received[k], summaries[k]) << how;
    failed = failed || summaries[k].failed();
  }
  // A summary that shows the text fails is right.
  if (failed) {
    EXPECT_FALSE(expected.value) << how << " on " << ::testing::PrintToString(text);
  }
  check(text, expected, strcalc::combine(summaries.data(), summaries.size()), false, how);
  Source source{text};
  check(text, expected, strcalc::combine(received.data(), received.size(), reread, &source), true,
        how + ", received, read again");
  EXPECT_LE(source.calls, 1);
}

std::vector<std::size_t> everyK(std::size_t size, std::size_t k) {
  std::vector<std::size_t> cuts;
  for (std::size_t at = k; at < size; at += k) {
    cuts.push_back(at);
  }
  return cuts;
}

TEST(BlockSummary, CombinedAtRandomCutsGivesWhatAddGives) {
  TextMaker maker(20261226);
  std::mt19937_64 random(11);
  constexpr int kTexts = randomTextCount(3000, 600);
  for (int n = 0; n < kTexts; ++n) {
    const std::string text = maker.text(n % 10 == 0 ? 200 : 12);
    const Expected expected = expect(text);
    checkCuts(text, expected, {}, "whole");
    for (const std::size_t k : {1, 2, 3, 7, 16, 64, 65, 66, 67, 100}) {
      if (k > 3 || text.size() <= 1000) {
        checkCuts(text, expected, everyK(text.size(), k), "in ranges of " + std::to_string(k));
      }
    }
    // Random ranges, often of 0 or 1 bytes.
    std::vector<std::size_t> cuts;
    for (std::size_t at = random() % 4; at < text.size();) {
      cuts.push_back(at);
      const std::uint64_t draw = random() % 8;
      at += draw == 0 ? 0 : (draw == 1 ? 1 : 1 + random() % 40);
    }
    checkCuts(text, expected, cuts, "in random ranges");
  }
}

TEST(BlockSummary, CutAtEveryPointAndAroundItGivesWhatAddGives) {
  // Every boundary, so each failing piece and each overflowing step is cut
  // at its start, inside, at its separator and after it; and an empty and a
  // one-byte range at each point.
  TextMaker maker(77);
  constexpr int kTexts = randomTextCount(300, 100);
  for (int n = 0; n < kTexts; ++n) {
    const std::string text = maker.text(n % 4 == 0 ? 40 : 10);
    if (text.size() > 300) {
      continue;
    }
    const Expected expected = expect(text);
    for (std::size_t cut = 0; cut <= text.size(); ++cut) {
      checkCuts(text, expected, {cut}, "cut at " + std::to_string(cut));
      checkCuts(text, expected, {cut, cut}, "an empty range at " + std::to_string(cut));
      if (cut < text.size()) {
        checkCuts(text, expected, {cut, cut + 1}, "one byte at " + std::to_string(cut));
      }
    }
  }
}

// The parts of one length that a range's edge may cut from a piece: digits
// of every weight (their rest past 2^63 or not), leading zeros, underscores,
// a sign, a bad byte at the end.
std::vector<std::string> partsOfLength(std::size_t length, std::mt19937_64& random) {
  std::vector<std::string> parts;
  if (length == 0) {
    return {""};
  }
  parts.emplace_back(length, '9');
  parts.push_back("-" + std::string(length - 1, '9'));
  parts.push_back("1" + std::string(length - 1, '0'));
  parts.push_back(std::string(length - 1, '0') + "7");
  parts.push_back(std::string(length - 1, '9') + "x");
  parts.push_back(length == 1 ? "_" : "1" + std::string(length - 2, '_') + "2");
  for (int n = 0; n < 4; ++n) {
    std::string digits;
    for (std::size_t i = 0; i < length; ++i) {
      digits += static_cast<char>('0' + random() % 10);
    }
    parts.push_back(digits);
  }
  return parts;
}

TEST(BlockSummary, EveryPartLengthReadsBackByteForByte) {
  // Each part as a whole range (no separator), as a range's head and as its
  // tail, at every length up to past the longest shape a summary keeps.
  std::mt19937_64 random(84);
  for (std::size_t length = 0; length <= strcalc::detail::kMaxShape + 12; ++length) {
    for (const std::string& part : partsOfLength(length, random)) {
      const std::string text = "5," + part + ",6";
      const std::size_t start = 2;
      const std::size_t end = start + part.size();
      const std::vector<std::vector<std::size_t>> cutsList = {
          {start, end}, {start - 1, end}, {start, end + 1}, {start - 1, end + 1}};
      for (const std::vector<std::size_t>& cuts : cutsList) {
        for (const BlockSummary& summary : summarize(text, cuts)) {
          const std::string bytes = summary.serialize();
          BlockSummary back;
          ASSERT_TRUE(BlockSummary::deserialize(bytes, back))
              << length << " " << ::testing::PrintToString(part);
          EXPECT_EQ(back.serialize(), bytes);
        }
        checkCuts(text, expect(text), cuts, "a part of " + std::to_string(length) + " bytes");
      }
    }
  }
}

TEST(BlockSummary, ShortPiecesWhosePartialSumsRunNearAnEndOfTheRangeStayExact) {
  constexpr auto kTexts = static_cast<std::uint64_t>(randomTextCount(9, 3));
  for (std::uint64_t seed = 1; seed <= kTexts; ++seed) {
    for (const std::string& text : {hoveringText(seed, 3000), pastAnEndFromZero(seed)}) {
      const Expected expected = expect(text);
      for (const std::size_t k : {64, 700, 5000, 100000}) {
        checkCuts(text, expected, everyK(text.size(), k), "in ranges of " + std::to_string(k));
      }
    }
  }
  for (const bool negative : {false, true}) {
    for (int zeros = 0; zeros < 32; zeros += randomTextCount(1, 5)) {
      const std::string text = overflowBeforeTheBlocksSegmentEnds(negative, 16384, zeros);
      checkCuts(text, expect(text), {16384, 32768}, std::to_string(zeros) + " zeros");
    }
  }
}

TEST(BlockSummary, SumsThatSwingAcrossTheRangeStayExact) {
  // Partial sums from a range's start that leave the 64-bit range at every
  // other piece, and sums that overflow deep inside a range at a place that
  // moves with the sum coming in.
  for (std::uint64_t seed = 1; seed <= 12; ++seed) {
    std::int64_t sum = 0;
    std::string text = swingingText(seed, 1500, sum);
    if (seed % 3 == 1) {
      text += sum >= 0 ? "9223372036854775807,9223372036854775807" : "-9223372036854775808,-1";
    } else if (seed % 3 == 2) {
      text.insert(0, sum >= 0 ? "1," : "-1,");
    }
    const Expected expected = expect(text);
    for (const std::size_t k : {64, 500, 4000, 100000}) {
      checkCuts(text, expected, everyK(text.size(), k), "in ranges of " + std::to_string(k));
    }
  }
  // The text's partial sums run -MAX, 0, MAX, 0, -MAX, 0, MAX, ...; after
  // its first piece, from 0, they leave the range every fourth piece.
  std::string text = "-9223372036854775807";
  for (int i = 0; i < 20000; ++i) {
    text += i % 4 < 2 ? ",9223372036854775807" : ",-9223372036854775807";
  }
  for (const char* end : {"", ",1", ",-1,9223372036854775807,1", ",x"}) {
    const std::string whole = text + end;
    const Expected expected = expect(whole);
    const std::vector<std::size_t> cuts = {20, 21, whole.size() / 2};
    checkCuts(whole, expected, cuts, std::string("ending ") + end);
    const BlockSummary wide = BlockSummary::summarize(std::string_view(whole).substr(21), 21);
    EXPECT_LE(wide.serialize().size(), 512U);
  }
}

TEST(BlockSummary, WithoutTheBytesTheKindAndMessageStayExact) {
  // The overflow is decided by the summaries but lies inside a range: the
  // bytes are asked for once; refused or changed, the position is absent.
  const std::string text = "9223372036854775800,1,2,3,4,5,6,7,8,9";
  const Expected expected = expect(text);
  const std::vector<BlockSummary> summaries = summarize(text, {20});
  for (const Source::Mode mode : {Source::Mode::kRefuse, Source::Mode::kChanged}) {
    Source source{text, mode};
    const CombineResult combined =
        strcalc::combine(summaries.data(), summaries.size(), reread, &source);
    ASSERT_EQ(describe(combined.result), describe(expected));
    EXPECT_FALSE(combined.positionKnown);
    EXPECT_EQ(source.calls, 1);
  }
  Source source{text};
  const CombineResult combined =
      strcalc::combine(summaries.data(), summaries.size(), reread, &source);
  ASSERT_TRUE(combined.positionKnown);
  EXPECT_EQ(combined.position.offset, 26U);  // "4"
  EXPECT_EQ(combined.position.column, 27U);
}

TEST(BlockSummary, AnOverflowInsideARangeIsFoundInItsBytes) {
  // Every pair of cuts, so the overflowing step lies inside a range after
  // line feeds before it, in it and at its first separator.
  const std::string texts[] = {
      "5\n9223372036854775800\n1\n2\n3\n4",
      "-5,-9223372036854775800\n-1,-2\n-3,-4\n",
      "9223372036854775807\n-1\n1\n\n1,1\n1",
      "1\n\n-9223372036854775808,7,x",
  };
  for (const std::string& text : texts) {
    const Expected expected = expect(text);
    for (std::size_t a = 0; a <= text.size(); ++a) {
      for (std::size_t b = a; b <= text.size(); ++b) {
        checkCuts(text, expected, {a, b}, "cut at " + std::to_string(a) + ", " + std::to_string(b));
      }
    }
  }
}

TEST(BlockSummary, RangesOutOfPlaceAreTheCallersError) {
  const std::string text = "1,2,3,4";
  const BlockSummary a = BlockSummary::summarize("1,2", 0);
  const BlockSummary b = BlockSummary::summarize(",3,4", 3);
  const BlockSummary late = BlockSummary::summarize("1,2", 1);
  const BlockSummary overlapping = BlockSummary::summarize("2,3,4", 2);
  const BlockSummary far = BlockSummary::summarize(",4", ~std::uint64_t{0} - 1);
  struct Case {
    std::vector<BlockSummary> summaries;
    std::string message;
  };
  const Case cases[] = {
      {{b}, "block summary 1 of 1 starts at 3, not at 0, the text's start"},
      {{late, b}, "block summary 1 of 2 starts at 1, not at 0, the text's start"},
      {{a, overlapping},
       "block summary 2 of 2 starts at 2, not at 3, where the one before it ends"},
      {{b, a}, "block summary 1 of 2 starts at 3, not at 0, the text's start"},
      {{a, a}, "block summary 2 of 2 starts at 0, not at 3, where the one before it ends"},
      {{a, b, b}, "block summary 3 of 3 starts at 3, not at 7, where the one before it ends"},
      {{far}, "block summary 1 of 1 starts at 18446744073709551614, not at 0, the text's start"},
  };
  for (const Case& c : cases) {
    const CombineResult combined = strcalc::combine(c.summaries.data(), c.summaries.size());
    ASSERT_FALSE(combined.result.ok()) << c.message;
    EXPECT_EQ(combined.result.error().name, "UsageError");
    EXPECT_EQ(combined.result.error().msg, c.message);
    EXPECT_FALSE(combined.positionKnown);
  }
  const std::vector<BlockSummary> good = {a, b};
  EXPECT_EQ(describe(strcalc::combine(good.data(), good.size()).result), "10");
  EXPECT_EQ(describe(strcalc::combine(nullptr, 0).result), "0");
  EXPECT_EQ(BlockSummary(), BlockSummary::summarize(""));
}

// CRC-32 as the layout's checksum, to write bytes that pass it.
std::uint32_t crc32(std::string_view bytes) {
  std::uint32_t crc = 0xFFFFFFFFU;
  for (const char byte : bytes) {
    crc ^= static_cast<unsigned char>(byte);
    for (int bit = 0; bit < 8; ++bit) {
      crc = (crc & 1U) != 0 ? (crc >> 1) ^ 0xEDB88320U : crc >> 1;
    }
  }
  return ~crc;
}

// The bytes with the checksum made right again.
std::string resealed(std::string bytes) {
  const std::uint32_t crc = crc32(std::string_view(bytes).substr(0, bytes.size() - 4));
  for (int i = 0; i < 4; ++i) {
    bytes[bytes.size() - 4 + static_cast<std::size_t>(i)] = static_cast<char>(crc >> (8 * i));
  }
  return bytes;
}

void putWord(std::string& bytes, std::size_t at, std::uint64_t value) {
  for (int i = 0; i < 8; ++i) {
    bytes[at + static_cast<std::size_t>(i)] = static_cast<char>(value >> (8 * i));
  }
}

TEST(BlockSummary, TheByteLayoutIsTheSameOnEveryMachine) {
  // The bytes written down, as docs/block-summary.md describes them: a
  // big-endian machine must write and read the very same.
  const BlockSummary summary = BlockSummary::summarize("7,-12\n3x,9\n12", 5);
  static const char kLayout[] =
      "SCBS\x01\x00\x00\x00"                  // magic, version 1
      "\x05\x00\x00\x00\x00\x00\x00\x00"      // offset
      "\x0d\x00\x00\x00\x00\x00\x00\x00"      // length
      "\x02\x00\x00\x00\x00\x00\x00\x00"      // line feeds
      "\x10\x00\x00\x00\x00\x00\x00\x00"      // after the last line feed
      "\x01"                                  // flags: separated
      "\x01"                                  // a ValueError inside
      "\x01\x00\x00\x00\x00\x00\x00\x00\x01"  // head: 1 byte, its shape "7"
      "7"
      "\x02\x00\x00\x00\x00\x00\x00\x00\x02"  // tail: "12"
      "12"
      "\xf4\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff"  // sum -12
      "\xf4\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff"  // lowest -12
      "\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00"  // highest 0
      "\x0b\x00\x00\x00\x00\x00\x00\x00"                                  // "3x" at 11
      "\x01\x00\x00\x00\x00\x00\x00\x00"  // after one line feed of the range
      "\x0b\x00\x00\x00\x00\x00\x00\x00"  // which ends at 11
      "\x13"
      "invalid integer: 3x";
  const std::string expected(kLayout, sizeof kLayout - 1);
  const std::string bytes = summary.serialize();
  ASSERT_EQ(bytes.size(), expected.size() + 4);
  EXPECT_EQ(bytes.substr(0, expected.size()), expected);
  EXPECT_EQ(bytes, resealed(bytes));
  BlockSummary back;
  ASSERT_TRUE(BlockSummary::deserialize(bytes, back));
  EXPECT_EQ(back, summary);
  EXPECT_TRUE(back.failed());
  EXPECT_EQ(back.lineFeeds(), 2U);
}

TEST(BlockSummary, DeserializeRejectsWhatNoSummaryWrites) {
  TextMaker maker(3);
  const BlockSummary untouched = BlockSummary::summarize("1,2");
  for (int n = 0; n < 40; ++n) {
    const std::string text = maker.text(30);
    const std::size_t skip = std::min<std::size_t>(n % 3, text.size());
    const std::string bytes =
        BlockSummary::summarize(std::string_view(text).substr(skip), skip).serialize();
    BlockSummary out = untouched;
    // Cut short or with more after it.
    for (std::size_t size = 0; size < bytes.size(); ++size) {
      EXPECT_FALSE(BlockSummary::deserialize(bytes.substr(0, size), out)) << size;
    }
    EXPECT_FALSE(BlockSummary::deserialize(bytes + '\0', out));
    // Any bit flipped.
    for (std::size_t at = 0; at < bytes.size(); ++at) {
      std::string flipped = bytes;
      flipped[at] = static_cast<char>(flipped[at] ^ (1 << (at % 8)));
      EXPECT_FALSE(BlockSummary::deserialize(flipped, out)) << at;
    }
    EXPECT_EQ(out, untouched);
  }
  const std::string bytes = BlockSummary::summarize("1,2,x\n3", 10).serialize();
  BlockSummary out;
  ASSERT_TRUE(BlockSummary::deserialize(resealed(bytes), out));
  // Another version or magic, and fields no range gives, with a checksum
  // that passes.
  std::string other = bytes;
  other[4] = 2;
  EXPECT_FALSE(BlockSummary::deserialize(resealed(other), out));
  other = bytes;
  other[0] = 's';
  EXPECT_FALSE(BlockSummary::deserialize(resealed(other), out));
  other = bytes;
  putWord(other, 24, 100);  // more line feeds than bytes
  EXPECT_FALSE(BlockSummary::deserialize(resealed(other), out));
  other = bytes;
  putWord(other, 8, ~std::uint64_t{0});  // a range past the largest offset
  EXPECT_FALSE(BlockSummary::deserialize(resealed(other), out));
  other = bytes;
  other[41] = 3;  // no such error
  EXPECT_FALSE(BlockSummary::deserialize(resealed(other), out));
  other = bytes;
  other[40] = static_cast<char>(other[40] | 8);  // an unknown flag
  EXPECT_FALSE(BlockSummary::deserialize(resealed(other), out));
}

TEST(BlockSummary, LongPiecesCutIntoManyRangesWithNoSeparator) {
  // A piece of a million bytes in ranges of 65 to 100,000: its value, its
  // overflow at the 20th digit after a million zeros, or its bad byte far in.
#ifdef STRCALC_TESTS_EMULATED
  constexpr std::size_t kLong = 100'000;
#else
  constexpr std::size_t kLong = 1'000'000;
#endif
  const std::string zeros(kLong, '0');
  const std::string underscores = "1" + std::string(kLong, '_') + "2";
  const std::string cases[] = {
      zeros + "9223372036854775807,1,-2",
      zeros + "9223372036854775808",
      "-" + zeros + "9223372036854775808",
      "-" + zeros + "9223372036854775809",
      zeros + "99999999999999999999",
      zeros + "1" + zeros,
      zeros + "x1",
      "5," + zeros + "_",
      underscores + ",3",
      underscores + "x",
      "+" + std::string(70, '_') + "1",
      "x" + std::string(100, '_'),
      "1," + std::string(64, '-') + std::string(100, '_') + ",2",
      "9223372036854775807," + zeros + "1",
  };
  for (const std::string& text : cases) {
    const Expected expected = expect(text);
    for (const std::size_t k : {65, 66, 4096, 100'000}) {
      checkCuts(text, expected, everyK(text.size(), k),
                text.substr(0, 3) + "... in ranges of " + std::to_string(k));
    }
  }
}

}  // namespace
