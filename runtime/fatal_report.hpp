// What every fatal stop shares, whatever the platform delivers it by: the
// messages, the claim on the one report of the process, and the report itself.
// Internal to the runtime.
#pragma once

#include <string_view>

namespace strcalc {

struct CallFrame;

// The stops' messages, each ending in a line feed.
inline constexpr std::string_view kInterruptMessage = "SIGINT: Interrupted by Ctrl-C.\n";
inline constexpr std::string_view kSegmentationMessage =
    "SIGSEGV: Illegal storage access. (Attempt to read from nil?)\n";
inline constexpr std::string_view kAbortMessage = "SIGABRT: Abnormal termination.\n";
inline constexpr std::string_view kArithmeticMessage = "SIGFPE: Arithmetic error.\n";
inline constexpr std::string_view kIllegalMessage = "SIGILL: Illegal operation.\n";

// Claims the one report of the process (a fatal stop's or a raised error's)
// for the calling thread. Returns true when this call made the claim, false
// when this thread held it already (a stop or a raise inside a report under
// way). A thread that finds another thread holding it never returns: it waits
// for that thread to end the process. May run in any handler: one lock-free
// compare-and-swap.
bool claimProcessReport() noexcept;

// The claim for a fatal stop: returns once this thread has made it; a stop
// inside this thread's own report ends the process at once. May run in any
// handler.
void claimFatalStop() noexcept;

// True when the calling thread holds the claim. May run in any handler.
bool fatalStopClaimedHere() noexcept;

// Writes the live traceback of the chain whose innermost frame is `innermost`
// (none: nullptr), then `message`, to standard error and ends the process
// with status 1. Only the claimer calls it. May run in any handler: it
// formats into a static buffer, so it needs little of the stack it runs on. A
// failed write changes nothing: the process is ending.
[[noreturn]] void writeTracebackAndExit(const CallFrame* innermost,
                                        std::string_view message) noexcept;

}  // namespace strcalc
