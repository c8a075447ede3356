// Writes a text of integers, one per line, to standard output for the
// command-line benchmark:
//   strcalc_gen_numbers KIND BYTES [SEED]
// KIND small: 0 to 999; large: values near plus and minus 10^18; mixed: 1 to
// 19 digits, either sign. The signs keep every partial sum well inside the
// signed 64-bit range, so the whole text sums without an error. Stops at the
// first line that reaches BYTES.
#include <unistd.h>

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <string_view>

namespace {

constexpr std::int64_t kQuintillion = 1000000000000000000;

std::int64_t nextValue(std::string_view kind, std::mt19937_64& random, std::int64_t sum) {
  if (kind == "small") {
    return static_cast<std::int64_t>(random() % 1000);
  }
  std::int64_t magnitude = 0;
  if (kind == "large") {
    magnitude = kQuintillion - static_cast<std::int64_t>(random() % 1000000000);
  } else {
    const int digits = 1 + static_cast<int>(random() % 19);
    std::int64_t limit = 1;
    for (int i = 1; i < digits; ++i) {
      limit *= 10;
    }
    magnitude = limit + static_cast<std::int64_t>(random() % static_cast<std::uint64_t>(limit));
    if (digits == 19) {
      magnitude =
          limit + static_cast<std::int64_t>(random() % (3 * static_cast<std::uint64_t>(limit)));
    }
  }
  // Toward zero: the partial sums stay within about 4 * 10^18.
  return sum > 0 ? -magnitude : magnitude;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fputs("usage: strcalc_gen_numbers small|large|mixed BYTES [SEED]\n", stderr);
    return 2;
  }
  const std::string_view kind = argv[1];
  const std::uint64_t bytes = std::strtoull(argv[2], nullptr, 10);
  std::mt19937_64 random(argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 21);
  std::string block;
  block.reserve(1 << 20);
  std::uint64_t written = 0;
  std::int64_t sum = 0;
  while (written < bytes) {
    while (block.size() < (1 << 20) - 32 && written + block.size() < bytes) {
      const std::int64_t value = nextValue(kind, random, sum);
      sum += value;
      char text[24];
      const auto [end, error] = std::to_chars(text, text + sizeof text, value);
      block.append(text, end);
      block += '\n';
    }
    std::size_t done = 0;
    while (done < block.size()) {
      const ssize_t put = ::write(1, block.data() + done, block.size() - done);
      if (put <= 0) {
        return 1;
      }
      done += static_cast<std::size_t>(put);
    }
    written += block.size();
    block.clear();
  }
  return 0;
}
