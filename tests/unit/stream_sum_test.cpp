// The streaming sum and the parallel sum against Add itself: on many random
// texts, fed in every way and summed on 1 to 8 threads, the value or the
// error must be Add's, and the failing piece's position the one counted here
// plainly from the text.
#include <strcalc/add.hpp>
#include <strcalc/error.hpp>
#include <strcalc/stream_sum.hpp>

#include <gtest/gtest.h>

#include "support/random_texts.hpp"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace {

using ::strcalc::AddResult;
using ::strcalc::ParallelSumOptions;
using ::strcalc::StreamSum;
using ::strcalc::TextPosition;
using ::strcalc::testing::check;
using ::strcalc::testing::describe;
using ::strcalc::testing::expect;
using ::strcalc::testing::Expected;
using ::strcalc::testing::kMax;
using ::strcalc::testing::kMin;
using ::strcalc::testing::swingingText;
using ::strcalc::testing::TextMaker;

// Feeds the parts that `cuts` (ascending offsets) make of the text.
void checkFed(const std::string& text, const Expected& expected,
              const std::vector<std::size_t>& cuts, const std::string& how) {
  StreamSum sum;
  std::size_t from = 0;
  bool going = true;
  for (std::size_t k = 0; k <= cuts.size() && going; ++k) {
    const std::size_t to = k < cuts.size() ? cuts[k] : text.size();
    going = sum.feed(std::string_view(text).substr(from, to - from));
    ASSERT_EQ(going, !sum.failed());
    from = to;
  }
  // Once failed, a further part changes nothing.
  if (!going) {
    EXPECT_FALSE(sum.feed("1"));
  }
  const AddResult result = sum.finish();
  check(text, expected, result, sum.errorPosition(), how);
}

TEST(StreamSum, FedWholeAtEverySplitAndInSmallBlocksGivesWhatAddGives) {
  TextMaker maker(20261225);
  std::mt19937_64 random(7);
  for (int n = 0; n < 4000; ++n) {
    const std::string text = maker.text(n % 10 == 0 ? 200 : 12);
    const Expected expected = expect(text);
    checkFed(text, expected, {}, "whole");
    if (text.size() <= 400) {
      for (std::size_t cut = 0; cut <= text.size(); ++cut) {
        checkFed(text, expected, {cut}, "split at " + std::to_string(cut));
      }
    }
    for (const std::size_t block : {1, 2, 3, 7, 16, 63, 64, 65}) {
      std::vector<std::size_t> cuts;
      for (std::size_t at = block; at < text.size(); at += block) {
        cuts.push_back(at);
      }
      checkFed(text, expected, cuts, "in blocks of " + std::to_string(block));
    }
    std::vector<std::size_t> cuts;
    for (std::size_t at = random() % 20; at < text.size(); at += 1 + random() % 40) {
      cuts.push_back(at);
    }
    checkFed(text, expected, cuts, "in random parts");
  }
}

// A text in memory behind the random-access interface, which can be made to
// fail from an offset on, and records the largest read it was asked for.
class MemoryText : public strcalc::RandomAccessText {
 public:
  explicit MemoryText(std::string_view text, std::uint64_t failFrom = ~std::uint64_t{0},
                      std::uint64_t missing = 0)
      : text_(text), failFrom_(failFrom), missing_(missing) {}
  [[nodiscard]] std::uint64_t size() const noexcept override { return text_.size() + missing_; }
  std::ptrdiff_t readAt(std::uint64_t offset, char* buffer, std::size_t count) noexcept override {
    // As a failing disk does: the bytes before the bad spot, then the error.
    if (offset >= failFrom_) {
      return -1;
    }
    // As a file cut short after its size was taken: nothing more.
    if (offset >= text_.size()) {
      return 0;
    }
    const std::size_t got = static_cast<std::size_t>(
        std::min<std::uint64_t>({count, text_.size() - offset, failFrom_ - offset}));
    std::memcpy(buffer, text_.data() + offset, got);
    return static_cast<std::ptrdiff_t>(got);
  }
  [[nodiscard]] std::string failure() const override { return "cannot read: test"; }

 private:
  std::string_view text_;
  std::uint64_t failFrom_;
  std::uint64_t missing_;
};

