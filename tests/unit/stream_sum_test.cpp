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
#include <utility>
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
using ::strcalc::testing::hoveringText;
using ::strcalc::testing::kMax;
using ::strcalc::testing::kMin;
using ::strcalc::testing::overflowBeforeTheBlocksSegmentEnds;
using ::strcalc::testing::pastAnEndFromZero;
using ::strcalc::testing::randomTextCount;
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

// Texts of the shapes the vector paths sum a block at a time, long enough
// for many blocks, each with now and then one thing that sends a block to the
// exact path: pieces of 0 to 22 bytes across every block boundary, signs,
// leading zeros (20-digit values), an underscore, a bad byte, a misplaced
// sign, or a run of values that takes the sum over a limit, in any lane.
class BlockTextMaker {
 public:
  explicit BlockTextMaker(std::uint64_t seed) : random_(seed) {}

  std::string text() {
    std::string out;
    const std::size_t size = 64 + pick(1500);
    // Most texts have one planted fault at most; some many, some none.
    const std::size_t faults = pick(4) == 0 ? 0 : 1 + (pick(5) == 0 ? pick(6) : 0);
    std::vector<std::size_t> faultAt;
    for (std::size_t k = 0; k < faults; ++k) {
      faultAt.push_back(pick(size));
    }
    // At times only short pieces, of up to 8 bytes or a few more.
    static constexpr std::size_t kLongest[] = {8, 9, 10, 12, 22, 22};
    const std::size_t longest = kLongest[pick(std::size(kLongest))];
    while (out.size() < size) {
      if (!out.empty()) {
        out += pick(3) == 0 ? '\n' : ',';
      }
      out += piece(longest);
    }
    for (const std::size_t at : faultAt) {
      plant(out, std::min(at, out.size() - 1));
    }
    return out;
  }

 private:
  std::size_t pick(std::size_t n) { return static_cast<std::size_t>(random_() % n); }

  std::string piece(std::size_t longest) {
    std::string out;
    const std::size_t kind = pick(10);
    if (kind == 0) {
      return "";
    }
    if (kind == 1) {
      // At or near the limits, at times written with leading zeros.
      static const char* const kLimits[] = {
          "9223372036854775807",  "-9223372036854775808",  "9223372036854775806",
          "-9223372036854775807", "9223372036854775808",   "-9223372036854775809",
          "09223372036854775807", "-09223372036854775808", "00000000000000000001",
          "+0000000000000000000", "92233720368547758070",  "99999999999999999999"};
      return kLimits[pick(std::size(kLimits))];
    }
    if (kind == 2) {
      out = pick(2) == 0 ? "-" : "+";
    } else if (kind == 3) {
      out = "-";
    }
    const std::size_t room = longest - out.size();
    std::size_t count = 1 + pick(room < 20 ? room : 20);
    if (pick(4) == 0) {
      count = 1 + pick(3);
    }
    for (std::size_t k = 0; k < count; ++k) {
      out += static_cast<char>('0' + pick(10));
    }
    if (count >= 19 && pick(2) == 0) {
      out[out.size() - count] = '0';  // 19 or 20 digits in range, or near it
    }
    return out;
  }

  void plant(std::string& text, std::size_t at) {
    std::string inserted;
    switch (pick(8)) {
      case 0:
        text[at] = '_';
        return;
      case 1:
        text[at] = "x .e\r\t\x80\xff"[pick(8)];
        return;
      case 2:
        text[at] = static_cast<char>(pick(256));
        return;
      case 3:
        text[at] = pick(2) == 0 ? '-' : '+';
        return;
      case 4:
        inserted = pick(2) == 0 ? "-," : "+\n";
        break;
      case 5:
        // A run that takes the sum over a limit somewhere in it.
        inserted = pick(2) == 0 ? ",9223372036854775807,9223372036854775,1,1,1,1,1,1,1,1,"
                                : ",-9223372036854775808,-1,-1,-1,-1,-1,-1,-1,";
        break;
      case 6:
        // Close to a limit, then small values that stay within it or not.
        inserted = pick(2) == 0 ? ",9223372030000000000," : ",-9223372030000000000,";
        break;
      default:
        inserted = std::string(21 + pick(10), '1');
        break;
    }
    text = text.substr(0, at) + inserted + text.substr(at);
  }

  std::mt19937_64 random_;
};

