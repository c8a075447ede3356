// The field sums on a generated CSV in memory, of the shape exports have:
// `id,name,price,qty,city`, `price` with two decimals, some cities quoted
// with a comma inside. The sum of `price` (and of `price,qty,id`) on 1
// thread (sumFields) and on 1, 2, 4 and 8 (sumFieldsParallel), with a plain
// pass over the same bytes (counting line feeds) as the machine's yardstick;
// each figure the best of five.
//
//   field_sum_bench [megabytes]   (default 400)
#include <strcalc/field_sum.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

namespace {

// Rows are added until the text reaches `bytes`, so it ends on a whole row and can run past the
// target by less than one row. The fixed seed gives each run of the same build the same text.
std::string makeCsv(std::size_t bytes) {
  static const char* const kNames[] = {"alpha", "bravo", "charlie", "delta", "echo", "foxtrot"};
  static const char* const kCities[] = {
      "Berlin", "\"Paris, France\"", "Lyon", "\"Austin, TX\"", "Oslo", "Rome"};
  std::mt19937_64 random(42);
  std::string text = "id,name,price,qty,city\n";
  // The last row starts below `bytes` and takes at most 127 characters, so the text never
  // reallocates while it grows.
  text.reserve(bytes + 128);
  // The longest row, with a 20-digit id, stays under 60 characters, so snprintf never truncates
  // and its return value is the number of characters to append.
  char line[128];
  for (std::uint64_t id = 1; text.size() < bytes; ++id) {
    // Below 10^7, so the price runs from 0.00 to 99999.99; 1234505 prints as 12345.05, where
    // %02llu keeps the zero.
    const std::uint64_t cents = random() % 10000000;
    const int length = std::snprintf(
        line, sizeof line, "%llu,%s,%llu.%02llu,%llu,%s\n", static_cast<unsigned long long>(id),
        kNames[random() % 6], static_cast<unsigned long long>(cents / 100),
        static_cast<unsigned long long>(cents % 100),
        static_cast<unsigned long long>(1 + random() % 50), kCities[random() % 6]);
    text.append(line, static_cast<std::size_t>(length));
  }
  return text;
}

// Returns the shortest of `rounds` timings, since other load on the machine can only lengthen a
// run. With no rounds the starting 1e300 comes back.
template <class Run>
double bestSeconds(Run run, int rounds) {
  double best = 1e300;
  for (int k = 0; k < rounds; ++k) {
    const auto start = std::chrono::steady_clock::now();
    run();
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    best = std::min(best, took.count());
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t megabytes = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 400;
  // Under 100 megabytes each figure comes from a single round.
  const int rounds = megabytes >= 100 ? 5 : 1;
  const std::string text = makeCsv(megabytes << 20);
  // The argument counts units of 2^20 bytes but the rates use 10^9, so 400 makes a text of about
  // 419.4 MB.
  const double gigabytes = static_cast<double>(text.size()) / 1e9;
  std::printf("text: %.1f MB, id,name,price,qty,city\n", static_cast<double>(text.size()) / 1e6);

  // Being volatile, it forces the result to be stored, so the compiler cannot drop the count as
  // unused.
  volatile std::size_t sink = 0;
  const double floor = bestSeconds(
      [&] { sink = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')); }, rounds);
  std::printf("line feeds counted (std::count): %.2f GB/s\n", gigabytes / floor);

  for (const bool three : {false, true}) {
    strcalc::FieldOptions options;
    options.header = true;
    // Column indexes count from 0. `price` leads both lists, and the first sum is the one printed.
    options.fields = three ? std::vector<std::size_t>{2, 3, 0} : std::vector<std::size_t>{2};
    std::string sums;
    const double one = bestSeconds(
        [&] {
          const strcalc::FieldSumResult result = strcalc::sumFields(text, options);
          // On failure the error's message takes the sum's place in the output.
          sums = result.ok() ? result.sums[0].toString() : result.error.msg;
        },
        rounds);
    std::printf("%s: sumFields %.2f GB/s (sum %s)", three ? "price,qty,id" : "price",
                gigabytes / one, sums.c_str());
    for (const unsigned threads : {1U, 2U, 4U, 8U}) {
      strcalc::ParallelSumOptions parallel;
      parallel.threads = threads;
      parallel.blockSize = threads == 1 ? std::size_t{4} << 20 : 0;
      const double took = bestSeconds(
          [&] {
            const strcalc::FieldSumResult result =
                strcalc::sumFieldsParallel(text, options, parallel);
            sink = result.sums.size();
          },
          rounds);
      std::printf("; %u threads %.2f GB/s", threads, gigabytes / took);
    }
    std::printf("\n");
  }
  return 0;
}
