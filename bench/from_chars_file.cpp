// The floor for one thread: a plain, unchecked std::from_chars loop (the
// baseline's) over a whole file in memory. Reads FILE, then sums it
// REPEAT times and prints the best time:
//   strcalc_from_chars_file FILE [REPEAT]
// Output: "<sum> <seconds>". Reading the file is not timed.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "baseline.hpp"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fputs("usage: strcalc_from_chars_file FILE [REPEAT]\n", stderr);
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const long repeat = argc > 2 ? std::strtol(argv[2], nullptr, 10) : 3;
  double best = 1e30;
  std::int64_t sum = 0;
  for (long i = 0; i < repeat; ++i) {
    const auto start = std::chrono::steady_clock::now();
    // The final line feed ends no piece here, as in Add: an empty last piece.
    sum = strcalc::bench::baselineSum(text);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    best = seconds < best ? seconds : best;
  }
  std::printf("%lld %.6f\n", static_cast<long long>(sum), best);
  return 0;
}
