// Trace lines name source lines that move whenever the code is edited. This
// rewrites each trace line "file(N)<padding>proc" as "file(*) proc" (and
// "file<padding>proc" as "file proc") after checking that its padding puts the
// procedure name in column 26, or one space after a long file part. A line
// with wrong padding is left as it is, so the comparison that follows fails
// and shows it.
#pragma once

#include <string>
#include <string_view>

namespace strcalc::testing {

std::string normalizeTraceLines(std::string_view text);

}  // namespace strcalc::testing
