// Runtime set-up: runs once, before anything else in the program.
#pragma once

#include <strcalc/linkage.hpp>

namespace strcalc {

// The process-wide parts that initRuntime installs. Each is on by default, as
// the strcalc program has them; a program that embeds the library and keeps
// its own handling of these turns the parts off.
struct RuntimeOptions {
  // The fatal stops for SIGINT, SIGSEGV, SIGABRT, SIGFPE and SIGILL (on
  // Windows: Ctrl-C and the structured exceptions that stand for them), each
  // of which writes the live traceback of its thread and ends the process with
  // status 1. They replace the handlers that were installed for these
  // signals, except that a SIGINT ignored when initRuntime runs stays ignored
  // (as a shell leaves it for a job in the background), and make the thread that calls initRuntime
  // ready for them (on POSIX an alternate signal stack of 64 KiB, which every thread gets anyway on
  // its first push). Off: the signals keep whatever the program has for them (by default the
  // system's: no traceback, the process ends by the signal).
  bool fatalSignals = true;
  // The out-of-memory stop as the new-handler (std::set_new_handler): a failed
  // allocation anywhere in the process, not only in the library, writes "out
  // of memory" to standard output and ends the process with status 1. Off:
  // the program's new-handler stays, and an allocation that fails in Add
  // throws std::bad_alloc out of Add and tryAdd (the frames pop as it passes).
  bool outOfMemoryStop = true;
  // Standard input, output and error in binary mode, so a line feed leaves as
  // the single byte 10 (Windows; elsewhere the streams are binary already).
  // Off: the streams keep their mode, and a report's line feeds are written
  // as the C runtime's text mode writes them.
  bool binaryStreams = true;
};

// Installs what `options` asks for. Once, on the thread that runs the
// program, before other threads start; not signal-safe. Everything else of
// the library works without it: Add, tryAdd and the error reports; the call
// depth stop (kMaxCallDepth frames on one thread) ends the process whatever
// is installed. initRuntime() installs every part, as the program does.
//
// Whatever it asks, and without initRuntime too, a report that has begun
// (an unhandled error's or a stop's) ends the process whole with status 1:
// the library registers an exit handler (std::atexit, and std::at_quick_exit
// where the C runtime has it) as it is loaded (with the program: before the
// program's static objects are made), so that it runs after their
// destructors, and a normal end (exit, a return from main, quick_exit) waits
// there for a report under way on another thread. Once the normal end has
// passed it, a stop or raise on another thread waits for the process to end
// instead of reporting.
STRCALC_API void initRuntime(const RuntimeOptions& options);
STRCALC_API void initRuntime();

}  // namespace strcalc
