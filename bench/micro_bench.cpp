// parseInt and intToStr against their standard-library counterparts,
// std::from_chars and std::to_chars, on the same data: the pieces of the Add
// benchmark's text and the partial sums of its fold; and split of that text
// on the path in use (STRCALC_ISA) against the portable search. Prints each
// ratio last.
#include <benchmark/benchmark.h>

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "bench_data.hpp"
#include "calculator/parse_int.hpp"
#include "calculator/split.hpp"
#include "runtime/decimal_text.hpp"

namespace {

constexpr std::size_t kPieces = 1 << 16;

struct Data {
  std::string text = strcalc::bench::randomPieces(kPieces);
  std::vector<std::string_view> pieces;
  std::vector<std::int64_t> partialSums;

  Data() {
    const strcalc::PieceList list = strcalc::split(text, strcalc::SeparatorSet{',', '\n'});
    std::int64_t sum = 0;
    for (std::size_t i = 0; i < list.size(); ++i) {
      pieces.push_back(list[i]);
      sum += strcalc::parseInt(list[i]);
      partialSums.push_back(sum);
    }
  }
};

const Data& data() {
  static const Data instance;
  return instance;
}

void BM_parseInt(benchmark::State& state) {
  const auto& pieces = data().pieces;
  for (auto _ : state) {
    std::int64_t sum = 0;
    for (const std::string_view piece : pieces) {
      sum += strcalc::parseInt(piece);
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * pieces.size()));
}
BENCHMARK(BM_parseInt);

void BM_from_chars(benchmark::State& state) {
  const auto& pieces = data().pieces;
  for (auto _ : state) {
    std::int64_t sum = 0;
    for (const std::string_view piece : pieces) {
      // from_chars takes no "+", so it is stepped over as parseInt does.
      const char* first = piece.front() == '+' ? piece.data() + 1 : piece.data();
      std::int64_t value = 0;
      std::from_chars(first, piece.data() + piece.size(), value);
      sum += value;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * pieces.size()));
}
BENCHMARK(BM_from_chars);

void BM_intToStr(benchmark::State& state) {
  const auto& values = data().partialSums;
  for (auto _ : state) {
    std::size_t bytes = 0;
    for (const std::int64_t value : values) {
      const strcalc::DecimalText text = strcalc::intToStr(value);
      benchmark::DoNotOptimize(text);
      bytes += text.view().size();
    }
    benchmark::DoNotOptimize(bytes);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * values.size()));
}
BENCHMARK(BM_intToStr);

void BM_to_chars(benchmark::State& state) {
  const auto& values = data().partialSums;
  for (auto _ : state) {
    std::size_t bytes = 0;
    for (const std::int64_t value : values) {
      char buffer[20];
      const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
      benchmark::DoNotOptimize(buffer);
      bytes += static_cast<std::size_t>(result.ptr - buffer);
    }
    benchmark::DoNotOptimize(bytes);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * values.size()));
}
BENCHMARK(BM_to_chars);

// The text cut whole, as Add's own split cuts it: by the path's vector
// search, and by the portable one.
void BM_split(benchmark::State& state) {
  const std::string& text = data().text;
  for (auto _ : state) {
    const strcalc::PieceList pieces = strcalc::split(text, strcalc::SeparatorSet{',', '\n'});
    benchmark::DoNotOptimize(pieces[pieces.size() - 1].data());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kPieces));
}
BENCHMARK(BM_split);

void BM_portableSplit(benchmark::State& state) {
  const std::string& text = data().text;
  for (auto _ : state) {
    const strcalc::PieceList pieces =
        strcalc::portableSplit(text, strcalc::SeparatorSet{',', '\n'});
    benchmark::DoNotOptimize(pieces[pieces.size() - 1].data());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kPieces));
}
BENCHMARK(BM_portableSplit);

// Reports as usual and keeps each benchmark's time per iteration.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  RatioReporter() : ConsoleReporter(OO_None) {}  // plain text: the output is read and kept

  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    // With repetitions only the median counts; without, the single run.
    for (const Run& run : runs) {
      if (run.run_type == Run::RT_Iteration || run.aggregate_name == "median") {
        seconds_[run.run_name.function_name] = run.GetAdjustedRealTime();
      }
    }
  }
  void printRatio(const char* ours, const char* theirs) const {
    const auto a = seconds_.find(ours);
    const auto b = seconds_.find(theirs);
    if (a != seconds_.end() && b != seconds_.end() && b->second > 0) {
      std::printf("%s / %s: %.2f\n", ours, theirs, a->second / b->second);
    }
  }

 private:
  std::map<std::string, double> seconds_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
    return 1;
  }
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.printRatio("BM_parseInt", "BM_from_chars");
  reporter.printRatio("BM_intToStr", "BM_to_chars");
  reporter.printRatio("BM_split", "BM_portableSplit");
  benchmark::Shutdown();
  return 0;
}
