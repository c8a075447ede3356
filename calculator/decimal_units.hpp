// The exact decimals' units as sign and magnitude, the form their arithmetic
// takes inside the library.
#pragma once

#include <strcalc/decimal.hpp>

#include "calculator/units128.hpp"

namespace strcalc::detail {

struct SignedUnits {
  U128 magnitude;         // at most 10^38 - 1
  bool negative = false;  // never for a zero magnitude
};

[[nodiscard]] SignedUnits unitsOf(const Decimal& value) noexcept;
// The decimal of `units` (in range) at `scale` (0..38).
[[nodiscard]] Decimal decimalOf(const SignedUnits& units, int scale) noexcept;

// a + b at the larger scale; false, with the outputs unchanged, when the
// exact result leaves the range.
[[nodiscard]] bool addUnits(const SignedUnits& a, int aScale, const SignedUnits& b, int bScale,
                            SignedUnits& sum, int& sumScale) noexcept;

}  // namespace strcalc::detail
