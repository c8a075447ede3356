// The ways the process stops without an error record: a fatal signal, a call
// chain that reaches the depth limit, and exhausted memory. Each ends the
// process with status 1 and never returns.
#pragma once

namespace strcalc {

// Installs the stops for SIGINT, SIGSEGV, SIGABRT, SIGFPE and SIGILL, in that
// order, or for what the platform delivers in their place, so that a real
// overflow of the machine stack still gets its report. Not signal-safe;
// called once at start-up, on the thread that runs the program.
void installFatalSignalHandlers() noexcept;

// Writes "out of memory" and a line feed to standard output and exits with
// status 1. Installed as the new-handler, so it runs wherever `new` fails; it
// allocates nothing and pushes no frame, so it reports at any depth.
[[noreturn]] void outOfMemoryStop() noexcept;

// stackOverflowStop() is declared with the call frames, whose push runs it.

}  // namespace strcalc
