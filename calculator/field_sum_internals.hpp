// What the field sums share inside the library: the fold of a text's own
// sums, and the result made of a reader's end.
#pragma once

#include <strcalc/decimal.hpp>
#include <strcalc/field_sum.hpp>

#include <cstddef>
#include <string>
#include <vector>

#include "calculator/field_parser.hpp"

namespace strcalc::detail {

// The checked sums of the text itself. Each sum is `sums[slot]` plus a
// 64-bit count of units at its scale, taken while the sum is at most 10^37
// in magnitude: then every partial sum fits whatever the count, and the
// count's own overflow is the only check. flush() adds the counts in.
struct TextFold {
  explicit TextFold(std::size_t slots) : sums(slots), counts(slots), small(slots, 1) {}

  bool value(std::size_t slot, const Decimal& value) noexcept {
    const auto low = static_cast<std::int64_t>(value.unitsLow());
    std::int64_t count = 0;
    if (small[slot] != 0 && value.scale() == sums[slot].scale() &&
        value.unitsHigh() == (low < 0 ? -1 : 0) &&
        !__builtin_add_overflow(counts[slot], low, &count)) {
      counts[slot] = count;
      return true;
    }
    flush(slot);
    return Decimal::add(sums[slot], value, sums[slot]) && (refresh(slot), true);
  }
  // A value of units at a scale (a whole record's, of at most 18 digits).
  bool wholeUnits(std::size_t slot, std::int64_t units, int scale) noexcept {
    std::int64_t count = 0;
    if (small[slot] != 0 && scale == sums[slot].scale() &&
        !__builtin_add_overflow(counts[slot], units, &count)) {
      counts[slot] = count;
      return true;
    }
    Decimal value;
    const bool made =
        Decimal::fromUnits(units < 0 ? -1 : 0, static_cast<std::uint64_t>(units), scale, value);
    static_cast<void>(made);  // 18 digits always fit
    return this->value(slot, value);
  }
  // `n` values of whole records (kNoValue's skipped), in order; false,
  // with the index of the one whose sum leaves the range, when one does.
  bool unitsRun(std::size_t slot, const std::int64_t* units, const std::uint8_t* scales,
                std::size_t n, std::size_t& failed) noexcept {
    if (small[slot] != 0) {
      // The common run, added at once: every value at the sum's scale (or
      // empty) and each under 2^56 in magnitude, so that the run's sum of at
      // most 128 of them fits.
      const auto scale = static_cast<std::uint8_t>(sums[slot].scale());
      constexpr std::int64_t kBound = std::int64_t{1} << 56;
      bool uniform = n <= 128;
      std::uint64_t sum = 0;  // wraps where the run is not of that kind, unused then
      for (std::size_t k = 0; k < n; ++k) {
        const bool empty = scales[k] == kNoValue;
        const std::int64_t value = empty ? 0 : units[k];
        uniform &= (empty || scales[k] == scale) && value >= -kBound && value < kBound;
        sum += static_cast<std::uint64_t>(value);
      }
      std::int64_t count = 0;
      if (uniform &&
          !__builtin_add_overflow(counts[slot], static_cast<std::int64_t>(sum), &count)) {
        counts[slot] = count;
        return true;
      }
    }
    for (std::size_t k = 0; k < n; ++k) {
      if (small[slot] != 0) {
        // Counted at once while the values keep the sum's scale.
        k = countRun(units, scales, k, n, sums[slot].scale(), counts[slot], [](std::int64_t) {});
        if (k == n) {
          break;
        }
      }
      if (scales[k] != kNoValue && !wholeUnits(slot, units[k], scales[k])) {
        failed = k;
        return false;
      }
    }
    return true;
  }
  void recordEnd() noexcept { ++records; }
  void recordEnds(std::size_t n) noexcept { records += n; }
  void beforeError() noexcept {}

  // The counts added into the sums.
  void flush() noexcept {
    for (std::size_t slot = 0; slot < sums.size(); ++slot) {
      flush(slot);
    }
  }
  void flush(std::size_t slot) noexcept {
    if (counts[slot] != 0) {
      const bool added =
          Decimal::add(sums[slot], unitsAt(counts[slot], sums[slot].scale()), sums[slot]);
      static_cast<void>(added);  // within 10^37 + 2^63, which fits
      counts[slot] = 0;
    }
    refresh(slot);
  }

  std::vector<Decimal> sums;
  std::vector<std::int64_t> counts;
  std::vector<unsigned char> small;  // the sum is at most 10^37 in magnitude
  std::uint64_t records = 0;

 private:
  static Decimal unitsAt(std::int64_t units, int scale) noexcept {
    Decimal value;
    const bool made =
        Decimal::fromUnits(units < 0 ? -1 : 0, static_cast<std::uint64_t>(units), scale, value);
    static_cast<void>(made);
    return value;
  }
  void refresh(std::size_t slot) noexcept {
    // At most 10^37 in magnitude, by the upper half of the units.
    const Decimal& sum = sums[slot];
    const auto high = static_cast<std::uint64_t>(sum.unitsHigh());
    const bool negative = sum.isNegative();
    const std::uint64_t magnitudeHigh = negative ? ~high + (sum.unitsLow() == 0 ? 1 : 0) : high;
    small[slot] = magnitudeHigh < 0x0785ee10d5da46d9U ? 1 : 0;
  }
};

FieldSumResult resultOf(const FieldConfig& config, Failure failure, const std::string& message,
                        const FieldPosition& position);
std::vector<std::string> selectedNames(const FieldConfig& config,
                                       const std::vector<std::string>& header, std::size_t slots);
std::size_t slotCount(const FieldConfig& config);

// Ends the text: the result of the reader and its fold.
FieldSumResult finishText(const FieldConfig& config, TextFold& fold, FieldReader<TextFold>& reader);

}  // namespace strcalc::detail
