// Error records and raising. Nothing in the program handles an error: the
// first raise captures the frame chain into the error, writes the
// unhandled-error report to standard error and ends the process with status 1.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace strcalc {

// One frame of the chain, copied at the raise point.
struct TraceEntry {
  std::string_view procname;  // static texts, as in the frame
  std::int64_t line;
  std::string_view filename;
};

struct Error {
  std::string name;  // kind: "ValueError", "OverflowError" or "IOError"
  std::string msg;
  std::vector<TraceEntry> trace;  // outermost call first; empty until raised
};

// Sets the kind when the error has none, captures the chain when the trace is
// empty, then runs the unhandled-error action. Never returns.
[[noreturn]] void raise(Error error, std::string_view kind);

// Raises a new error of `kind` with `message`. Registers the frame "sysFatal".
[[noreturn]] void sysFatal(std::string_view kind, std::string_view message);

// The trace text: one line per entry, the file name and "(line)" when the line
// is positive, padded so that the procedure name starts in column 26 (at least
// one space), then the procedure name and a line feed.
std::string traceText(const Error& error);

// The trace text, then "Error: unhandled exception: <msg> [<name>]" and a line
// feed.
std::string unhandledErrorReport(const Error& error);

// What a raise does once the error is complete. The program keeps the default,
// which writes the report and exits with status 1; an in-process test may
// install an action that throws instead. The action must not return.
using UnhandledErrorAction = void (*)(const Error& error);
UnhandledErrorAction setUnhandledErrorAction(UnhandledErrorAction action) noexcept;

}  // namespace strcalc
