#include "runtime/decimal_text.hpp"

#include <cstring>

#include "runtime/call_frames.hpp"

namespace strcalc {
namespace {

// "00" "01" ... "99": two digits per division halves the divisions.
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

}  // namespace

char* formatDecimalBackward(std::int64_t n, char* end) noexcept {
  // The magnitude in unsigned arithmetic is exact for the minimum value too.
  std::uint64_t magnitude =
      n < 0 ? ~static_cast<std::uint64_t>(n) + 1 : static_cast<std::uint64_t>(n);
  char* out = end;
  while (magnitude >= 100) {
    const auto pair = static_cast<unsigned>(magnitude % 100) * 2;
    magnitude /= 100;
    out -= 2;
    std::memcpy(out, kDigitPairs + pair, 2);
  }
  if (magnitude >= 10) {
    out -= 2;
    std::memcpy(out, kDigitPairs + magnitude * 2, 2);
  } else {
    *--out = static_cast<char>('0' + magnitude);
  }
  if (n < 0) {
    *--out = '-';
  }
  return out;
}

DecimalText::DecimalText(std::int64_t n) noexcept
    : begin_(static_cast<int>(formatDecimalBackward(n, buffer_ + kMaxDecimalLength) - buffer_)) {}

DecimalText intToStr(std::int64_t n) noexcept {
  const FrameGuard frame{"intToStr", __FILE_NAME__};
  return DecimalText{n};
}

}  // namespace strcalc
