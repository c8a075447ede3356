// The fatal stops on POSIX: one signal handler for the five signals, on an
// alternate signal stack so that a real overflow of the machine stack still
// gets its report. The process has one thread, so a second stop is always a
// fault inside the first and ends the process at once.
#include <unistd.h>

#include <csignal>
#include <string_view>

#include "runtime/fatal_report.hpp"
#include "runtime/platform.hpp"

namespace strcalc {
namespace {

struct FatalSignal {
  int number;
  std::string_view message;
};

// One table drives installing the handler and choosing its message; the order
// is the order of installation.
constexpr FatalSignal kFatalSignals[] = {
    {SIGINT, kInterruptMessage},  {SIGSEGV, kSegmentationMessage}, {SIGABRT, kAbortMessage},
    {SIGFPE, kArithmeticMessage}, {SIGILL, kIllegalMessage},
};

// Signals that a fault inside the handler itself raises synchronously. They
// stay unblocked while the handler runs (a blocked synchronous fault would kill
// the process by the signal instead of ending it with status 1), and the claim
// turns such a second signal into an immediate exit.
constexpr int kSynchronousFaults[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE};

// Room for the handler: its call frames and the kernel's saved context.
constexpr std::size_t kAltStackSize = std::size_t{64} * 1024;
alignas(16) char altStack[kAltStackSize];

// Signal-safe.
std::string_view messageFor(int number) noexcept {
  for (const FatalSignal& signal : kFatalSignals) {
    if (signal.number == number) {
      return signal.message;
    }
  }
  return {};
}

// The handler. Signal-safe.
extern "C" void onFatalSignal(int number) {
  claimFatalStop();
  writeTracebackAndExit(messageFor(number));
}

}  // namespace

void platform::installFatalStops() noexcept {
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

// Signal-safe.
std::uint64_t platform::currentThreadToken() noexcept { return 1; }

// Signal-safe. With one thread, the stop under way is this thread's own.
void platform::awaitOtherStop() noexcept { ::_exit(1); }

// Signal-safe.
void platform::endProcess() noexcept { ::_exit(1); }

}  // namespace strcalc
