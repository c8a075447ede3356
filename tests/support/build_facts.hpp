// What the test programs know of the build they run in: facts that change
// what a process test may expect of the program it starts.
#pragma once

namespace strcalc::testing {

// Built with AddressSanitizer and UndefinedBehaviorSanitizer, whose runtimes
// take part in memory and signals.
#ifdef STRCALC_SANITIZED
inline constexpr bool kSanitized = true;
#else
inline constexpr bool kSanitized = false;
#endif

// Built with ThreadSanitizer, whose runtime maps far more than a small
// address-space limit allows. (Known by the build's own definition: a test
// program that only starts others is not itself instrumented.)
#ifdef STRCALC_SANITIZED_THREAD
inline constexpr bool kThreadSanitized = true;
#else
inline constexpr bool kThreadSanitized = false;
#endif

#ifdef _WIN32
inline constexpr bool kWindows = true;
#else
inline constexpr bool kWindows = false;
#endif

// Every call on s390x has a save area of 160 bytes, so a stop needs more of
// the stack there.
#ifdef __s390x__
inline constexpr bool kS390x = true;
#else
inline constexpr bool kS390x = false;
#endif

}  // namespace strcalc::testing
