// Runtime set-up: runs once, before anything else in the program.
#pragma once

#include <strcalc/linkage.hpp>

namespace strcalc {

// Puts the standard streams in binary mode, installs the fatal stops (for
// SIGINT, SIGSEGV, SIGABRT, SIGFPE and SIGILL, or what the platform delivers
// in their place) and the out-of-memory stop. Call it once, on the thread that
// runs the program, before other threads start. Not signal-safe.
STRCALC_API void initRuntime();

}  // namespace strcalc
