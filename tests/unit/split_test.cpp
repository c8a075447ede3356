#include "calculator/split.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "runtime/bytes16.hpp"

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

// Texts of every length from 0 to 48 with separators at each single place and
// at each pair of places: the short forms (under 8 bytes, 8 to 16) and the
// long one (whole sixteen-byte blocks and the bytes after them) all cut alike.
TEST(Split, EveryLengthAndSeparatorPlace) {
  const auto reference = [](const std::string& text) {
    std::vector<std::string> out(1);
    for (const char byte : text) {
      if (byte == ',' || byte == '\n') {
        out.emplace_back();
      } else {
        out.back() += byte;
      }
    }
    return out;
  };
  for (std::size_t length = 0; length <= 48; ++length) {
    for (std::size_t first = 0; first <= length; ++first) {
      for (std::size_t second = first; second <= length; ++second) {
        std::string text(length, '7');
        if (first < length) {
          text[first] = ',';
        }
        if (second < length) {
          text[second] = '\n';
        }
        ASSERT_EQ(piecesOf(text), reference(text)) << ::testing::PrintToString(text);
      }
    }
  }
}

// The sixteen-byte marks split is built on: the native implementation and the
// plain one (which other hosts use) agree for every byte value at every place.
TEST(Bytes16, NativeAndPlainMarksAgree) {
  char buffer[32];
  for (int value = 0; value < 256; ++value) {
    for (int place = 0; place < 16; ++place) {
      for (int k = 0; k < 32; ++k) {
        buffer[k] = static_cast<char>((k * 37 + value) & 0xff);
      }
      buffer[place] = static_cast<char>(value);
      buffer[16 + place] = static_cast<char>(value);
      const auto byte = static_cast<unsigned char>(value);
      std::uint32_t expected = 0;
      std::uint32_t expectedHalves = 0;
      for (int k = 0; k < 16; ++k) {
        expected |= static_cast<std::uint32_t>(static_cast<unsigned char>(buffer[k]) == byte) << k;
        const char halvesByte = k < 8 ? buffer[k] : buffer[24 + k - 8];
        expectedHalves |= static_cast<std::uint32_t>(static_cast<unsigned char>(halvesByte) == byte)
                          << k;
      }
      ASSERT_EQ(bytes16::plain::equalMask(bytes16::plain::load(buffer), byte), expected);
      ASSERT_EQ(bytes16::native::equalMask(bytes16::native::load(buffer), byte), expected);
      ASSERT_EQ(bytes16::plain::equalMask(bytes16::plain::loadHalves(buffer, buffer + 24), byte),
                expectedHalves);
      ASSERT_EQ(bytes16::native::equalMask(bytes16::native::loadHalves(buffer, buffer + 24), byte),
                expectedHalves);
    }
  }
}

// Counting matches over many blocks: both implementations agree with a byte by
// byte count, for one to four members, over runs of blocks that end before, at
// and past the 255 blocks one round of per-lane counts can hold.
TEST(Bytes16, NativeAndPlainCountsAgree) {
  std::vector<char> text(std::size_t{16} * 600);
  for (std::size_t k = 0; k < text.size(); ++k) {
    // Mostly digits, with separators at irregular places, and byte 255 at
    // place 9 of every block, so that its lane reaches 255 matches.
    text[k] = k % 16 == 9   ? '\xff'
              : k % 7 == 3  ? ','
              : k % 11 == 5 ? '\n'
                            : static_cast<char>('0' + k % 10);
  }
  const unsigned char one[] = {','};
  const unsigned char two[] = {',', '\n'};
  const unsigned char four[] = {',', '\n', 0xff, '7'};
  const auto reference = [&](std::size_t blocks, std::initializer_list<unsigned char> members) {
    std::size_t count = 0;
    for (std::size_t k = 0; k < 16 * blocks; ++k) {
      count += std::count(members.begin(), members.end(), static_cast<unsigned char>(text[k]));
    }
    return count;
  };
  for (const std::size_t blocks : {0u, 1u, 2u, 254u, 255u, 256u, 510u, 511u, 600u}) {
    EXPECT_EQ(bytes16::plain::countEqual(text.data(), blocks, one), reference(blocks, {','}));
    EXPECT_EQ(bytes16::native::countEqual(text.data(), blocks, one), reference(blocks, {','}));
    EXPECT_EQ(bytes16::plain::countEqual(text.data(), blocks, two), reference(blocks, {',', '\n'}));
    EXPECT_EQ(bytes16::native::countEqual(text.data(), blocks, two),
              reference(blocks, {',', '\n'}));
    EXPECT_EQ(bytes16::plain::countEqual(text.data(), blocks, four),
              reference(blocks, {',', '\n', 0xff, '7'}));
    EXPECT_EQ(bytes16::native::countEqual(text.data(), blocks, four),
              reference(blocks, {',', '\n', 0xff, '7'}));
  }
}

TEST(Bytes16, CountBits) {
  for (std::uint32_t mask = 0; mask < 0x10000; ++mask) {
    ASSERT_EQ(bytes16::countBits(mask), __builtin_popcount(mask)) << mask;
  }
}

}  // namespace
}  // namespace strcalc
