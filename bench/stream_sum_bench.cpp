// The streaming sum on one thread and the parallel sum on 2, 4 and 8 threads,
// on texts in memory, side by side with the plain unchecked from_chars loop
// in the same run: MB/s of each and the ratios.
//
//   stream_sum_bench [MB per text] [runs] [most threads]   (default 256, 7 and 8)
//
// STRCALC_ISA in the environment forces the vector path (see `strcalc
// --version`).
//
// Three texts, one integer per line: small values (0 to 999), values near
// plus or minus 10^18, and mixed lengths (1 to 19 digits). The signs keep the
// running sum near 0, so every text is valid. Within a run the variants take
// turns, so the machine's load falls on all of them alike; each figure is the
// median over the runs.
#include <strcalc/stream_sum.hpp>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "baseline.hpp"
#include "timing.hpp"

namespace {

enum class Shape { kSmall, kNearLimit, kMixed };

std::string makeText(Shape shape, std::size_t bytes, std::uint64_t seed) {
  std::mt19937_64 random(seed);
  std::string text;
  text.reserve(bytes + 32);
  std::int64_t sum = 0;
  char digits[24];
  while (text.size() < bytes) {
    std::uint64_t magnitude = 0;
    switch (shape) {
      case Shape::kSmall:
        magnitude = random() % 1000;
        break;
      case Shape::kNearLimit:
        magnitude = 1000000000000000000ULL - random() % 100000000000000000ULL;
        break;
      case Shape::kMixed: {
        static constexpr std::uint64_t kTens[] = {1,
                                                  10,
                                                  100,
                                                  1000,
                                                  10000,
                                                  100000,
                                                  1000000,
                                                  10000000,
                                                  100000000,
                                                  1000000000,
                                                  10000000000,
                                                  100000000000,
                                                  1000000000000,
                                                  10000000000000,
                                                  100000000000000,
                                                  1000000000000000,
                                                  10000000000000000,
                                                  100000000000000000,
                                                  1000000000000000000};
        const std::size_t length = 1 + random() % 19;
        // The first digit is not 0 (but for 0 itself), and a 19-digit value
        // stays below 9 * 10^18.
        const std::uint64_t first = length > 1 ? kTens[length - 1] : 0;
        magnitude =
            first + random() % (kTens[length - 1] * (length == 19 ? 8 : 9) + (length > 1 ? 0 : 1));
        break;
      }
    }
    // Small values take a random sign; large ones the sign that brings the
    // sum back toward 0.
    const bool minus = shape == Shape::kSmall ? random() % 3 == 0 : sum > 0;
    const auto value = static_cast<std::int64_t>(magnitude);
    sum += minus ? -value : value;
    const int length = std::snprintf(digits, sizeof digits, "%s%llu\n", minus ? "-" : "",
                                     static_cast<unsigned long long>(magnitude));
    text.append(digits, static_cast<std::size_t>(length));
  }
  return text;
}

// The from_chars loop with the sum left to wrap (a slice's own sum may leave
// the range where the text's does not).
std::int64_t wrappingLoop(std::string_view text) {
  std::uint64_t sum = 0;
  const char* p = text.data();
  const char* const end = p + text.size();
  while (p != end) {
    const char* separator = p;
    while (separator != end && *separator != '\n') {
      ++separator;
    }
    std::int64_t value = 0;
    std::from_chars(p, separator, value);
    sum += static_cast<std::uint64_t>(value);
    p = separator == end ? end : separator + 1;
  }
  return static_cast<std::int64_t>(sum);
}

// That loop on `threads` threads, each on its own slice of the text (cut
// after a line feed): what the machine itself gives more threads here (shared
// caches and memory bus, clocks that drop with load, neighbours on a shared
// host), as the yardstick for the parallel sum's scaling.
std::int64_t loopOnThreads(std::string_view text, unsigned threads) {
  std::vector<std::string_view> slices;
  std::size_t from = 0;
  for (unsigned k = 1; k <= threads; ++k) {
    std::size_t to = k == threads ? text.size() : text.size() / threads * k;
    to = k == threads ? to : text.find('\n', to) + 1;
    slices.push_back(text.substr(from, to - from));
    from = to;
  }
  std::vector<std::int64_t> sums(threads);
  std::vector<std::thread> helpers;
  for (unsigned k = 1; k < threads; ++k) {
    helpers.emplace_back([&, k] { sums[k] = wrappingLoop(slices[k]); });
  }
  sums[0] = wrappingLoop(slices[0]);
  std::int64_t total = 0;
  for (unsigned k = 0; k < threads; ++k) {
    if (k > 0) {
      helpers[k - 1].join();
    }
    total += sums[k];
  }
  return total;
}

using strcalc::bench::median;
using strcalc::bench::seconds;

}  // namespace

