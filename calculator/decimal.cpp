/*
 * Holds a decimal as a signed 128-bit count of units, in two's complement across two 64-bit words,
 * with a scale that counts the digits after the point. Arithmetic splits the count into a sign and
 * an unsigned magnitude, works on magnitudes, then joins them again through the range check that
 * guards construction from raw units. Results are exact: what does not fit is refused with false,
 * never rounded, and the output argument is then left as it was.
 */
#include <strcalc/decimal.hpp>

#include <algorithm>

#include "calculator/decimal_units.hpp"
#include "calculator/units128.hpp"

namespace strcalc {

using detail::kMaxUnits;
using detail::U128;

namespace detail {

SignedUnits unitsOf(const Decimal& value) noexcept {
  SignedUnits units;
  U128 bits{static_cast<std::uint64_t>(value.unitsHigh()), value.unitsLow()};
  if (value.isNegative()) {
    // The two's complement's magnitude: never the minimum, as |units| < 2^127.
    bits = subU128(U128{}, bits);
    units.negative = true;
  }
  units.magnitude = bits;
  return units;
}

// The magnitude must be within kMaxUnits and the scale within 0 to kMaxScale; otherwise fromUnits
// refuses and the default value is returned with no sign of it.
Decimal decimalOf(const SignedUnits& units, int scale) noexcept {
  U128 bits = units.magnitude;
  if (units.negative && bits != U128{}) {
    bits = subU128(U128{}, bits);
  }
  Decimal out;
  const bool made = Decimal::fromUnits(static_cast<std::int64_t>(bits.high), bits.low, scale, out);
  static_cast<void>(made);  // the callers keep the range
  return out;
}

// The sum takes the larger scale: 1.5 + 0.25 is 15 at scale 1 and 25 at scale 2, so 150 + 25 = 175
// at scale 2.
bool addUnits(const SignedUnits& a, int aScale, const SignedUnits& b, int bScale, SignedUnits& sum,
              int& sumScale) noexcept {
  const int scale = std::max(aScale, bScale);
  SignedUnits x = a;
  SignedUnits y = b;
  // One of the two is brought to the other's scale. Each is at most
  // 10^38 - 1; a scaled one beyond 2 * 10^38 leaves a sum beyond the range
  // whatever the other, and anything below fits the 128-bit magnitude.
  static constexpr U128 kTwiceMax = {0x96769950b50d88f4U, 0x1314447fffffffffU};
  // With equal scales this names y, but then `by` is 0 and nothing is scaled.
  SignedUnits& scaled = aScale < scale ? x : y;
  const int by = scale - (aScale < scale ? aScale : bScale);
  if (by > 0 && scaled.magnitude != U128{}) {
    if (!detail::mulPow10(scaled.magnitude, by, scaled.magnitude) || kTwiceMax < scaled.magnitude) {
      return false;
    }
  }
  SignedUnits result;
  if (x.negative == y.negative) {
    if (!addU128(x.magnitude, y.magnitude, result.magnitude)) {
      return false;
    }
    result.negative = x.negative;
  } else if (y.magnitude <= x.magnitude) {
    result.magnitude = subU128(x.magnitude, y.magnitude);
    result.negative = x.negative;
  } else {
    result.magnitude = subU128(y.magnitude, x.magnitude);
    result.negative = y.negative;
  }
  // Checked only after the signs are settled: a scaled 1.5 * 10^38 is out of range by itself, yet
  // less 0.9 * 10^38 it leaves a sum that fits.
  if (kMaxUnits < result.magnitude) {
    return false;
  }
  // Equal magnitudes of opposite signs take x's sign, so -5 + 5 arrives here as a negative zero.
  result.negative = result.negative && result.magnitude != U128{};
  sum = result;
  sumScale = scale;
  return true;
}

}  // namespace detail

Decimal Decimal::fromInt(std::int64_t value) noexcept {
  Decimal out;
  out.high_ = value < 0 ? -1 : 0;
  out.low_ = static_cast<std::uint64_t>(value);
  return out;
}

bool Decimal::fromUnits(std::int64_t high, std::uint64_t low, int scale, Decimal& out) noexcept {
  if (scale < 0 || scale > kMaxScale) {
    return false;
  }
  U128 magnitude{static_cast<std::uint64_t>(high), low};
  if (high < 0) {
    // The minimum, -2^127, negates to 2^127 as an unsigned magnitude, which the limit below
    // refuses.
    magnitude = subU128(U128{}, magnitude);
  }
  if (kMaxUnits < magnitude) {
    return false;
  }
  out.high_ = high;
  out.low_ = low;
  out.scale_ = scale;
  return true;
}

// Trailing zeros are kept in the scale: "-0.050" gives -50 units at scale 3. "5." and ".5" both
// pass, and a second point fails as a byte that is no digit.
bool Decimal::parse(std::string_view text, Decimal& out, char point) noexcept {
  std::size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  U128 magnitude;
  int digits = 0;  // significant digits
  int scale = 0;   // digits after the point
  bool anyDigit = false;
  bool afterPoint = false;
  for (; i < text.size(); ++i) {
    const char byte = text[i];
    if (byte == point && !afterPoint) {
      afterPoint = true;
      continue;
    }
    if (byte < '0' || byte > '9') {
      return false;
    }
    anyDigit = true;
    scale += afterPoint ? 1 : 0;
    // Leading zeros use up none of kMaxDigits, but those after the point have already counted
    // towards the scale.
    if (digits == 0 && byte == '0') {
      continue;
    }
    if (++digits > kMaxDigits || !detail::mulU128(magnitude, 10, magnitude) ||
        !addU128(magnitude, U128{0, static_cast<std::uint64_t>(byte - '0')}, magnitude)) {
      return false;
    }
  }
  // An empty text, a lone sign and a lone point end here.
  if (!anyDigit || scale > kMaxScale) {
    return false;
  }
  out = detail::decimalOf({magnitude, negative && magnitude != U128{}}, scale);
  return true;
}

std::string Decimal::toString(char point) const {
  const detail::SignedUnits units = detail::unitsOf(*this);
  // At most 38 digits and a leading zero before the point.
  char digits[48];
  int count = 0;
  U128 rest = units.magnitude;
  // Digits come out lowest first, and zeros pad them until one stands before the point: 5 units at
  // scale 2 give '5', '0', '0', read back as "0.05".
  while (rest != U128{} || count <= scale_) {
    digits[count++] = static_cast<char>('0' + detail::divWord(rest, 10));
  }
  std::string text;
  text.reserve(static_cast<std::size_t>(count) + 2);
  if (units.negative) {
    text += '-';
  }
  for (int k = count - 1; k >= 0; --k) {
    text += digits[k];
    if (k == scale_ && k > 0) {
      text += point;
    }
  }
  return text;
}

// A smaller scale is refused even when only zeros would be dropped.
bool Decimal::withScale(int scale, Decimal& out) const noexcept {
  if (scale < scale_ || scale > kMaxScale) {
    return false;
  }
  detail::SignedUnits units = detail::unitsOf(*this);
  if (!detail::mulPow10(units.magnitude, scale - scale_, units.magnitude) ||
      kMaxUnits < units.magnitude) {
    return false;
  }
  out = detail::decimalOf(units, scale);
  return true;
}

bool Decimal::add(const Decimal& a, const Decimal& b, Decimal& sum) noexcept {
  detail::SignedUnits units;
  int scale = 0;
  if (!detail::addUnits(detail::unitsOf(a), a.scale_, detail::unitsOf(b), b.scale_, units, scale)) {
    return false;
  }
  sum = detail::decimalOf(units, scale);
  return true;
}

// Compares values, not representations: 1.5 and 1.50 are equal.
int Decimal::compare(const Decimal& a, const Decimal& b) noexcept {
  const detail::SignedUnits x = detail::unitsOf(a);
  const detail::SignedUnits y = detail::unitsOf(b);
  const bool xZero = x.magnitude == U128{};
  const bool yZero = y.magnitude == U128{};
  if (xZero || yZero || x.negative != y.negative) {
    const int xSign = xZero ? 0 : x.negative ? -1 : 1;
    const int ySign = yZero ? 0 : y.negative ? -1 : 1;
    return xSign < ySign ? -1 : xSign > ySign ? 1 : 0;
  }
  // Same sign: the magnitudes at the larger scale. A scaled one that no
  // longer fits 128 bits is the larger.
  U128 xm = x.magnitude;
  U128 ym = y.magnitude;
  int order = 0;
  if (a.scale_ < b.scale_ && !detail::mulPow10(xm, b.scale_ - a.scale_, xm)) {
    order = 1;
  } else if (b.scale_ < a.scale_ && !detail::mulPow10(ym, a.scale_ - b.scale_, ym)) {
    order = -1;
  } else {
    order = xm < ym ? -1 : ym < xm ? 1 : 0;
  }
  // Among negatives the larger magnitude is the smaller value: -2 against -1.5 compares 20 with
  // 15, order 1, and returns -1.
  return x.negative ? -order : order;
}

}  // namespace strcalc
