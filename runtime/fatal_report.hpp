// What every fatal stop shares, whatever the platform delivers it by: the
// messages, the claim on the one report of the process, and the report itself.
// Internal to the runtime.
#pragma once

#include <cstddef>
#include <string_view>

namespace strcalc {

struct CallFrame;
struct TraceEntry;

// The stops' messages, each ending in a line feed.
inline constexpr std::string_view kInterruptMessage = "SIGINT: Interrupted by Ctrl-C.\n";
inline constexpr std::string_view kSegmentationMessage =
    "SIGSEGV: Illegal storage access. (Attempt to read from nil?)\n";
inline constexpr std::string_view kAbortMessage = "SIGABRT: Abnormal termination.\n";
inline constexpr std::string_view kArithmeticMessage = "SIGFPE: Arithmetic error.\n";
inline constexpr std::string_view kIllegalMessage = "SIGILL: Illegal operation.\n";

// Claims the one report of the process (a fatal stop's or a raised error's)
// for the calling thread, and erases the status line (status_line.hpp). Returns true when this call
// made the claim, false when this thread held it already (a stop or a raise inside a report under
// way). A thread that finds another thread of this process holding it, for a
// report or for the normal end, never returns: it waits for that thread to
// end the process. A claim inherited through fork (its holder is a thread of
// the parent, which the child does not have) is taken over, and so is this
// thread's own normal end's. May run in any handler: lock-free
// compare-and-swaps. See fatal_stops.cpp for what the claim guarantees.
bool claimProcessReport() noexcept;

// The claim for a fatal stop: returns once this thread has made it; a stop
// inside this thread's own report ends the process at once. May run in any
// handler.
void claimFatalStop() noexcept;

// True when the calling thread holds the claim for a report. May run in any
// handler.
bool fatalStopClaimedHere() noexcept;

// True when some thread of this process holds the claim, for a report or for
// the normal end: the process is ending. Sequentially consistent with the
// claim. May run in any handler.
bool processEndClaimed() noexcept;

// Writes the live traceback of the chain whose innermost frame is `innermost`
// (none: nullptr), then `message`, to standard error and ends the process
// with status 1. Only the claimer calls it. May run in any handler: it
// formats into a static buffer, so it needs little of the stack it runs on. A
// failed write changes nothing: the process is ending.
[[noreturn]] void writeTracebackAndExit(const CallFrame* innermost,
                                        std::string_view message) noexcept;

// The report of a raised error whose own text could not be built (an
// allocation failed): the lines of `trace` in the report's form, or the live
// traceback of `innermost` when the trace is empty, then "Error: unhandled
// exception: <msg> [<kind>]" (both escaped, escaped_text.hpp), formatted in the stops' static
// buffer and written to standard error; then the process ends with status 1. Only the claimer calls
// it. Allocates nothing.
[[noreturn]] void writeUnbuiltReportAndExit(const TraceEntry* trace, std::size_t entries,
                                            const CallFrame* innermost, std::string_view msg,
                                            std::string_view kind) noexcept;

}  // namespace strcalc