int main(int argc, char** argv) {
  const std::size_t megabytes = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 256;
  const int runs = argc > 2 ? static_cast<int>(std::strtol(argv[2], nullptr, 10)) : 7;
  const unsigned most = argc > 3 ? static_cast<unsigned>(std::strtoul(argv[3], nullptr, 10)) : 8;
  const unsigned cores = strcalc::usableThreads();
  std::vector<unsigned> threadCounts;
  for (const unsigned threads : {1U, 2U, 4U, 8U}) {
    if (threads <= cores && threads <= most) {
      threadCounts.push_back(threads);
    }
  }
  std::printf("%u usable cores; %zu MB per text; median of %d runs\n", cores, megabytes, runs);
  const struct {
    Shape shape;
    const char* name;
  } shapes[] = {{Shape::kSmall, "small values"},
                {Shape::kNearLimit, "values near +-10^18"},
                {Shape::kMixed, "mixed lengths"}};
  bool ok = true;
  for (const auto& shape : shapes) {
    const std::string text = makeText(shape.shape, megabytes << 20, 20261225);
    const std::int64_t expected = strcalc::bench::baselineSum(text);
    std::vector<double> baseline;
    std::vector<double> single;
    std::vector<std::vector<double>> parallel(threadCounts.size());
    std::vector<std::vector<double>> loops(threadCounts.size());
    const auto sumOn = [&](unsigned threads) {
      // Blocks on one thread too, to show their cost apart from the threads'.
      const strcalc::AddResult result = strcalc::sumParallel(text, {threads, 1U << 20, nullptr});
      ok = ok && result.ok() && result.value() == expected;
      return result.value();
    };
    for (int run = 0; run < runs; ++run) {
      baseline.push_back(seconds([&] { return strcalc::bench::baselineSum(text); }));
      single.push_back(seconds([&] {
        strcalc::StreamSum sum;
        sum.feed(text);
        const strcalc::AddResult result = sum.finish();
        ok = ok && result.ok() && result.value() == expected;
        return result.value();
      }));
      for (std::size_t k = 0; k < threadCounts.size(); ++k) {
        parallel[k].push_back(seconds([&] { return sumOn(threadCounts[k]); }));
        loops[k].push_back(seconds([&] { return loopOnThreads(text, threadCounts[k]); }));
      }
    }
    const double mb = static_cast<double>(text.size()) / 1e6;
    const double base = mb / median(baseline);
    const double one = mb / median(single);
    std::printf("%s (%.0f MB):\n", shape.name, mb);
    std::printf("  from_chars loop, unchecked  %7.0f MB/s\n", base);
    std::printf("  StreamSum, 1 thread         %7.0f MB/s  %.2f x the loop (goal >= 1.5)\n", one,
                one / base);
    double loopOne = base;
    for (std::size_t k = 0; k < threadCounts.size(); ++k) {
      const unsigned n = threadCounts[k];
      const double rate = mb / median(parallel[k]);
      const double loop = mb / median(loops[k]);
      loopOne = n == 1 ? loop : loopOne;
      std::printf(
          "  sumParallel, %u thread%s     %7.0f MB/s  %.2f x the loop; %.2f of %u x 1 thread"
          " (goal >= 0.75); the loop on %u: %.2f of %u x 1\n",
          n, n == 1 ? " " : "s", rate, rate / base, rate / (n * one), n, n, loop / (n * loopOne),
          n);
    }
  }
  if (!ok) {
    std::printf("a sum differed from the loop's\n");
    return 1;
  }
  return 0;
}
