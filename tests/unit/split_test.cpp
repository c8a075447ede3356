#include "calculator/split.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace strcalc {
namespace {

constexpr SeparatorSet kCommaOrLineFeed{',', '\n'};

std::vector<std::string> piecesOf(std::string_view text) {
  const PieceList pieces = split(text, kCommaOrLineFeed);
  std::vector<std::string> out;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    out.emplace_back(pieces[i]);
  }
  return out;
}

struct SplitCase {
  std::string text;
  std::vector<std::string> pieces;
};

void PrintTo(const SplitCase& c, std::ostream* os) { *os << ::testing::PrintToString(c.text); }

class SplitTable : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitTable, CutsAtEverySeparator) {
  EXPECT_EQ(piecesOf(GetParam().text), GetParam().pieces);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SplitTable,
    ::testing::Values(SplitCase{"", {""}}, SplitCase{"a", {"a"}}, SplitCase{"a,b", {"a", "b"}},
                      SplitCase{"a,", {"a", ""}}, SplitCase{",a", {"", "a"}},
                      SplitCase{",,", {"", "", ""}}, SplitCase{"a\r\nb", {"a\r", "b"}},
                      SplitCase{"1\n2,3", {"1", "2", "3"}},
                      SplitCase{"x;y z\t", {"x;y z\t"}},  // not separators
                      SplitCase{std::string("a\0b,\0", 5),
                                {std::string("a\0b", 3), std::string(1, '\0')}}));

TEST(Split, OtherSeparatorSetsAndHighBytes) {
  const SeparatorSet set{0xff, 0};
  const std::string text(
      "a\xff"
      "b\0c",
      5);
  const PieceList pieces = split(text, set);
  ASSERT_EQ(pieces.size(), 3u);
  EXPECT_EQ(pieces[0], "a");
  EXPECT_EQ(pieces[1], "b");
  EXPECT_EQ(pieces[2], "c");
}

TEST(Split, ManyPiecesViewTheText) {
  std::string text;
  for (int i = 0; i < 1000; ++i) {
    text += std::to_string(i);
    text += i % 2 == 0 ? ',' : '\n';
  }
  const PieceList pieces = split(text, kCommaOrLineFeed);
  ASSERT_EQ(pieces.size(), 1001u);
  for (int i = 0; i < 1000; ++i) {
    EXPECT_EQ(pieces[i], std::to_string(i));
  }
  EXPECT_EQ(pieces[1000], "");
  EXPECT_GE(pieces[0].data(), text.data());
  EXPECT_LT(pieces[0].data(), text.data() + text.size());
}

TEST(PieceList, MovedListKeepsItsPiecesInlineOrOnTheHeap) {
  for (const std::string_view text : {std::string_view("a,b"), std::string_view("a,b,c,d")}) {
    PieceList original = split(text, kCommaOrLineFeed);
    const PieceList moved(std::move(original));
    const std::vector<std::string> expected = text.size() == 3
                                                  ? std::vector<std::string>{"a", "b"}
                                                  : std::vector<std::string>{"a", "b", "c", "d"};
    ASSERT_EQ(moved.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
      EXPECT_EQ(moved[i], expected[i]);
    }
  }  // both lists are destroyed here: a heap list must be freed exactly once
}

}  // namespace
}  // namespace strcalc
