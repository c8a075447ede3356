// The fatal stops on POSIX: one signal handler for the five signals. Each
// thread that uses the runtime gets an alternate signal stack of its own on
// its first push, kept until nothing more runs on the thread, so that a real
// overflow of any such thread's machine stack still gets its report. A signal
// reports the chain of the thread it lands on (an interrupt sent to the
// process lands on any thread that does not block it), except one that comes
// from outside the thread's own work (an interrupt, or any of the five sent
// by kill) to the thread that is writing the report: the handler returns and
// the report goes on, to end the process whole.
#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include <strcalc/call_frames.hpp>

#include <atomic>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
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

// True for a signal that the thread's own work did not raise: an interrupt,
// or a signal sent by kill or sigqueue. A fault, and a signal the thread
// raised itself (abort), are the thread's own. Signal-safe.
bool comesFromOutside(int number, const siginfo_t* info) noexcept {
  return number == SIGINT || info->si_code == SI_USER || info->si_code == SI_QUEUE;
}

// The handler. Signal-safe. In the unnamed namespace, like everything here,
// so it adds no name to the programs that link the library. A signal from
// outside that lands on the thread writing the report is set aside: the
// handler returns, and the write it interrupted resumes (SA_RESTART).
void onFatalSignal(int number, siginfo_t* info, void* /*context*/) {
  if (comesFromOutside(number, info) && fatalStopClaimedHere()) {
    return;
  }
  claimFatalStop();
  writeTracebackAndExit(detail::thisThreadsHead(), messageFor(number));
}

// A thread's alternate signal stack: room for the handler's calls and the
// kernel's saved context, above a page that faults if the handler ever ran
// out of it. Made on the thread's first push; released by a thread-exit hook
// (a key's destructor, which runs after all of the thread's thread_local
// destructors, so an overflow in one of them still has it), never for the
// thread that runs the program. A thread that already has an alternate stack
// (its program's own) keeps it.
constexpr std::size_t kAltStackSize = std::size_t{64} * 1024;

std::size_t pageSize() noexcept { return static_cast<std::size_t>(::sysconf(_SC_PAGESIZE)); }

// The mapping of a new alternate stack, now the calling thread's, or nullptr
// when the thread keeps the one it has or none could be made.
void* makeAltStack() noexcept {
  stack_t current{};
  if (::sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE) == 0) {
    return nullptr;
  }
  const std::size_t page = pageSize();
  void* const block = ::mmap(nullptr, page + kAltStackSize, PROT_READ | PROT_WRITE,
                             MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (block == MAP_FAILED) {
    return nullptr;
  }
  stack_t stack{};
  stack.ss_sp = static_cast<char*>(block) + page;
  stack.ss_size = kAltStackSize;
  if (::mprotect(block, page, PROT_NONE) != 0 || ::sigaltstack(&stack, nullptr) != 0) {
    ::munmap(block, page + kAltStackSize);
    return nullptr;
  }
  return block;
}

// The thread-exit hook: turns the thread's alternate stack off and unmaps it.
// The thread's chain is marked unprepared, so that a push after this (from
// another key's destructor) sets the thread up again.
extern "C" void releaseAltStack(void* block) {
  const std::size_t page = pageSize();
  stack_t current{};
  if (::sigaltstack(nullptr, &current) == 0 && current.ss_sp == static_cast<char*>(block) + page) {
    stack_t off{};
    off.ss_flags = SS_DISABLE;
    ::sigaltstack(&off, nullptr);
  }
  ::munmap(block, page + kAltStackSize);
  detail::threadChain.prepared = false;
}

