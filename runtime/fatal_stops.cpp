// Fatal stops.
//
// Invariant: everything reachable from the signal handler is signal-safe. It
// allocates nothing, takes no lock and uses no stdio or iostreams; it formats
// into fixed buffers (FdWriter), writes with write(2) and ends with _exit.
// Functions below say whether they may run in the handler.
#include "runtime/fatal_stops.hpp"

#include <unistd.h>

#include <csignal>
#include <string_view>

#include "runtime/call_frames.hpp"
#include "runtime/fd_writer.hpp"
#include "runtime/live_traceback.hpp"
#include "runtime/std_streams.hpp"

namespace strcalc {
namespace {

struct FatalSignal {
  int number;
  std::string_view message;
};

// One table drives installing the handler and choosing its message; the order
// is the order of installation.
constexpr FatalSignal kFatalSignals[] = {
    {SIGINT, "SIGINT: Interrupted by Ctrl-C.\n"},
    {SIGSEGV, "SIGSEGV: Illegal storage access. (Attempt to read from nil?)\n"},
    {SIGABRT, "SIGABRT: Abnormal termination.\n"},
    {SIGFPE, "SIGFPE: Arithmetic error.\n"},
    {SIGILL, "SIGILL: Illegal operation.\n"},
};

// Signals that a fault inside the handler itself raises synchronously. They
// stay unblocked while the handler runs (a blocked synchronous fault would kill
// the process by the signal instead of ending it with status 1), and the guard
// below turns such a second signal into an immediate exit.
constexpr int kSynchronousFaults[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE};

// Room for the handler: its fixed buffers and the kernel's saved context.
constexpr std::size_t kAltStackSize = std::size_t{64} * 1024;
alignas(16) char altStack[kAltStackSize];

// Set once a fatal stop is under way. Signal-safe.
volatile std::sig_atomic_t stopping = 0;

// Signal-safe.
std::string_view messageFor(int number) noexcept {
  for (const FatalSignal& signal : kFatalSignals) {
    if (signal.number == number) {
      return signal.message;
    }
  }
  return {};
}

// Signal-safe: writes the live traceback and `message` to standard error and
// exits with status 1. A failed write changes nothing: the process is ending.
[[noreturn]] void writeTracebackAndExit(std::string_view message) noexcept {
  FdWriter out{kStderrFd};
  appendLiveTraceback(out);
  out.append(message);
  out.flush();
  ::_exit(1);
}

// The handler. Signal-safe.
extern "C" void onFatalSignal(int number) {
  if (stopping != 0) {
    ::_exit(1);  // a second fatal signal while a stop is under way
  }
  stopping = 1;
  writeTracebackAndExit(messageFor(number));
}

}  // namespace

void installFatalSignalHandlers() noexcept {
  stack_t stack{};
  stack.ss_sp = altStack;
  stack.ss_size = sizeof altStack;
  ::sigaltstack(&stack, nullptr);

  struct sigaction action {};
  action.sa_handler = onFatalSignal;
  // SA_NODEFER: the synchronous faults are not blocked in the handler (see
  // kSynchronousFaults); everything else is.
  action.sa_flags = SA_ONSTACK | SA_NODEFER;
  sigfillset(&action.sa_mask);
  for (const int fault : kSynchronousFaults) {
    sigdelset(&action.sa_mask, fault);
  }
  for (const FatalSignal& signal : kFatalSignals) {
    ::sigaction(signal.number, &action, nullptr);
  }
}

// Not a signal handler, but signal-safe all the same: it runs from a frame
// push, possibly deep in a failing computation.
void stackOverflowStop() noexcept {
  stopping = 1;
  writeTracebackAndExit("Stack overflow\n");
}

void outOfMemoryStop() noexcept {
  stopping = 1;
  const FrameGuard frame{"outOfMemory", __FILE_NAME__};
  echoBinSafe({"out of memory"});
  ::_exit(1);
}

}  // namespace strcalc
