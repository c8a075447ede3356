// The program's terminal on POSIX: its process groups, its width, the stop
// that a background write may get, and the termination signals that erase
// the status line first.
#include <pthread.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "runtime/platform.hpp"
#include "runtime/status_line.hpp"
#include "runtime/std_streams.hpp"

namespace strcalc::platform {
namespace {

// The signals that end a process on request, which the status line would
// otherwise outlive.
constexpr int kTerminationSignals[] = {SIGTERM, SIGHUP, SIGQUIT};

void maskTerminalStops(int how) noexcept {
  sigset_t stops;
  sigemptyset(&stops);
  sigaddset(&stops, SIGTTOU);
  (void)pthread_sigmask(how, &stops, nullptr);
}

// Signal-safe. Runs with SIGTTOU and the termination signals blocked, so
// its erasing cannot stop the process, and another termination signal waits.
// A process in the background leaves the terminal alone: what is on it is
// the shell's.
void onTermination(int number) {
  if (inForeground(kStderrFd)) {
    eraseStatusLineFromHandler();
  }
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  (void)sigaction(number, &fallback, nullptr);
  // Pending until it is unblocked, then it ends the process as the default
  // action of the signal does.
  (void)raise(number);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, number);
  (void)pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
}

}  // namespace

// A terminal that is not the process's controlling one keeps no process
// group from it: a write never stops the process there.
bool inForeground(int fd) noexcept {
  const pid_t group = ::tcgetpgrp(fd);
  if (group == -1) {
    return errno == ENOTTY;
  }
  return group == ::getpgrp();
}

unsigned terminalWidth(int fd) noexcept {
  winsize size{};
  if (::ioctl(fd, TIOCGWINSZ, &size) != 0) {
    return 0;
  }
  return size.ws_col;
}

void holdTerminalStops() noexcept { maskTerminalStops(SIG_BLOCK); }

void releaseTerminalStops() noexcept { maskTerminalStops(SIG_UNBLOCK); }

void eraseStatusLineOnTermination() noexcept {
  struct sigaction action {};
  action.sa_handler = onTermination;
  action.sa_flags = SA_ONSTACK;  // a thread deep in its stack has an alternate one
  sigemptyset(&action.sa_mask);
  sigaddset(&action.sa_mask, SIGTTOU);
  for (const int number : kTerminationSignals) {
    sigaddset(&action.sa_mask, number);
  }
  for (const int number : kTerminationSignals) {
    struct sigaction before {};
    // A signal the process ignores (nohup) or handles already keeps that.
    if (sigaction(number, nullptr, &before) == 0 && before.sa_handler == SIG_DFL &&
        (before.sa_flags & SA_SIGINFO) == 0) {
      (void)sigaction(number, &action, nullptr);
    }
  }
}

}  // namespace strcalc::platform
