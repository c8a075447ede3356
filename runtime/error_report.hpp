// The texts of a raised error's report. Internal to the runtime.
#pragma once

#include <strcalc/error.hpp>

#include <string>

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

}  // namespace strcalc
