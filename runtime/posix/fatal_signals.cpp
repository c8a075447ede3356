// The fatal stops on POSIX: one signal handler for the five signals. Each
// thread that uses the runtime gets an alternate signal stack of its own on
// its first push, so that a real overflow of any such thread's machine stack
// still gets its report. A signal reports the chain of the thread it lands on
// (an interrupt sent to the process lands on any thread that does not block
// it).
#include <sys/mman.h>
#include <unistd.h>

#include <strcalc/call_frames.hpp>

#include <csignal>
#include <cstdint>
#include <string_view>

#include "runtime/fatal_report.hpp"
#include "runtime/platform.hpp"
#include "runtime/posix/direct_syscall.hpp"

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

// Signal-safe.
std::string_view messageFor(int number) noexcept {
  for (const FatalSignal& signal : kFatalSignals) {
    if (signal.number == number) {
      return signal.message;
    }
  }
  return {};
}

// The handler. Signal-safe. In the unnamed namespace, like everything here,
// so it adds no name to the programs that link the library.
void onFatalSignal(int number) {
  claimFatalStop();
  writeTracebackAndExit(detail::thisThreadsHead(), messageFor(number));
}

// A thread's alternate signal stack: room for the handler's calls and the
// kernel's saved context, above a page that faults if the handler ever ran
// out of it. Made on the thread's first push, released when the thread ends.
// A thread that already has an alternate stack (its program's own) keeps it.
class AltStack {
 public:
  AltStack() noexcept {
    stack_t current{};
    if (::sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE) == 0) {
      return;
    }
    const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    void* const block =
        ::mmap(nullptr, page + kSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED) {
      return;
    }
    stack_t stack{};
    stack.ss_sp = static_cast<char*>(block) + page;
    stack.ss_size = kSize;
    if (::mprotect(block, page, PROT_NONE) != 0 || ::sigaltstack(&stack, nullptr) != 0) {
      ::munmap(block, page + kSize);
      return;
    }
    block_ = block;
    mapped_ = page + kSize;
    stack_ = stack.ss_sp;
  }

  ~AltStack() {
    if (block_ == nullptr) {
      return;
    }
    stack_t current{};
    if (::sigaltstack(nullptr, &current) == 0 && current.ss_sp == stack_) {
      stack_t off{};
      off.ss_flags = SS_DISABLE;
      ::sigaltstack(&off, nullptr);
    }
    ::munmap(block_, mapped_);
  }

  AltStack(const AltStack&) = delete;
  AltStack& operator=(const AltStack&) = delete;

 private:
  static constexpr std::size_t kSize = std::size_t{64} * 1024;
  void* block_ = nullptr;
  std::size_t mapped_ = 0;
  void* stack_ = nullptr;
};

}  // namespace

void platform::installFatalStops() noexcept {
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

void platform::prepareThreadForStops(ThreadChain& /*chain*/) noexcept {
  static thread_local const AltStack altStack;
}

// Signal-safe: the address of the thread's own chain, unique among the live
// threads, read with no call.
std::uint64_t platform::currentThreadToken() noexcept {
  return reinterpret_cast<std::uintptr_t>(&detail::threadChain);
}

// Signal-safe. The stop under way ends every thread; until then this one
// stays out of its way.
void platform::awaitOtherStop() noexcept { posix::waitForever(); }

// Signal-safe.
void platform::endProcess() noexcept { posix::exitProcess(1); }

}  // namespace strcalc
