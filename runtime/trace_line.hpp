// Formatting of one trace line, shared by the unhandled-error report and the
// live traceback of the fatal stops. Signal-safe when the sink is, and calls
// nothing of its own (see PlainDecimal).
#pragma once

#include <cstdint>
#include <string_view>

#include "runtime/plain_decimal.hpp"

namespace strcalc {

// The procedure name starts in this column when the file part is short enough.
inline constexpr std::size_t kProcnameColumn = 26;

// Appends "file(line)", the padding, the procedure name and a line feed to any
// sink with `append(std::string_view)`. A line of 0 or below prints no
// parentheses. Allocates nothing of its own.
template <class Sink>
void appendTraceLine(Sink& out, std::string_view filename, std::int64_t line,
                     std::string_view procname) {
  std::size_t width = filename.size();
  out.append(filename);
  if (line > 0) {
    const PlainDecimal number{line};
    out.append("(");
    out.append(number.view());
    out.append(")");
    width += number.view().size() + 2;
  }
  constexpr std::string_view kSpaces = "                         ";  // kProcnameColumn - 1
  static_assert(kSpaces.size() == kProcnameColumn - 1);
  out.append(width < kSpaces.size() ? kSpaces.substr(width) : kSpaces.substr(0, 1));
  out.append(procname);
  out.append("\n");
}

}  // namespace strcalc
