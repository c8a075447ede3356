// What a sum that ran without the GIL hands back to the thread that turns it
// into a Python value or exception.
#pragma once

#include <strcalc/result.hpp>
#include <strcalc/stream_sum.hpp>

namespace strcalc::python {

struct SumOutcome {
  AddResult result{0};
  TextPosition position;  // where the failing piece starts, for a ValueError or OverflowError
  int systemError = 0;    // errno of a failed open, status or read; then `result` means nothing
  bool changed = false;   // with systemError: the file changed as it was read
};

}  // namespace strcalc::python
