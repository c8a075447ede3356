// An exact decimal value: signed integer units and a scale, the number of
// digits after the point, so that the value is units / 10^scale. It holds
// every value of at most 38 significant digits (|units| <= 10^38 - 1) at
// every scale from 0 to 38. Nothing in it rounds: an operation whose result
// would leave that range says so and leaves its output unchanged.
//
//   strcalc::Decimal total;
//   strcalc::Decimal price;
//   if (strcalc::Decimal::parse("12.50", price) && strcalc::Decimal::add(total, price, total)) {
//     std::puts(total.toString().c_str());  // "12.50"
//   }
//
// The units are stored as two 64-bit halves (two's complement), so the type
// is the same on every processor and compiler, 32-bit ones included.
#pragma once

#include <strcalc/linkage.hpp>

#include <cstdint>
#include <string>
#include <string_view>

namespace strcalc {

class STRCALC_API Decimal {
 public:
  // The most digits after the point, and the most significant digits.
  static constexpr int kMaxScale = 38;
  static constexpr int kMaxDigits = 38;

  // Zero, at scale 0.
  constexpr Decimal() noexcept = default;

  // The integer `value`, at scale 0.
  static Decimal fromInt(std::int64_t value) noexcept;

  // The value (high * 2^64 + low) / 10^scale into `out`; false, with `out`
  // unchanged, when the units are beyond +-(10^38 - 1) or the scale beyond
  // 0..38.
  static bool fromUnits(std::int64_t high, std::uint64_t low, int scale, Decimal& out) noexcept;

  // Reads `text` of the form [+-]?(digits(point digits?)?|point digits) into
  // `out`, its scale being the number of digits after the point (so "1.10"
  // has scale 2, "3." scale 0). False, with `out` unchanged, for any other
  // text or a value out of range.
  static bool parse(std::string_view text, Decimal& out, char point = '.') noexcept;

  // The units' halves and the scale.
  [[nodiscard]] std::int64_t unitsHigh() const noexcept { return high_; }
  [[nodiscard]] std::uint64_t unitsLow() const noexcept { return low_; }
  [[nodiscard]] int scale() const noexcept { return scale_; }
  [[nodiscard]] bool isZero() const noexcept { return high_ == 0 && low_ == 0; }
  [[nodiscard]] bool isNegative() const noexcept { return high_ < 0; }

  // The text: "-" before a negative value, the integer digits without
  // leading zeros ("0" when there are none), then, at a scale above 0,
  // `point` and exactly scale() digits: 1.10 at scale 2 is "1.10", 5 at
  // scale 0 is "5". Zero is never negative ("0.00", not "-0.00").
  [[nodiscard]] std::string toString(char point = '.') const;

  // The same value at the larger scale `scale` into `out`; false, with `out`
  // unchanged, when `scale` is below scale() or above 38, or the units would
  // leave the range.
  [[nodiscard]] bool withScale(int scale, Decimal& out) const noexcept;

  // a + b at the larger of their scales into `sum` (which may be a or b);
  // false, with `sum` unchanged, when the exact result is out of range.
  static bool add(const Decimal& a, const Decimal& b, Decimal& sum) noexcept;

  // -1, 0 or 1 as a's value is below, equal to or above b's, whatever their
  // scales (1.1 and 1.10 are equal).
  [[nodiscard]] static int compare(const Decimal& a, const Decimal& b) noexcept;

  // The same units and scale: 1.1 and 1.10 are equal, but not identical.
  [[nodiscard]] static bool identical(const Decimal& a, const Decimal& b) noexcept {
    return a.high_ == b.high_ && a.low_ == b.low_ && a.scale_ == b.scale_;
  }

  friend bool operator==(const Decimal& a, const Decimal& b) noexcept { return compare(a, b) == 0; }
  friend bool operator!=(const Decimal& a, const Decimal& b) noexcept { return compare(a, b) != 0; }
  friend bool operator<(const Decimal& a, const Decimal& b) noexcept { return compare(a, b) < 0; }
  friend bool operator<=(const Decimal& a, const Decimal& b) noexcept { return compare(a, b) <= 0; }
  friend bool operator>(const Decimal& a, const Decimal& b) noexcept { return compare(a, b) > 0; }
  friend bool operator>=(const Decimal& a, const Decimal& b) noexcept { return compare(a, b) >= 0; }

 private:
  std::int64_t high_ = 0;
  std::uint64_t low_ = 0;
  int scale_ = 0;
};

}  // namespace strcalc