TEST(StreamSum, TextsOfTheVectorPathsShapesGiveWhatAddGives) {
  BlockTextMaker maker(2026);
  std::mt19937_64 random(11);
  constexpr int kTexts = randomTextCount(3000, 600);
  for (int n = 0; n < kTexts; ++n) {
    const std::string text = maker.text();
    const Expected expected = expect(text);
    checkFed(text, expected, {}, "whole");
    std::vector<std::size_t> cuts;
    for (std::size_t at = random() % 130; at < text.size(); at += 64 + random() % 300) {
      cuts.push_back(at);
    }
    checkFed(text, expected, cuts, "in random parts");
    const std::size_t block = 64 + random() % 400;
    const unsigned threads = 1 + n % 4;
    TextPosition where;
    check(text, expected, strcalc::sumParallel(text, {threads, block, nullptr}, &where), where,
          std::to_string(threads) + " threads, blocks of " + std::to_string(block));
  }
}

TEST(StreamSum, EachByteOfEveryLaneReplacedGivesWhatAddGives) {
  // Pieces of every length up to 20 digits, either sign, over four blocks;
  // then each byte in turn replaced by what the grammar takes or refuses, or
  // a lone sign put there, and the text summed whole and
  // cut before the second block (so that each block is the first of its run
  // too).
  std::string text;
  for (int k = 0; text.size() < 256; ++k) {
    const std::string digits = std::to_string(std::uint64_t{12345678901234567890ULL} >> (k % 23));
    text += (k % 3 == 0   ? "-"
             : k % 5 == 0 ? "+"
                          : "") +
            digits.substr(0, 1 + k % 20) + (k % 4 == 0 ? "\n" : ",");
  }
  for (std::size_t at = 0; at < text.size(); ++at) {
    // One byte replaced, or two put before it, or (from '=') the bytes from
    // the one before it overwritten: a lone sign between separators.
    for (const std::string_view change :
         {"-", "+", "_", "x", ",", "\n", "0", "-,", "+\n", "9_", "=,-,", "=\n+\n"}) {
      std::string changed = text;
      if (change.size() == 1) {
        changed[at] = change[0];
      } else if (change[0] == '=') {
        changed.replace(at == 0 ? 0 : at - 1, change.size() - 1, change.substr(1));
      } else {
        changed = text.substr(0, at) + std::string(change) + text.substr(at);
      }
      const Expected expected = expect(changed);
      checkFed(changed, expected, {}, "whole");
      checkFed(changed, expected, {64}, "cut at 64");
    }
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
  constexpr auto kTexts = static_cast<unsigned>(randomTextCount(600, 120));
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

// The streaming sum whole and in parts, and the parallel sum on one and on
// three threads in blocks of several sizes.
void checkHovering(const std::string& text) {
  const Expected expected = expect(text);
  checkFed(text, expected, {}, "whole");
  checkFed(text, expected, {text.size() / 3, text.size() / 3 + 61}, "in three parts");
  for (const std::size_t block : {64, 700, 5000, 100000}) {
    for (const unsigned threads : {1U, 3U}) {
      TextPosition where;
      check(text, expected, strcalc::sumParallel(text, {threads, block, nullptr}, &where), where,
            std::to_string(threads) + " threads, blocks of " + std::to_string(block));
    }
  }
}

TEST(SumParallel, ShortPiecesWhosePartialSumsRunNearAnEndOfTheRange) {
  // Near an end of the text's sums, and near an end of the sums from 0 of a
  // block.
  constexpr auto kTexts = static_cast<std::uint64_t>(randomTextCount(24, 6));
  for (std::uint64_t seed = 1; seed <= kTexts; ++seed) {
    checkHovering(hoveringText(seed, 3000));
  }
  for (std::uint64_t seed = 1; seed <= kTexts / 3; ++seed) {
    checkHovering(pastAnEndFromZero(seed));
  }
  for (const bool negative : {false, true}) {
    for (int zeros = 0; zeros < 32; zeros += randomTextCount(1, 5)) {
      const std::string text = overflowBeforeTheBlocksSegmentEnds(negative, 16384, zeros);
      TextPosition where;
      check(text, expect(text), strcalc::sumParallel(text, {2, 16384, nullptr}, &where), where,
            "2 threads, blocks of 16384, " + std::to_string(zeros) + " zeros");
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

// A text that changes while it is read, as a file written meanwhile: from
// its `cutAfter`-th read on (counted from 1, over all threads) it holds only
// its first `cutTo` bytes; `size()` may say fewer bytes than it holds (it has
// grown since). Every read that asks for a byte at or past size() is counted,
// apart from the one byte asked at size() to tell a grown text.
class ChangingText : public strcalc::RandomAccessText {
 public:
  ChangingText(std::string text, std::uint64_t size, std::string words = "the text changed")
      : text_(std::move(text)), size_(size), words_(std::move(words)) {}
  // From the `read`-th read on, the text holds `bytes` bytes.
  void cut(std::uint64_t read, std::size_t bytes) {
    cutAfter_ = read;
    cutTo_ = bytes;
  }
  [[nodiscard]] std::uint64_t size() const noexcept override { return size_; }
  std::ptrdiff_t readAt(std::uint64_t offset, char* buffer, std::size_t count) noexcept override {
    if (offset + count > size_ && !(offset == size_ && count == 1)) {
      readsPastSize.fetch_add(1);
    }
    const std::size_t held = reads_.fetch_add(1) + 1 >= cutAfter_ ? cutTo_ : text_.size();
    if (offset >= held) {
      return 0;
    }
    const auto got = static_cast<std::size_t>(std::min<std::uint64_t>(count, held - offset));
    std::memcpy(buffer, text_.data() + offset, got);
    return static_cast<std::ptrdiff_t>(got);
  }
  [[nodiscard]] std::string failure() const override { return words_; }
  std::atomic<int> readsPastSize{0};

 private:
  std::string text_;
  std::uint64_t size_;
  std::string words_;
  std::atomic<std::uint64_t> reads_{0};
  std::uint64_t cutAfter_ = ~std::uint64_t{0};
  std::size_t cutTo_ = 0;
};

// Thread counts and block sizes (0: the library's) that together take every
// path of the parallel sum: one thread in order, one and several with blocks.
constexpr std::pair<unsigned, std::size_t> kLayouts[] = {{1, 0},  {1, 16},   {2, 0}, {2, 4},
                                                         {3, 40}, {4, 1000}, {8, 3}};

void expectChanged(const AddResult& result, const std::string& words, const std::string& trace) {
  SCOPED_TRACE(trace);
  ASSERT_FALSE(result.ok()) << describe(result);
  EXPECT_EQ(result.error().name, "IOError");
  EXPECT_EQ(result.error().msg, words);
}

std::string layout(unsigned threads, std::size_t block) {
  return std::to_string(threads) + " threads, blocks of " + std::to_string(block);
}

TEST(SumParallel, AnyBlockSizeGivesWhatAddGives) {
  // Block sizes near the largest, where a count of blocks rounded up by
  // adding the size would wrap, and sizes near the texts' own lengths.
  constexpr std::size_t kMax = std::numeric_limits<std::size_t>::max();
  // Half the width's ones: 2^32 - 1 where a size has 64 bits, 2^16 - 1 where 32.
  constexpr std::size_t kLowHalf = kMax >> (std::numeric_limits<std::size_t>::digits / 2);
  const std::size_t sizes[] = {kMax, kMax - 1, kMax / 2, kMax / 2 + 1, kLowHalf, 4, 5};
  TextMaker maker(8);
  std::vector<std::string> texts = {"1,2,3", "1,x", "9223372036854775807,1", "", ","};
  for (int n = 0; n < 40; ++n) {
    texts.push_back(maker.text(20));
  }
  for (const std::string& text : texts) {
    const Expected expected = expect(text);
    for (const std::size_t block : sizes) {
      for (const unsigned threads : {1U, 3U}) {
        const ParallelSumOptions options{threads, block, nullptr};
        const std::string how = layout(threads, block);
        TextPosition where;
        check(text, expected, strcalc::sumParallel(text, options, &where), where, how);
        MemoryText source(text);
        TextPosition sourceWhere;
        check(text, expected, strcalc::sumParallel(source, options, &sourceWhere), sourceWhere,
              how + " from a source");
      }
    }
  }
}

TEST(SumParallel, ASourceThatEndsBeforeItsSizeIsAnIOError) {
  // Whatever the layout: the piece in progress at the end is not dropped, no
  // piece after the end is taken as 0.
  for (const auto& [threads, block] : kLayouts) {
    for (const std::string& text :
         {std::string("9223372036854775807,1"), std::string("1,2,3"), std::string("")}) {
      ChangingText source(text, text.size() + 1);
      expectChanged(strcalc::sumParallel(source, {threads, block, nullptr}), "the text changed",
                    text + " on " + layout(threads, block));
    }
  }
  // Many texts, each cut short by some bytes: the bytes that are there never
  // give a sum.
  TextMaker maker(5);
  for (int n = 0; n < 50; ++n) {
    const std::string text = maker.text(100);
    const Expected expected = expect(text);
    if (!expected.value) {
      continue;
    }
    for (const auto& [threads, block] : kLayouts) {
      MemoryText source(text, ~std::uint64_t{0}, 1 + static_cast<std::uint64_t>(n) * 37);
      expectChanged(strcalc::sumParallel(source, {threads, block, nullptr}), "cannot read: test",
                    "cut short, " + layout(threads, block));
    }
  }
}

TEST(SumParallel, ASourceCutShortWhileReadIsAnIOErrorUnlessAnEarlierPieceFails) {
  // Cut to a third at a chosen read: the sum of no mixture of before and
  // after, on any thread count, at any point of the run.
  std::string text;
  for (int i = 0; i < 3000; ++i) {
    text += std::to_string(i * 7919 % 100003) + (i % 5 == 0 ? "\n" : ",");
  }
  for (const auto& [threads, block] : kLayouts) {
    for (const std::uint64_t read : {1, 2, 5, 20, 200}) {
      ChangingText source(text, text.size());
      source.cut(read, text.size() / 3);
      const AddResult result = strcalc::sumParallel(source, {threads, block, nullptr});
      const std::string trace =
          "cut at read " + std::to_string(read) + ", " + layout(threads, block);
      // A read late enough may come after the whole sum: then it is the
      // text's own.
      if (result.ok()) {
        EXPECT_EQ(result.value(), strcalc::Add(text)) << trace;
      } else {
        expectChanged(result, "the text changed", trace);
      }
      EXPECT_EQ(source.readsPastSize.load(), 0) << trace;
    }
  }
  // A bad piece before the cut is the text's error, as before a failed read.
  const std::string bad = "1,x," + text;
  for (const auto& [threads, block] : kLayouts) {
    ChangingText source(bad, bad.size());
    source.cut(1, bad.size() / 2);
    const AddResult result = strcalc::sumParallel(source, {threads, block, nullptr});
    ASSERT_FALSE(result.ok()) << layout(threads, block);
    EXPECT_EQ(result.error().name, "ValueError") << layout(threads, block);
  }
}

TEST(SumParallel, ASourceThatHoldsMoreThanItsSizeIsAnIOErrorOnEveryThreadCount) {
  std::string text;
  for (int i = 0; i < 3000; ++i) {
    text += std::to_string(i) + ",";
  }
  struct Case {
    std::string text;
    std::uint64_t size;
  };
  const Case cases[] = {{"1,2,3", 1}, {"1,2,3", 4}, {"5", 0}, {text, text.size() / 2}};
  for (const Case& c : cases) {
    for (const auto& [threads, block] : kLayouts) {
      ChangingText source(c.text, c.size);
      const std::string trace = c.text.substr(0, 8) + " of size " + std::to_string(c.size) + ", " +
                                layout(threads, block);
      expectChanged(strcalc::sumParallel(source, {threads, block, nullptr}), "the text changed",
                    trace);
      // Only the bytes [0, size) are read, and the one byte at size.
      EXPECT_EQ(source.readsPastSize.load(), 0) << trace;
    }
  }
  // An error that the bytes before it decide stands: the bytes after it were
  // never needed.
  for (const auto& [threads, block] : kLayouts) {
    ChangingText source("1,x,2,3", 5);
    const AddResult result = strcalc::sumParallel(source, {threads, block, nullptr});
    ASSERT_FALSE(result.ok()) << layout(threads, block);
    EXPECT_EQ(result.error().msg, "invalid integer: x") << layout(threads, block);
  }
}

TEST(SumParallel, ASourceWithoutWordsOfItsOwnGetsTheLibrarys) {
  for (const auto& [threads, block] : kLayouts) {
    ChangingText shorter("1,2,3", 9, "");
    expectChanged(strcalc::sumParallel(shorter, {threads, block, nullptr}),
                  "text changed as we read it: it ends before its size", layout(threads, block));
    ChangingText longer("1,2,3", 3, "");
    expectChanged(strcalc::sumParallel(longer, {threads, block, nullptr}),
                  "text changed as we read it: it holds more than its size",
                  layout(threads, block));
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
