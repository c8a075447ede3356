// The texts of a raised error's report, and the end of a process by a message of
// its own. Internal to the runtime and the program.
#pragma once

#include <strcalc/error.hpp>

#include <string>
#include <string_view>

namespace strcalc {

// The trace text: one line per entry, the file name and "(line)" when the line
// is positive, padded so that the procedure name starts in column 26 (at least
// one space), then the procedure name and a line feed.
std::string traceText(const Error& error);

// The trace text, then "Error: unhandled exception: <msg> [<name>]" and a line
// feed; with kEscaped, the message and the kind escaped (escaped_text.hpp),
// as the process writes them.
std::string unhandledErrorReport(const Error& error, ReportBytes bytes);

// "<msg> [<name>]", the last line of the report without its lead and line feed.
std::string errorSummary(const Error& error);

// Ends the process with status 1 after writing `text` to standard error in
// place of a report: for a program's own message of an error it has handled
// (its user's bad input, say), which is no raise. As a raise's report: it
// claims the one report of the process (a raise or a stop on another thread
// meanwhile waits for this one to end the process), erases the status line,
// flushes the program's own buffered output first, and a text that cannot be
// written is an IOError whose report takes its place.
[[noreturn]] void endWithMessage(std::string_view text) noexcept;

}  // namespace strcalc
