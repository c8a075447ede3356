// split on the path in use (a vector search for texts of 64 bytes or more
// where the path has one) against the portable search, on random texts of
// every piece shape and on separators at every place near the 16- and 64-byte
// block edges. Each text sits at the very end of its own allocation, at
// several alignments, so that a read past its end is caught under the
// sanitizers. The suite runs once per path (SumPath.<path>.* in CTest).
#include "calculator/split.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "support/random_texts.hpp"

namespace strcalc {
namespace {

const SeparatorSet kCommaOrLineFeed{',', '\n'};
const SeparatorSet kSets[] = {
    kCommaOrLineFeed,
    SeparatorSet{','},
    SeparatorSet{'0', '\n', ','},
    SeparatorSet{'7', '-', 0xff, ','},
    SeparatorSet{'1', '2', '3', ',', '\n'},  // not listed: the portable path alone
    SeparatorSet{},                          // none: the portable path alone, one piece
};

// A copy of a text ending exactly where its allocation ends, `shift` bytes
// and one more from the allocation's start (so that even the empty text's
// view points into it).
class PlacedText {
 public:
  PlacedText(std::string_view text, std::size_t shift)
      : storage_(std::make_unique<char[]>(shift + 1 + text.size())),
        view_(storage_.get() + shift + 1, text.size()) {
    std::copy(text.begin(), text.end(), storage_.get() + shift + 1);
  }
  std::string_view view() const { return view_; }

 private:
  std::unique_ptr<char[]> storage_;
  std::string_view view_;
};

// The text as a failure shows it: its first 200 bytes, and its length.
std::string shown(std::string_view text) {
  return ::testing::PrintToString(std::string(text.substr(0, 200))) +
         (text.size() > 200 ? "... (" + std::to_string(text.size()) + " bytes)" : "");
}

// Both splits give the same pieces: the same count, and each the same bytes
// of the text (pointer and size).
void expectSamePieces(std::string_view text, const SeparatorSet& set) {
  const PieceList searched = split(text, set);
  const PieceList portable = portableSplit(text, set);
  ASSERT_EQ(searched.size(), portable.size()) << shown(text);
  for (std::size_t i = 0; i < portable.size(); ++i) {
    ASSERT_EQ(searched[i].data(), portable[i].data()) << "piece " << i << " of " << shown(text);
    ASSERT_EQ(searched[i].size(), portable[i].size()) << "piece " << i << " of " << shown(text);
  }
}

void expectSamePiecesPlaced(std::string_view text) {
  for (const std::size_t shift : {0U, 1U, 7U, 33U}) {
    const PlacedText placed(text, shift);
    for (const SeparatorSet& set : kSets) {
      expectSamePieces(placed.view(), set);
    }
  }
}

TEST(SplitSearch, CutsAsThePortableSearchOnRandomTexts) {
  // Each text whole, and cut to lengths at and around the block edges.
  constexpr std::size_t kLengths[] = {15, 16,  17,  63,  64,  65,  79,  80,
                                      81, 127, 128, 129, 191, 192, 193, 255};
  for (std::uint64_t seed = 0; seed < 400; ++seed) {
    testing::TextMaker maker(seed);
    const std::string text = maker.text(1 + seed % 60);
    expectSamePiecesPlaced(text);
    for (const std::size_t length : kLengths) {
      if (length < text.size()) {
        expectSamePiecesPlaced(std::string_view(text).substr(0, length));
        expectSamePiecesPlaced(std::string_view(text).substr(text.size() - length));
      }
    }
    if (HasFatalFailure()) {
      return;
    }
  }
}

// Separators at every place and at every pair of places of texts of 64 to 200
// bytes: in the whole blocks, in the bytes after them (which the search takes
// from the last 64 bytes) and at both ends.
TEST(SplitSearch, SeparatorsAtEveryPlaceNearTheBlockEdges) {
  for (std::size_t length = 60; length <= 200; ++length) {
    for (std::size_t first = 0; first <= length; ++first) {
      for (const std::size_t second :
           {first, first + 1, length - 1, length - first, std::size_t{0}}) {
        std::string text(length, '7');
        if (first < length) {
          text[first] = ',';
        }
        if (second < length) {
          text[second] = '\n';
        }
        const PlacedText placed(text, length % 5);
        expectSamePieces(placed.view(), kCommaOrLineFeed);
        expectSamePieces(placed.view(), kSets[3]);
      }
      if (HasFatalFailure()) {
        return;
      }
    }
  }
}

// Texts of separators only, and of none: the most pieces a block holds, and
// a long text of one piece, which is given inline.
TEST(SplitSearch, AllSeparatorsAndNone) {
  for (const std::size_t length : {64U, 65U, 127U, 128U, 1000U, 4097U}) {
    expectSamePiecesPlaced(std::string(length, ','));
    expectSamePiecesPlaced(std::string(length, '\n'));
    expectSamePiecesPlaced(std::string(length, '9'));
    std::string one(length, '9');
    one[length / 2] = ',';
    expectSamePiecesPlaced(one);
    const std::string separators(length, ',');
    EXPECT_EQ(split(separators, kCommaOrLineFeed).size(), length + 1);
  }
}

}  // namespace
}  // namespace strcalc
