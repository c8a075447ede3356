// Add on 1, 2, 4 and 8 threads at once (up to the machine's cores), each on a
// text of its own: the total throughput against one thread's. Each thread's
// chain is its own, so nothing is shared and the throughput should grow with
// the threads (goal: at least 0.9 times the threads). The plain from_chars
// loop runs the same way beside it, as the yardstick of what the machine
// itself gives more threads (shared caches, clocks that drop with load,
// neighbours on a shared host).
//
//   threads_bench [pieces per thread] [rounds]   (default 20,000 and 100)
//
// Each thread's text and pieces (about 0.5 MB) fit its core's own cache, so
// the figure shows what the runtime shares between threads, not what the
// memory bus does.
#include <strcalc/add.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "baseline.hpp"
#include "bench_data.hpp"

namespace {

// Seconds for `threads` threads to evaluate their texts with `sum` `rounds`
// times each, from a common start; best of three.
template <class Sum>
double timeThreads(const Sum& sum, const std::vector<std::string>& texts, unsigned threads,
                   int rounds) {
  double best = 1e300;
  for (int attempt = 0; attempt < 3; ++attempt) {
    std::atomic<unsigned> ready{0};
    std::atomic<bool> go{false};
    std::atomic<std::int64_t> sink{0};
    std::vector<std::thread> workers;
    for (unsigned t = 0; t < threads; ++t) {
      workers.emplace_back([&, t] {
        ready.fetch_add(1);
        while (!go.load()) {
          std::this_thread::yield();
        }
        std::int64_t total = 0;
        for (int r = 0; r < rounds; ++r) {
          total += sum(texts[t]);
        }
        sink.fetch_add(total);
      });
    }
    while (ready.load() < threads) {
      std::this_thread::yield();
    }
    const auto start = std::chrono::steady_clock::now();
    go = true;
    for (std::thread& worker : workers) {
      worker.join();
    }
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    best = std::min(best, elapsed.count());
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t pieces = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 20000;
  const int rounds = argc > 2 ? static_cast<int>(std::strtol(argv[2], nullptr, 10)) : 100;
  const unsigned cores = std::max(1U, std::thread::hardware_concurrency());
  std::vector<std::string> texts;
  for (unsigned t = 0; t < 8; ++t) {
    texts.push_back(strcalc::bench::randomPieces(pieces, 20261222 + t));
  }

  const auto add = [](const std::string& text) { return strcalc::Add(text); };
  const auto baseline = [](const std::string& text) { return strcalc::bench::baselineSum(text); };
  double single = 0;
  double baselineSingle = 0;
  for (const unsigned threads : {1U, 2U, 4U, 8U}) {
    if (threads > cores) {
      std::printf("threads %u: skipped, the machine has %u cores\n", threads, cores);
      continue;
    }
    const double work = static_cast<double>(threads) * rounds * static_cast<double>(pieces);
    const double throughput = work / timeThreads(add, texts, threads, rounds);
    const double baselineThroughput = work / timeThreads(baseline, texts, threads, rounds);
    if (threads == 1) {
      single = throughput;
      baselineSingle = baselineThroughput;
    }
    std::printf(
        "threads %u: Add %.1f M pieces/s, %.2f times one thread's (goal >= %.1f); "
        "from_chars loop %.2f times\n",
        threads, throughput / 1e6, throughput / single, 0.9 * threads,
        baselineThroughput / baselineSingle);
  }
  return 0;
}
