// The status line: a transient line that the program keeps on standard error
// while it works (the progress line on a terminal), drawn over itself with a
// carriage return. Every report of the process erases it before its first
// byte, so that a report which a stop writes meanwhile (Ctrl-C during a long
// run) starts on a clean line and no status text is left in front of it.
#pragma once

#include <string_view>

namespace strcalc {

// Draws `line` (no line feed) as the status line, blanking what is left of a
// longer one before it. Draws nothing once a report is under way. One thread
// draws and erases. Not signal-safe.
void drawStatusLine(std::string_view line);

// Erases the status line, if one is shown. Not signal-safe.
void eraseStatusLine() noexcept;

// Forgets the status line without writing anything: for a process that the
// shell has put in the background, where what is on the terminal is no
// longer its own. Signal-safe.
void forgetStatusLine() noexcept;

// Erases the status line for the report that the calling thread has just
// claimed. May run in any handler: it writes from a constant text.
void eraseStatusLineForReport() noexcept;

}  // namespace strcalc
