// The thin layer between the portable runtime and the operating system. Each
// function has one implementation per platform, in runtime/posix/ and
// runtime/windows/, chosen by runtime/CMakeLists.txt. Internal to the runtime.
//
// What a fatal stop calls (writeFromStop, endProcess, currentThreadToken,
// awaitOtherStop) is ready before any stop can run: it calls the kernel
// directly or through imports bound when the program was loaded, never
// through an entry that the dynamic linker binds on first use (which would
// need kilobytes of the stack a depth stop may not have).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace strcalc {
struct ThreadChain;
}

namespace strcalc::platform {

// Writes each piece by its length, then one line feed, to standard output
// (`fd` 1) or standard error (2). Returns 0, or the system's code (as for
// errorText) when a write failed. Allocates nothing; ready for the
// out-of-memory stop.
int writeLine(int fd, std::initializer_list<std::string_view> pieces) noexcept;

// Writes all `size` bytes to `fd`, resuming after partial writes. Returns
// false when the descriptor refuses a write. May run in any handler.
bool writeFromStop(int fd, const char* data, std::size_t size) noexcept;

// Switches standard input, output and error to binary mode, so a line feed
// leaves as the single byte 10. Not signal-safe; called once at start-up.
void useBinaryStreams() noexcept;

// Installs the stops for interrupt, segmentation fault, abort, arithmetic
// fault and illegal instruction, in that order. Not signal-safe; called once
// at start-up, on the thread that runs the program.
void installFatalStops() noexcept;

// Sets the calling thread up for the stops, once, on its first push; `chain`
// is its chain. What it sets up lasts until everything on the thread has run,
// its thread_local destructors included. Not signal-safe.
void prepareThreadForStops(ThreadChain& chain) noexcept;

// Keeps the calling thread's set-up for the stops until the process ends:
// for the thread that runs the program, whose exit runs the static
// destructors. Not signal-safe.
void keepThreadPreparedForGood() noexcept;

// Ends the process at once with status 1: no atexit handlers, no static
// destructors, no flushing. May run in any handler.
[[noreturn]] void endProcess() noexcept;

// Identifies the calling thread among the live ones, never 0 and never with
// its top bit set, and tells this process's threads from those of a process
// it was forked from. May run in any handler.
std::uint64_t currentThreadToken() noexcept;

// True when `token` was made by a thread of this process, false when it came
// from the process this one was forked from (whose threads are not here). May
// run in any handler.
bool madeInThisProcess(std::uint64_t token) noexcept;

// From now on a write of the calling thread to a pipe with no reader fails,
// instead of ending the process by SIGPIPE: for a thread that is about to end
// the process with a report and status 1. Not signal-safe.
void failWritesToBrokenPipes() noexcept;

// Takes the lock of a C standard stream when no other thread holds it, and
// returns whether it did; where the platform cannot try a lock, takes it.
// Not signal-safe.
bool tryLockStream(std::FILE* stream) noexcept;
void unlockStream(std::FILE* stream) noexcept;

// Called by a stop that finds another thread's stop under way: waits for that
// one to end the process. May run in any handler.
[[noreturn]] void awaitOtherStop() noexcept;

// Holds back on the calling thread, until the process ends, every signal
// that its own work does not raise (all but a fault's): for a thread that
// writes the report or waits for another thread's, on which no handler of the
// program's (one that exits, say) may run meanwhile. Nothing where no signal
// lands on a running thread. May run in any handler.
void holdSignalsForReport() noexcept;

// Notes the calling thread as the one that ends the process normally: called
// by the normal end just before it claims, so that a report that takes the
// claim over can stop it. Not signal-safe.
void noteNormalEndThread() noexcept;

// Stops the thread noted by noteNormalEndThread where it is, and waits a
// moment for it to have stopped, so that the normal end it was making cannot
// end the process before the report that took the claim over from it. Called
// only by that report's thread, never the noted one. Gives up where the
// thread cannot be stopped. May run in any handler.
void stopNormalEndThread() noexcept;

// Waits a moment (about a millisecond) for another thread to get on. May run
// in any handler.
void pauseBriefly() noexcept;

// Has `hold` run at every normal end of the process whose handlers the C
// runtime runs: exit (a return from main too) and, where the C runtime has
// it, quick_exit. Handlers run in the reverse order of their registration.
// Not signal-safe.
void holdEveryNormalEnd(void (*hold)()) noexcept;

// The number of processors this process may run on (its affinity), at least
// 1. Not signal-safe.
unsigned usableCores() noexcept;

}  // namespace strcalc::platform

