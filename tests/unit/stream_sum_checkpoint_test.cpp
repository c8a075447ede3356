// A streaming sum's checkpoint: a sum checkpointed after any part of a text,
// restored into another and fed the rest, gives Add's value or error with
// its position, on many random texts cut at every place; the bytes are the
// same on every machine; and bytes that are not a whole checkpoint are
// refused, leaving the sum as it was.
#include <strcalc/stream_sum.hpp>

#include <gtest/gtest.h>

#include "calculator/stream_sum_internals.hpp"
#include "support/random_texts.hpp"

#include <cstddef>
#include <random>
#include <string>
#include <string_view>

namespace {

using ::strcalc::AddResult;
using ::strcalc::StreamSum;
using ::strcalc::detail::StreamSumAccess;
using ::strcalc::testing::check;
using ::strcalc::testing::expect;
using ::strcalc::testing::Expected;
using ::strcalc::testing::randomTextCount;
using ::strcalc::testing::TextMaker;

// Feeds `text` up to `cut`, checkpoints, and finishes a restored sum with
// the rest.
void checkResumed(const std::string& text, const Expected& expected, std::size_t cut) {
  StreamSum first;
  first.feed(std::string_view(text).substr(0, cut));
  const std::string state = StreamSumAccess::checkpoint(first);
  StreamSum resumed;
  ASSERT_TRUE(StreamSumAccess::restore(resumed, state));
  EXPECT_EQ(StreamSumAccess::checkpoint(resumed), state);
  resumed.feed(std::string_view(text).substr(cut));
  const AddResult result = resumed.finish();
  check(text, expected, result, resumed.errorPosition(), "resumed at " + std::to_string(cut));
}

TEST(StreamSumCheckpoint, ResumedAtEveryCutGivesWhatAddGives) {
  TextMaker maker(20270103);
  std::mt19937_64 random(31);
  for (int n = 0; n < randomTextCount(1500, 300); ++n) {
    const std::string text = maker.text(n % 10 == 0 ? 60 : 10);
    const Expected expected = expect(text);
    if (text.size() <= 200) {
      for (std::size_t cut = 0; cut <= text.size(); ++cut) {
        checkResumed(text, expected, cut);
      }
    } else {
      for (int k = 0; k < 20; ++k) {
        checkResumed(text, expected, random() % (text.size() + 1));
      }
    }
  }
}

TEST(StreamSumCheckpoint, AFinishedSumStaysFinished) {
  StreamSum sum;
  sum.feed("1,2,x");
  const AddResult before = sum.finish();
  StreamSum resumed;
  ASSERT_TRUE(StreamSumAccess::restore(resumed, StreamSumAccess::checkpoint(sum)));
  resumed.feed("3");
  const AddResult after = resumed.finish();
  ASSERT_FALSE(after.ok());
  EXPECT_EQ(after.error().msg, before.error().msg);
  EXPECT_EQ(resumed.errorPosition().offset, 4U);
}

// The layout is fixed, little-endian, whatever the machine's byte order.
TEST(StreamSumCheckpoint, TheBytesAreTheSameOnEveryMachine) {
  StreamSum sum;
  sum.feed("300,\n-1");
  std::string want("SCSS\x01", 5);
  const auto put = [&want](std::uint64_t value) {
    for (int i = 0; i < 8; ++i) {
      want += static_cast<char>((value >> (8 * i)) & 0xFFU);
    }
  };
  for (const std::uint64_t value :
       {std::uint64_t{300}, std::uint64_t{7}, std::uint64_t{2}, std::uint64_t{3},  // sum, next
        std::uint64_t{0},                                                          // no failure
        std::uint64_t{5}, std::uint64_t{2}, std::uint64_t{1},                      // piece start
        std::uint64_t{2}, static_cast<std::uint64_t>(-1), std::uint64_t{1 | 2 | 4}}) {
    put(value);
  }
  want += "-1";
  EXPECT_EQ(StreamSumAccess::checkpoint(sum), want);
}

TEST(StreamSumCheckpoint, BytesThatAreNotACheckpointAreRefused) {
  StreamSum sum;
  sum.feed("1,2,3" + std::string(80, '4') + "x");
  const std::string state = StreamSumAccess::checkpoint(sum);
  StreamSum other;
  other.feed("5,");
  const std::string before = StreamSumAccess::checkpoint(other);
  // Every cut short, one byte more, another mark or version, a failure or a
  // flag that does not exist, a line or column of 0.
  std::vector<std::string> wrong;
  for (std::size_t size = 0; size < state.size(); ++size) {
    wrong.push_back(state.substr(0, size));
  }
  wrong.push_back(state + "x");
  for (const std::size_t at : {0, 4}) {
    std::string changed = state;
    changed[at] = static_cast<char>(changed[at] + 1);
    wrong.push_back(changed);
  }
  const std::size_t failureAt = 5 + 8 * 4;
  const std::size_t flagsAt = 5 + 8 * 10;
  const std::size_t lineAt = 5 + 8 * 2;
  for (const std::size_t at : {failureAt, flagsAt, lineAt}) {
    std::string changed = state;
    changed[at] = at == lineAt ? '\0' : '\x40';
    wrong.push_back(changed);
  }
  for (const std::string& bytes : wrong) {
    EXPECT_FALSE(StreamSumAccess::restore(other, bytes)) << ::testing::PrintToString(bytes);
    EXPECT_EQ(StreamSumAccess::checkpoint(other), before);
  }
  EXPECT_TRUE(StreamSumAccess::restore(other, state));
}

}  // namespace
