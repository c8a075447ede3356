// Timing for the benchmarks that run their variants by turns: the seconds of
// one run (its result kept, so it is not optimised away) and the median of
// several.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <vector>

namespace strcalc::bench {

inline volatile std::int64_t sink;

template <class F>
double seconds(F&& run) {
  const auto start = std::chrono::steady_clock::now();
  sink = run();
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
  return elapsed.count();
}

inline double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace strcalc::bench