namespace strcalc::platform {

// Files read by the program (runtime/<platform>/input_files.cpp). Error codes
// are the system's own (errno values, or Windows error codes); errorText
// gives their text. These are no part of any stop.

// An open file: a descriptor on POSIX, a HANDLE on Windows.
struct InputFile {
  std::intptr_t handle = -1;
  bool regular = false;    // a regular file: its size is known and it reads at any offset
  std::uint64_t size = 0;  // its size in bytes, when regular
  // When regular, the times of the last change to its bytes and to its
  // state as opened, in the system's own units, for unchangedSinceOpened.
  std::int64_t modified = 0;
  std::int64_t changed = 0;
};

// Opens `path` for reading. A directory is refused. On failure returns false
// with the system's code in `error`.
bool openInput(const char* path, InputFile& file, int& error) noexcept;

// Standard input, read from where it stands, in binary; never regular.
InputFile standardInput() noexcept;

// Reads up to `count` bytes from the file's position: the count read, 0 at
// the end, -1 on failure with the code in `error`. Retries interrupted reads,
// and waits for input on a descriptor that does not block.
std::ptrdiff_t readNext(const InputFile& file, char* buffer, std::size_t count,
                        int& error) noexcept;

// Reads up to `count` bytes of a regular file at `offset`, leaving its
// position alone; several threads may read one file at once. The result as
// for readNext.
std::ptrdiff_t readAt(const InputFile& file, std::uint64_t offset, char* buffer, std::size_t count,
                      int& error) noexcept;

// True when a regular file still has the size and the change times it had
// when opened: no write, truncation or replacement of its bytes since (as
// far as the times tell), so what was read of it is what it held. False too
// when that cannot be known.
bool unchangedSinceOpened(const InputFile& file) noexcept;

// Closes a file that openInput opened.
void closeInput(InputFile& file) noexcept;

// The system's text for an error code of the calls above, with no trailing
// line break.
std::string errorText(int error);

// True when descriptor `fd` (0, 1 or 2) is a terminal or a console.
bool isTerminal(int fd) noexcept;

// True when the file is a terminal or a console: someone may be typing it.
bool isTerminal(const InputFile& file) noexcept;

// The arguments after the program name, as the program reads them: on
// Windows from the wide command line, in UTF-8, so that any file name can be
// opened and shown. Compiled into the program only
// (runtime/<platform>/program_arguments.cpp). Not signal-safe.
std::vector<std::string> programArguments(int argc, char** argv);

// The program's terminal, for the progress line (runtime/<platform>/terminal.cpp).

// True when this process may write to terminal `fd` (0, 1 or 2) without
// drawing over a shell: it is in the foreground process group of its
// controlling terminal, or `fd` is another terminal (where it has no group).
// Always true where there are no such groups. May run in any handler.
bool inForeground(int fd) noexcept;

// The width of terminal `fd` in columns; 0 when it cannot be told. Not
// signal-safe.
unsigned terminalWidth(int fd) noexcept;

// From the first call to the second, a write of the calling thread to its
// terminal from the background goes through instead of stopping the process
// (SIGTTOU under `stty tostop`): for writes made only after inForeground has
// said yes, which the shell may take back at any moment. Not signal-safe.
void holdTerminalStops() noexcept;
void releaseTerminalStops() noexcept;

// Makes the termination signals (SIGTERM, SIGHUP, SIGQUIT) that the process
// does not ignore erase the status line before they end the process, which
// they still end as the signal does: the shell sees it killed by it. For the
// program, never installed by the runtime's set-up. Nothing where there are
// no such signals. Not signal-safe; called once.
void eraseStatusLineOnTermination() noexcept;

}  // namespace strcalc::platform
