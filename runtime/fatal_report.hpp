// What every fatal stop shares, whatever the platform delivers it by: the
// messages, the claim on the one report of the process, and the report itself.
// Internal to the runtime.
#pragma once

#include <string_view>

namespace strcalc {

// The stops' messages, each ending in a line feed.
inline constexpr std::string_view kInterruptMessage = "SIGINT: Interrupted by Ctrl-C.\n";
inline constexpr std::string_view kSegmentationMessage =
    "SIGSEGV: Illegal storage access. (Attempt to read from nil?)\n";
inline constexpr std::string_view kAbortMessage = "SIGABRT: Abnormal termination.\n";
inline constexpr std::string_view kArithmeticMessage = "SIGFPE: Arithmetic error.\n";
inline constexpr std::string_view kIllegalMessage = "SIGILL: Illegal operation.\n";

// Claims the report for the calling thread and returns; only the claimer goes
// on to read the chain and write. A stop that comes second never returns: on
// the claiming thread itself (a fault inside a stop) it ends the process at
// once; on any other thread it waits for the first stop to end the process.
// May run in any handler: one lock-free compare-and-swap.
void claimFatalStop() noexcept;

// True when the calling thread holds the claim. May run in any handler.
bool fatalStopClaimedHere() noexcept;

// Writes the live traceback and `message` to standard error and ends the
// process with status 1. Only the claimer calls it. May run in any handler:
// it formats into a static buffer, so it needs little of the stack it runs
// on. A failed write changes nothing: the process is ending.
[[noreturn]] void writeTracebackAndExit(std::string_view message) noexcept;

}  // namespace strcalc
