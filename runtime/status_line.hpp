// The status line: a transient line that the program keeps on standard error
// while it works (the progress line on a terminal), drawn over itself with a
// carriage return. Every report of the process erases it before its first
// byte, so that a report which a stop writes meanwhile (Ctrl-C during a long
// run) starts on a clean line and no status text is left in front of it; and
// once a report has begun no line is drawn, not even one whose draw had begun
// before (see status_line.cpp).
#pragma once

#include <cstdint>
#include <string_view>

namespace strcalc {

// Draws `line` (no line feed) as the status line, blanking what is left of a
// longer one before it. Draws nothing once a report has begun, the process is
// ending, or the line was erased from a handler. One thread draws and erases.
// Not signal-safe.
void drawStatusLine(std::string_view line);

// Erases the status line, if one is shown and no report has begun. Not
// signal-safe.
void eraseStatusLine() noexcept;

// For a handler of a signal that ends the process (SIGTERM, SIGHUP): erases
// the status line, if one is shown and no report has begun, and keeps any
// from being drawn after it. Waits a little for a draw under way on another
// thread to end, and leaves the line as it is if that draw does not end (a
// terminal that takes no output). May run in any handler, on any thread, the
// drawing one included: it allocates nothing and writes from a constant text.
void eraseStatusLineFromHandler() noexcept;

// Forgets the status line without writing anything: for a process that the
// shell has put in the background, where what is on the terminal is no
// longer its own. Signal-safe.
void forgetStatusLine() noexcept;

// Erases the status line for the report that the calling thread has just
// claimed, once any draw under way on another thread is over. May run in any
// handler.
void eraseStatusLineForReport() noexcept;

// Gives up the draw or erasure that the calling thread has under way, if any:
// for a stop that lands on that thread and will wait for another thread's
// report, which would otherwise wait for this draw. May run in any handler.
void abandonStatusLineDrawHere() noexcept;

// The same for the draw of the thread whose token is `token`, which the
// caller has stopped where it was. May run in any handler.
void abandonStatusLineDrawOf(std::uint64_t token) noexcept;

}  // namespace strcalc
