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

// The checked sums of the text itself.
struct TextFold {
  explicit TextFold(std::size_t slots) : sums(slots) {}
  bool value(std::size_t slot, const Decimal& value) noexcept {
    return Decimal::add(sums[slot], value, sums[slot]);
  }
  void recordEnd() noexcept { ++records; }
  void beforeError() noexcept {}

  std::vector<Decimal> sums;
  std::uint64_t records = 0;
};

FieldSumResult resultOf(const FieldConfig& config, Failure failure, const std::string& message,
                        const FieldPosition& position);
std::vector<std::string> selectedNames(const FieldConfig& config,
                                       const std::vector<std::string>& header, std::size_t slots);
std::size_t slotCount(const FieldConfig& config);

// Ends the text: the result of the reader and its fold.
FieldSumResult finishText(const FieldConfig& config, TextFold& fold, FieldReader<TextFold>& reader);

}  // namespace strcalc::detail
