// The yardstick for Add: a plain single-pass loop over the same text. Find the
// separator, convert the piece with std::from_chars, add with a check.
#pragma once

#include <cstdint>
#include <string_view>

namespace strcalc::bench {

// Defined in a file of its own, compiled apart from everything else (no
// link-time optimisation, aligned function and loops), so that where its loops
// land, and with that its speed, does not move with the library's code.
std::int64_t baselineSum(std::string_view text);

}  // namespace strcalc::bench
