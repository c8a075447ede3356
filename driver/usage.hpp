// What the program says about itself: --help, --version and usage errors.
#pragma once

#include <string_view>

namespace strcalc::driver {

// The exit status of a usage error.
inline constexpr int kUsageErrorStatus = 2;

// The usage text on standard output. A text that cannot be written ends the
// run as an IOError, as a result line does.
void printHelp();

// The name, version and licence on standard output, as printHelp writes.
void printVersion();

// "strcalc: PROBLEM" and the pointer to --help on standard error; returns
// the status the program ends with.
int reportUsageError(std::string_view problem);

}  // namespace strcalc::driver
