/*
 * Sums integers separated by commas or line feeds, counting an empty piece as 0; a malformed piece
 * or an overflowing sum throws, so no partial sum is returned.
 */
#include "baseline.hpp"

#include <charconv>
#include <stdexcept>

namespace strcalc::bench {

std::int64_t baselineSum(std::string_view text) {
  std::int64_t sum = 0;
  const char* p = text.data();
  const char* const end = p + text.size();
  for (;;) {
    const char* separator = p;
    while (separator != end && *separator != ',' && *separator != '\n') {
      ++separator;
    }
    std::int64_t value = 0;
    if (separator != p) {
      const char* first = *p == '+' ? p + 1 : p;
      const auto [stop, error] = std::from_chars(first, separator, value);
      if (error != std::errc{} || stop != separator) {
        throw std::invalid_argument("invalid integer");
      }
    }
    if (__builtin_add_overflow(sum, value, &sum)) {
      throw std::overflow_error("over- or underflow");
    }
    // Tested only after the addition, so a trailing separator still yields a last empty piece:
    // "1," adds 1, then 0.
    if (separator == end) {
      return sum;
    }
    p = separator + 1;
  }
}

}  // namespace strcalc::bench
