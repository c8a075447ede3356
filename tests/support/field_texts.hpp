// The field sums' results as short texts, for tables and comparisons.
#pragma once

#include <strcalc/field_sum.hpp>

#include <string>

namespace strcalc::testing {

// The sums joined by '|' (with the options' point), or the error's kind,
// message and, when known, "@line:column record.field".
inline std::string describe(const FieldSumResult& result, char point = '.') {
  if (!result.ok()) {
    std::string text = result.error.name + ": " + result.error.msg;
    if (result.positionKnown) {
      text += " @" + std::to_string(result.position.line) + ":" +
              std::to_string(result.position.column) + " " +
              std::to_string(result.position.record) + "." + std::to_string(result.position.field);
    }
    return text;
  }
  std::string text;
  for (const Decimal& sum : result.sums) {
    text += (text.empty() ? "" : "|") + sum.toString(point);
  }
  return text;
}

// The same, with the offset as well.
inline std::string describeExactly(const FieldSumResult& result) {
  std::string text = describe(result);
  if (!result.ok() && result.positionKnown) {
    text += " +" + std::to_string(result.position.offset);
  }
  if (result.ok()) {
    text += " records " + std::to_string(result.records);
    for (const std::string& name : result.names) {
      text += " [" + name + "]";
    }
  }
  return text;
}

}  // namespace strcalc::testing
