// Decimal text made digit by digit with 32-bit arithmetic alone, for the
// texts of the fatal stops: the line numbers of a trace and the count of
// omitted calls. No division wider than every processor's words and no bit
// count, which some processors leave to a support routine of the compiler (a
// 64-bit division on 32-bit processors, counting bits on riscv64 without its
// bit-manipulation extension); in a dynamically linked program such a call
// may go through an entry bound on first use, which a stop must not need.
// Plain and slow, and signal-safe. Calculations use DecimalText.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace strcalc {

class PlainDecimal {
 public:
  explicit PlainDecimal(std::int64_t n) noexcept {
    // |n| in unsigned arithmetic, exact for the minimum value too.
    std::uint64_t magnitude =
        n < 0 ? ~static_cast<std::uint64_t>(n) + 1 : static_cast<std::uint64_t>(n);
    std::size_t begin = sizeof buffer_;
    do {
      // magnitude / 10 and magnitude % 10, sixteen bits at a time: each step
      // divides a 32-bit number by a constant, which compiles to a
      // multiplication.
      std::uint64_t quotient = 0;
      std::uint32_t rest = 0;  // below 10, so rest << 16 fits 32 bits
      for (int shift = 48; shift >= 0; shift -= 16) {
        const std::uint32_t part =
            rest << 16 | static_cast<std::uint32_t>(magnitude >> shift & 0xFFFF);
        quotient = quotient << 16 | part / 10;
        rest = part % 10;
      }
      buffer_[--begin] = static_cast<char>('0' + rest);
      magnitude = quotient;
    } while (magnitude != 0);
    if (n < 0) {
      buffer_[--begin] = '-';
    }
    begin_ = begin;
  }

  std::string_view view() const noexcept { return {buffer_ + begin_, sizeof buffer_ - begin_}; }

 private:
  char buffer_[20];  // "-9223372036854775808"
  std::size_t begin_;
};

}  // namespace strcalc
