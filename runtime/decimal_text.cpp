#include "runtime/decimal_text.hpp"

#include <cstring>

#include <strcalc/call_frames.hpp>
#include "runtime/swar.hpp"

namespace strcalc {
namespace {

constexpr std::uint64_t kTenPow8 = 100000000;

// "00" "01" ... "99", for the at most three digits ahead of two full blocks.
constexpr char kDigitPairs[] =
    "00010203040506070809"
    "10111213141516171819"
    "20212223242526272829"
    "30313233343536373839"
    "40414243444546474849"
    "50515253545556575859"
    "60616263646566676869"
    "70717273747576777879"
    "80818283848586878889"
    "90919293949596979899";

// Writes the eight digits of `block` (below 10^8), leading zeros included,
// so that they end at `end`.
void storeBlock(char* end, std::uint32_t block) noexcept {
  swar::store8(end - 8, swar::eightDigits(block) + swar::kOnes * '0');
}

// Writes `block` (below 10^8) without leading zeros, "0" for zero, so that it
// ends at `end`, and returns where it starts. Writes eight bytes before `end`.
char* storeLeadingBlock(char* end, std::uint32_t block) noexcept {
  const std::uint64_t digits = swar::eightDigits(block);
  swar::store8(end - 8, digits + swar::kOnes * '0');
  const int zeros = digits == 0 ? 7 : __builtin_ctzll(digits) / 8;
  return end - 8 + zeros;
}

// |n|, in unsigned arithmetic so that it is exact for the minimum value too.
constexpr std::uint64_t magnitudeOf(std::int64_t n) noexcept {
  return n < 0 ? ~static_cast<std::uint64_t>(n) + 1 : static_cast<std::uint64_t>(n);
}

// Writes the decimal text of `n` so that it ends at `end`, and returns where it
// starts. Needs kMaxDecimalLength bytes before `end`. Any length, block by
// block; DecimalText takes a faster path for the common lengths.
char* formatDecimalBackward(std::int64_t n, char* end) noexcept {
  std::uint64_t magnitude = magnitudeOf(n);
  char* out;
  if (magnitude < kTenPow8) {
    out = storeLeadingBlock(end, static_cast<std::uint32_t>(magnitude));
  } else {
    storeBlock(end, static_cast<std::uint32_t>(magnitude % kTenPow8));
    magnitude /= kTenPow8;
    if (magnitude < kTenPow8) {
      out = storeLeadingBlock(end - 8, static_cast<std::uint32_t>(magnitude));
    } else {
      storeBlock(end - 8, static_cast<std::uint32_t>(magnitude % kTenPow8));
      magnitude /= kTenPow8;  // at most 922: up to three digits
      out = end - 16;
      if (magnitude >= 10) {
        out -= 2;
        std::memcpy(out, kDigitPairs + magnitude % 100 * 2, 2);
        magnitude /= 100;
      }
      if (magnitude > 0) {
        *--out = static_cast<char>('0' + magnitude);
      }
    }
  }
  if (n < 0) {
    *--out = '-';
  }
  return out;
}

}  // namespace

// Writes the text into a DecimalText. Kept apart from the constructor so that
// intToStr inlines it: link-time optimisation would leave the constructor a
// call of its own.
struct DecimalTextWriter {
  [[gnu::always_inline]] static inline void write(DecimalText& text, std::int64_t n) noexcept;
  [[gnu::always_inline]] static inline DecimalText make(std::int64_t n) noexcept {
    DecimalText text;
    write(text, n);
    return text;
  }
};

void DecimalTextWriter::write(DecimalText& text, std::int64_t n) noexcept {
  // Up to 15 digits and a sign, or 16 digits, fit the last 16 bytes of the
  // buffer, which are then written by one store (see store16).
  constexpr int kWindow = kMaxDecimalLength - 16;
  const bool negative = n < 0;
  const std::uint64_t magnitude = magnitudeOf(n);
  if (magnitude >= (negative ? kTenPow8 * kTenPow8 / 10 : kTenPow8 * kTenPow8)) {
    text.begin_ =
        static_cast<int>(formatDecimalBackward(n, text.buffer_ + kMaxDecimalLength) - text.buffer_);
    return;
  }
  const std::uint64_t high = swar::eightDigits(static_cast<std::uint32_t>(magnitude / kTenPow8));
  const std::uint64_t low = swar::eightDigits(static_cast<std::uint32_t>(magnitude % kTenPow8));
  // Leading zero digits of the sixteen; zero itself keeps its last digit.
  int first = high != 0 ? __builtin_ctzll(high) / 8 : low != 0 ? 8 + __builtin_ctzll(low) / 8 : 15;
  std::uint64_t words[2] = {high + swar::kOnes * '0', low + swar::kOnes * '0'};
  if (negative) {
    --first;
    std::uint64_t& word = words[first / 8];
    const int shift = 8 * (first % 8);
    word = (word & ~(std::uint64_t{0xFF} << shift)) | (std::uint64_t{'-'} << shift);
  }
  swar::store16(text.buffer_ + kWindow, words[0], words[1]);
  text.begin_ = kWindow + first;
}

DecimalText::DecimalText(std::int64_t n) noexcept { DecimalTextWriter::write(*this, n); }

DecimalText intToStr(std::int64_t n) noexcept {
  const FrameGuard frame{"intToStr", __FILE_NAME__};
  return DecimalTextWriter::make(n);
}

DecimalText intToStr(std::int64_t n, const FrameGuard& caller) noexcept {
  const FrameGuard frame{"intToStr", __FILE_NAME__, caller};
  return DecimalTextWriter::make(n);
}

}  // namespace strcalc
