// The parallel sum's cancel flag: once set, the sum stops within the blocks
// its threads are summing, and gives a Cancelled error.
#include <strcalc/stream_sum.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <string>

namespace {

using ::strcalc::AddResult;
using ::strcalc::ParallelSumOptions;

// "1,1,1,..." made on the fly, which sets the flag at its n-th read and
// counts the reads that start after that.
class CancellingText : public strcalc::RandomAccessText {
 public:
  CancellingText(std::uint64_t size, int cancelAt) : size_(size), cancelAt_(cancelAt) {}
  [[nodiscard]] std::uint64_t size() const noexcept override { return size_; }
  std::ptrdiff_t readAt(std::uint64_t offset, char* buffer, std::size_t count) noexcept override {
    if (flag.load()) {
      ++readsAfter;
    }
    if (++reads == cancelAt_) {
      flag.store(true);
    }
    const auto got = static_cast<std::size_t>(std::min<std::uint64_t>(count, size_ - offset));
    for (std::size_t i = 0; i < got; ++i) {
      buffer[i] = (offset + i) % 2 == 0 ? '1' : ',';
    }
    return static_cast<std::ptrdiff_t>(got);
  }
  [[nodiscard]] std::string failure() const override { return "unused"; }

  std::atomic<bool> flag{false};
  std::atomic<int> reads{0};
  std::atomic<int> readsAfter{0};

 private:
  std::uint64_t size_;
  int cancelAt_;
};

void expectCancelled(const AddResult& result) {
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().name, "Cancelled");
  EXPECT_EQ(result.error().msg, "the sum was cancelled");
}

TEST(SumParallel, ACancelFlagStopsTheSumWithinABlock) {
  constexpr std::uint64_t kSize = std::uint64_t{64} << 20;
  constexpr std::size_t kBlock = std::size_t{64} << 10;
  for (const unsigned threads : {1U, 2U, 5U}) {
    for (const std::size_t block : {std::size_t{0}, kBlock}) {
      SCOPED_TRACE(std::to_string(threads) + " threads, blocks of " + std::to_string(block));
      CancellingText text(kSize, 8);
      std::atomic<std::uint64_t> done{0};
      ParallelSumOptions options{threads, block, &done};
      options.cancel = &text.flag;
      expectCancelled(strcalc::sumParallel(text, options));
      // A thread ends the block it is in (a few reads each), then stops.
      EXPECT_LE(text.readsAfter.load(), static_cast<int>(4 * threads));
      EXPECT_LT(done.load(), kSize / 2);
    }
  }
  // A text in memory, with the flag set before the sum starts: no block is
  // summed; with the flag clear, the sum is the text's.
  std::string text;
  for (int i = 0; i < 100000; ++i) {
    text += "3,";
  }
  for (const unsigned threads : {1U, 4U}) {
    for (const std::size_t block : {std::size_t{0}, std::size_t{4096}}) {
      std::atomic<bool> cancel{true};
      std::atomic<std::uint64_t> done{0};
      ParallelSumOptions options{threads, block, &done};
      options.cancel = &cancel;
      expectCancelled(strcalc::sumParallel(text, options));
      EXPECT_EQ(done.load(), 0U);
      cancel.store(false);
      const AddResult result = strcalc::sumParallel(text, options);
      ASSERT_TRUE(result.ok());
      EXPECT_EQ(result.value(), 300000);
    }
  }
}

}  // namespace