// The key whose destructor releases each thread's alternate stack. Deleted
// with the library's static objects (at exit, or when a module holding the
// library is unloaded), so no thread that ends later calls into code that may
// be gone; its stack then stays mapped until the process ends.
class AltStackKey {
 public:
  AltStackKey() noexcept : made_(::pthread_key_create(&key_, releaseAltStack) == 0) {}
  ~AltStackKey() {
    if (made_) {
      made_ = false;  // a thread that starts during exit hands nothing to it
      ::pthread_key_delete(key_);
    }
  }
  AltStackKey(const AltStackKey&) = delete;
  AltStackKey& operator=(const AltStackKey&) = delete;

  // Hands the calling thread's stack to the hook.
  void releaseAtThreadExit(void* block) const noexcept {
    if (made_) {
      ::pthread_setspecific(key_, block);
    }
  }
  // The calling thread keeps whatever it has until the process ends.
  void keepForGood() const noexcept {
    if (made_) {
      ::pthread_setspecific(key_, nullptr);
    }
  }

 private:
  pthread_key_t key_{};
  bool made_;
};

const AltStackKey& altStackKey() {
  static const AltStackKey key;
  return key;
}

// Each thread's number, taken on its first claim or token; 0 until then.
// Read in the initial-exec model, with no call, also in a shared library.
thread_local constinit std::uint32_t threadNumber STRCALC_TLS_MODEL = 0;
std::atomic<std::uint32_t> threadsNumbered{0};
static_assert(std::atomic<std::uint32_t>::is_always_lock_free,
              "thread numbers must be taken lock-free on every target");

}  // namespace

void platform::installFatalStops() noexcept {
  struct sigaction action {};
  action.sa_sigaction = onFatalSignal;
  // SA_NODEFER: the synchronous faults are not blocked in the handler (see
  // kSynchronousFaults); everything else is. SA_RESTART matters only to a
  // handler that returns: the report's write that it interrupted goes on.
  action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER | SA_RESTART;
  sigfillset(&action.sa_mask);
  for (const int fault : kSynchronousFaults) {
    sigdelset(&action.sa_mask, fault);
  }
  for (const FatalSignal& signal : kFatalSignals) {
    // An interrupt that the program was started with ignored (as a shell
    // starts a job in the background, out of reach of the terminal's
    // Ctrl-C) stays ignored.
    struct sigaction before {};
    if (signal.number == SIGINT && ::sigaction(SIGINT, nullptr, &before) == 0 &&
        before.sa_handler == SIG_IGN) {
      continue;
    }
    ::sigaction(signal.number, &action, nullptr);
  }
}

void platform::prepareThreadForStops(ThreadChain& /*chain*/) noexcept {
  if (void* const block = makeAltStack()) {
    altStackKey().releaseAtThreadExit(block);
  }
}

void platform::keepThreadPreparedForGood() noexcept { altStackKey().keepForGood(); }

// Signal-safe: the process id above the thread's number, unique among the
// live threads of the process. A forked child's threads have its own id. A
// process id is a positive int, so the top bit stays clear.
std::uint64_t platform::currentThreadToken() noexcept {
  if (threadNumber == 0) {
    std::uint32_t taken = 0;
    while (taken == 0) {  // 0 is no thread's, also after the count wraps
      taken = threadsNumbered.fetch_add(1, std::memory_order_relaxed) + 1;
    }
    threadNumber = taken;
  }
  return (static_cast<std::uint64_t>(posix::processId()) << 32) | threadNumber;
}

// Signal-safe.
bool platform::madeInThisProcess(std::uint64_t token) noexcept {
  return (token >> 32) == static_cast<std::uint64_t>(posix::processId());
}

// Signal-safe. The stop under way ends every thread; until then this one
// stays out of its way.
void platform::awaitOtherStop() noexcept { posix::waitForever(); }

// Signal-safe.
void platform::pauseBriefly() noexcept { posix::pauseBriefly(); }

void platform::holdEveryNormalEnd(void (*hold)()) noexcept {
  (void)std::atexit(hold);
  (void)std::at_quick_exit(hold);
}

// Signal-safe.
void platform::endProcess() noexcept { posix::exitProcess(1); }

}  // namespace strcalc