TEST(SumParallel, OnOneToEightThreadsWithSmallBlocksGivesWhatAddGives) {
  // Each text in blocks of every size, each size on another number of
  // threads from one text to the next, so that over the texts every pair of
  // the two appears many times (a thread costs much under an emulator, so
  // there fewer texts).
#ifdef STRCALC_TESTS_EMULATED
  constexpr unsigned kTexts = 120;
#else
  constexpr unsigned kTexts = 600;
#endif
  TextMaker maker(4242);
  for (unsigned n = 0; n < kTexts; ++n) {
    const std::string text = maker.text(n % 5 == 0 ? 120 : 25);
    const Expected expected = expect(text);
    const std::size_t blocks[] = {1, 2, 5, 16, 70};
    for (unsigned k = 0; k < std::size(blocks); ++k) {
      const std::size_t block = blocks[k];
      const unsigned threads = 1 + (n + 3 * k) % 8;
      std::atomic<std::uint64_t> done{0};
      const ParallelSumOptions options{threads, block, &done};
      const std::string how =
          std::to_string(threads) + " threads, blocks of " + std::to_string(block);
      TextPosition where;
      check(text, expected, strcalc::sumParallel(text, options, &where), where, how + " in memory");
      if (expected.value) {
        EXPECT_EQ(done.load(), text.size());
      }
      MemoryText source(text);
      TextPosition sourceWhere;
      check(text, expected, strcalc::sumParallel(source, options, &sourceWhere), sourceWhere,
            how + " from a source");
    }
  }
}

TEST(SumParallel, BlocksWhosePartialSumsFromZeroLeaveTheRange) {
  for (std::uint64_t seed = 1; seed <= 20; ++seed) {
    // Every second text overflows at its end.
    std::int64_t sum = 0;
    std::string text = swingingText(seed, 1200, sum);
    if (seed % 2 == 0) {
      text += sum >= 0 ? "9223372036854775807,9223372036854775807" : "-9223372036854775808,-1";
    }
    const Expected expected = expect(text);
    for (const std::size_t block : {64, 500, 4000}) {
      for (const unsigned threads : {2U, 5U}) {
        const ParallelSumOptions options{threads, block, nullptr};
        const std::string how =
            std::to_string(threads) + " threads, blocks of " + std::to_string(block);
        TextPosition where;
        check(text, expected, strcalc::sumParallel(text, options, &where), where, how);
        MemoryText source(text);
        check(text, expected, strcalc::sumParallel(source, options, &where), where,
              how + " from a source");
      }
    }
  }
}

TEST(SumParallel, WithTheLibrarysChoicesGivesWhatAddGives) {
  TextMaker maker(99);
  for (int n = 0; n < 200; ++n) {
    const std::string text = maker.text(300);
    const Expected expected = expect(text);
    TextPosition where;
    check(text, expected, strcalc::sumParallel(text, {}, &where), where, "defaults");
    MemoryText source(text);
    check(text, expected, strcalc::sumParallel(source, {}, &where), where, "defaults, source");
  }
  EXPECT_GE(strcalc::usableThreads(), 1U);
}

// A long text made on the fly: `zeros` leading zeros of one piece, then the
// tail; no buffer holds it whole.
class ZerosText : public strcalc::RandomAccessText {
 public:
  ZerosText(std::uint64_t zeros, std::string tail) : zeros_(zeros), tail_(std::move(tail)) {}
  [[nodiscard]] std::uint64_t size() const noexcept override { return zeros_ + tail_.size(); }
  std::ptrdiff_t readAt(std::uint64_t offset, char* buffer, std::size_t count) noexcept override {
    largestRead = std::max(largestRead.load(), count);
    const std::size_t got =
        static_cast<std::size_t>(std::min<std::uint64_t>(count, size() - offset));
    for (std::size_t i = 0; i < got; ++i) {
      const std::uint64_t at = offset + i;
      buffer[i] = at < zeros_ ? '0' : tail_[static_cast<std::size_t>(at - zeros_)];
    }
    return static_cast<std::ptrdiff_t>(got);
  }
  [[nodiscard]] std::string failure() const override { return "unused"; }
  std::atomic<std::size_t> largestRead{0};

 private:
  std::uint64_t zeros_;
  std::string tail_;
};

TEST(SumParallel, OnePieceAcrossManyBlocksIsReadToItsEnd) {
  struct Case {
    std::string tail;
    std::optional<std::int64_t> value;
    std::string message;
  };
  const std::uint64_t zeros = std::uint64_t{24} << 20;
  const Case cases[] = {
      {"9223372036854775807,-1", kMax - 1, ""},
      {"_5\n-9223372036854775808,-9", std::nullopt, "over- or underflow"},
      {"1x,2", std::nullopt, "invalid integer: " + std::string(64, '0') + "..."},
  };
  for (const Case& c : cases) {
    // One thread with the library's block size is the sequential sum.
    for (const auto& [threads, block] :
         {std::pair{1U, 0U}, {1U, 1U << 16}, {3U, 1U << 16}, {8U, 1U << 16}}) {
      ZerosText text(zeros, c.tail);
      TextPosition where;
      const AddResult result = strcalc::sumParallel(text, {threads, block, nullptr}, &where);
      SCOPED_TRACE(c.tail + " on " + std::to_string(threads) + " threads, blocks of " +
                   std::to_string(block));
      if (c.value) {
        ASSERT_TRUE(result.ok()) << describe(result);
        EXPECT_EQ(result.value(), *c.value);
      } else {
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error().msg, c.message);
      }
      // Each thread reads into a buffer of its own, of a bounded size.
      EXPECT_LE(text.largestRead.load(), std::size_t{1} << 20);
      if (c.value) {
        continue;
      }
      // The overflowing step adds the third piece, "-9".
      const bool third = c.tail[0] == '_';
      EXPECT_EQ(where.offset, third ? zeros + 24 : 0);
      EXPECT_EQ(where.line, third ? 2U : 1U);
      EXPECT_EQ(where.column, third ? 22U : 1U);
    }
  }
}

