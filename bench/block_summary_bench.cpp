// Block summaries on one thread: a text in memory summarized in ranges of
// 64 KiB, 1 MiB and 64 MiB, each summary serialized and read back, and all of
// them combined, side by side with the streaming sum and the plain checked
// from_chars loop in the same run: MB/s of each and the ratios.
//
//   block_summary_bench [MB] [runs]   (default 256 and 7)
//
// Within a run the variants take turns, so the machine's load falls on all
// of them alike; each figure is the median over the runs.
#include <strcalc/block_summary.hpp>
#include <strcalc/stream_sum.hpp>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "baseline.hpp"
#include "bench_data.hpp"
#include "timing.hpp"

namespace {

using strcalc::bench::median;
using strcalc::bench::seconds;

// The text summarized in ranges of `range` bytes, sent through the byte
// layout, and combined.
strcalc::AddResult summarizedSum(std::string_view text, std::size_t range) {
  std::vector<strcalc::BlockSummary> summaries((text.size() + range - 1) / range);
  for (std::size_t k = 0; k < summaries.size(); ++k) {
    const std::string bytes =
        strcalc::BlockSummary::summarize(text.substr(k * range, range), k * range).serialize();
    if (!strcalc::BlockSummary::deserialize(bytes, summaries[k])) {
      return strcalc::Error{"ValueError", "a summary did not read back", {}};
    }
  }
  return strcalc::combine(summaries.data(), summaries.size()).result;
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t megabytes = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 256;
  const int runs = argc > 2 ? static_cast<int>(std::strtol(argv[2], nullptr, 10)) : 7;
  const std::string text = strcalc::bench::randomPieces((megabytes << 20) / 10);
  const std::int64_t expected = strcalc::bench::baselineSum(text);
  const std::size_t ranges[] = {std::size_t{64} << 10, std::size_t{1} << 20, std::size_t{64} << 20};
  std::vector<double> loop;
  std::vector<double> stream;
  std::vector<std::vector<double>> summarized(std::size(ranges));
  bool ok = true;
  for (int run = 0; run < runs; ++run) {
    loop.push_back(seconds([&] { return strcalc::bench::baselineSum(text); }));
    stream.push_back(seconds([&] {
      strcalc::StreamSum sum;
      sum.feed(text);
      const strcalc::AddResult result = sum.finish();
      ok = ok && result.ok() && result.value() == expected;
      return result.value();
    }));
    for (std::size_t k = 0; k < std::size(ranges); ++k) {
      summarized[k].push_back(seconds([&] {
        const strcalc::AddResult result = summarizedSum(text, ranges[k]);
        ok = ok && result.ok() && result.value() == expected;
        return result.value();
      }));
    }
  }
  const double mb = static_cast<double>(text.size()) / 1e6;
  const double base = mb / median(loop);
  const double one = mb / median(stream);
  std::printf("%.0f MB of values below 10^9, one thread; median of %d runs\n", mb, runs);
  std::printf("  from_chars loop, checked          %7.0f MB/s\n", base);
  std::printf("  StreamSum                         %7.0f MB/s  %.2f x the loop\n", one, one / base);
  for (std::size_t k = 0; k < std::size(ranges); ++k) {
    const double rate = mb / median(summarized[k]);
    std::printf(
        "  summaries of %5zu KiB, combined   %7.0f MB/s  %.2f x the loop; %.2f x StreamSum\n",
        ranges[k] >> 10, rate, rate / base, rate / one);
  }
  if (!ok) {
    std::printf("a sum differed from the loop's\n");
    return 1;
  }
  return 0;
}
