// The program's run with no operand and no option: seven fixed texts, one
// "result:" line each.
#pragma once

namespace strcalc::driver {

// Evaluates the seven texts with Add and prints one line each, "result:" and
// the decimal value. The first error ends the run with its report on
// standard error and status 1.
void runSevenCases();

}  // namespace strcalc::driver