TEST(SumParallel, AFailedReadIsAnIOErrorUnlessAnEarlierPieceFails) {
  std::string valid;
  for (int i = 0; i < 20000; ++i) {
    valid += std::to_string(i) + (i % 3 == 0 ? "\n" : ",");
  }
  const std::string invalid = "1,x," + valid;
  struct Case {
    const std::string* text;
    std::uint64_t failFrom;
    std::string kind;
    std::string message;
  };
  const Case cases[] = {
      {&valid, 0, "IOError", "cannot read: test"},
      {&valid, valid.size() / 2, "IOError", "cannot read: test"},
      {&valid, valid.size() - 1, "IOError", "cannot read: test"},
      {&invalid, invalid.size() / 2, "ValueError", "invalid integer: x"},
  };
  for (const Case& c : cases) {
    for (const unsigned threads : {1U, 4U}) {
      for (const std::size_t block : {std::size_t{0}, std::size_t{1000}}) {
        MemoryText text(*c.text, c.failFrom);
        const AddResult result = strcalc::sumParallel(text, {threads, block, nullptr});
        SCOPED_TRACE(std::to_string(c.failFrom) + " on " + std::to_string(threads) + " threads");
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error().name, c.kind);
        EXPECT_EQ(result.error().msg, c.message);
      }
    }
  }
}

TEST(SumParallel, ASourceThatEndsBeforeItsSizeEndsTheTextThere) {
  // What a reader that reads on to the end would sum: the bytes there are.
  TextMaker maker(5);
  for (int n = 0; n < 50; ++n) {
    const std::string text = maker.text(100);
    const Expected expected = expect(text);
    for (const std::size_t block : {3, 40, 1000}) {
      MemoryText source(text, ~std::uint64_t{0}, 2000);
      TextPosition where;
      check(text, expected, strcalc::sumParallel(source, {3, block, nullptr}, &where), where,
            "cut short, blocks of " + std::to_string(block));
    }
  }
}

TEST(StreamSum, ABadPieceIsKnownWithoutReadingToItsEnd) {
  // Bytes that no piece may hold, in parts as a reader of /dev/zero gets
  // them: the sum fails in the first part, after at most the message's
  // bytes of the piece.
  for (const char byte : {'\0', 'y', ' '}) {
    StreamSum sum;
    const std::string part(4096, byte);
    EXPECT_FALSE(sum.feed(part));
    EXPECT_TRUE(sum.failed());
    EXPECT_LE(sum.bytesTaken(), strcalc::kMessagePieceLimit + 1);
    const AddResult result = sum.finish();
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().msg,
              "invalid integer: " + part.substr(0, strcalc::kMessagePieceLimit) + "...");
  }
  // A part ending inside a long bad piece.
  StreamSum sum;
  EXPECT_TRUE(sum.feed("1,2,00000"));
  EXPECT_FALSE(sum.feed(std::string(100, 'a')));
  EXPECT_EQ(sum.errorPosition().offset, 4U);
}

TEST(StreamSum, LimitsAndEmptyTexts) {
  struct Case {
    std::vector<std::string> parts;
    std::int64_t value;
  };
  const Case cases[] = {
      {{}, 0},
      {{""}, 0},
      {{",", "\n", ""}, 0},
      {{"9223372036854775807"}, kMax},
      {{"-9223372036854775808"}, kMin},
      {{"-92233720368", "54775808,0"}, kMin},
      {{"9223372036854775807,-9223372036854775808"}, -1},
      {{"1", "_", "0", "0", "0"}, 1000},
  };
  for (const Case& c : cases) {
    StreamSum sum;
    for (const std::string& part : c.parts) {
      EXPECT_TRUE(sum.feed(part));
    }
    const AddResult result = sum.finish();
    ASSERT_TRUE(result.ok()) << describe(result);
    EXPECT_EQ(result.value(), c.value);
  }
}

}  // namespace
