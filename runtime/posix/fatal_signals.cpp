// The fatal stops on POSIX: one signal handler for the five signals. Each
// thread that uses the runtime gets an alternate signal stack of its own on
// its first push, kept until nothing more runs on the thread, so that a real
// overflow of any such thread's machine stack still gets its report. A signal
// reports the chain of the thread it lands on (an interrupt sent to the
// process lands on any thread that does not block it), except one that comes
// from outside the thread's own work (an interrupt, or any of the five sent
// by kill) to the thread that is writing the report: the handler returns and
// the report goes on, to end the process whole. While a thread writes a
// report, or waits for another's, every signal but a fault's is held back on
// it, so that no handler of the program's (one that exits, say) runs on it.
#include <pthread.h>
#include <sched.h>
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
// kernel's saved context, between two guards that fault, mapped with it as
// one region. The guard above is the one that matters: a thread's stack is
// often mapped directly above the alternate stack that the thread makes, with
// only its own one-page guard between, and a frame larger than a page steps
// over that guard in one move. Without a guard of its own the overflow would
// land in the signal stack and write over it; the handler, run there, would
// then fault in its turn and end the process without the report. The guard
// below keeps the handler's own overflow out of whatever lies under it. Made
// on the thread's first push; released by a thread-exit hook (a key's
// destructor, which runs after all of the thread's thread_local destructors,
// so an overflow in one of them still has it), never for the thread that
// runs the program. A thread that already has an alternate stack (its
// program's own) keeps it.
constexpr std::size_t kAltStackSize = std::size_t{64} * 1024;
// A multiple of every page size; frames up to this size and a page land in it.
constexpr std::size_t kAltStackGuard = std::size_t{256} * 1024;
constexpr std::size_t kAltStackMapping = kAltStackGuard + kAltStackSize + kAltStackGuard;

// The mapping of a new alternate stack, now the calling thread's, or nullptr
// when the thread keeps the one it has or none could be made. Mapped whole
// without access first, so the guards are never apart from the stack.
void* makeAltStack() noexcept {
  stack_t current{};
  if (::sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE) == 0) {
    return nullptr;
  }
  void* const block =
      ::mmap(nullptr, kAltStackMapping, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (block == MAP_FAILED) {
    return nullptr;
  }
  stack_t stack{};
  stack.ss_sp = static_cast<char*>(block) + kAltStackGuard;
  stack.ss_size = kAltStackSize;
  if (::mprotect(stack.ss_sp, kAltStackSize, PROT_READ | PROT_WRITE) != 0 ||
      ::sigaltstack(&stack, nullptr) != 0) {
    ::munmap(block, kAltStackMapping);
    return nullptr;
  }
  return block;
}

// The thread-exit hook: turns the thread's alternate stack off and unmaps it.
// The thread's chain is marked unprepared, so that a push after this (from
// another key's destructor) sets the thread up again.
extern "C" void releaseAltStack(void* block) {
  stack_t current{};
  if (::sigaltstack(nullptr, &current) == 0 &&
      current.ss_sp == static_cast<char*>(block) + kAltStackGuard) {
    stack_t off{};
    off.ss_flags = SS_DISABLE;
    ::sigaltstack(&off, nullptr);
  }
  ::munmap(block, kAltStackMapping);
  detail::threadChain.prepared = false;
}

// The key whose destructor releases each thread's alternate stack. Deleted
// with the library's static objects (at exit, or when a module holding the
// library is unloaded), so no thread that ends later calls into code that may
// be gone; its stack then stays mapped until the process ends.
//
// Other threads go on starting and preparing while exit runs the destructor
// (a report's thread among them), so whether the key exists is an atomic, and
// each use of the key counts itself in `users_` around its check: the
// destructor first says the key is gone, then waits for the uses that saw it
// still there before it deletes it, so no thread stores into a deleted key (or
// into another library's, made in its place). Sequentially consistent, as
// each side stores one flag and then reads the other's. Lock-free atomics, so
// a thread set up from a signal handler may use it too; a handler on the
// destructor's own thread finds the key gone and counts nothing it waits for.
class AltStackKey {
 public:
  AltStackKey() noexcept : made_(::pthread_key_create(&key_, releaseAltStack) == 0 ? 1 : 0) {}
  ~AltStackKey() {
    if (made_.exchange(0) != 0) {  // a thread that starts during exit hands nothing to it
      while (users_.load() != 0) {
        ::sched_yield();
      }
      ::pthread_key_delete(key_);
    }
  }
  AltStackKey(const AltStackKey&) = delete;
  AltStackKey& operator=(const AltStackKey&) = delete;

  // Hands the calling thread's stack to the hook.
  void releaseAtThreadExit(void* block) const noexcept { set(block); }
  // The calling thread keeps whatever it has until the process ends.
  void keepForGood() const noexcept { set(nullptr); }

 private:
  void set(void* block) const noexcept {
    users_.fetch_add(1);
    if (made_.load() != 0) {
      ::pthread_setspecific(key_, block);
    }
    users_.fetch_sub(1);
  }

  // Words, not bytes: some processors (riscv64) have no lock-free atomic
  // byte.
  pthread_key_t key_{};
  std::atomic<int> made_;
  mutable std::atomic<std::uint32_t> users_{0};
  static_assert(std::atomic<int>::is_always_lock_free &&
                    std::atomic<std::uint32_t>::is_always_lock_free,
                "the key's state is used from signal handlers, so it must be lock-free");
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

// The signals held back while a thread writes a report or waits for one, in
// the kernel's set: all but a fault's (held back, a fault would end the
// process by its signal, not with status 1) and the ones the C libraries keep
// for themselves (32 to 34), which the thread must go on taking. Signal n is
// bit n-1.
constexpr std::uint64_t heldBackDuringReports() noexcept {
  std::uint64_t mask = ~std::uint64_t{0};
  for (const int fault : kSynchronousFaults) {
    mask &= ~(std::uint64_t{1} << (fault - 1));
  }
  for (const int kept : {SIGTRAP, SIGSYS, 32, 33, 34}) {
    mask &= ~(std::uint64_t{1} << (kept - 1));
  }
  return mask;
}
constexpr std::uint64_t kHeldBackDuringReports = heldBackDuringReports();

// The thread that ends the process normally, once it has claimed the end,
// and the signal that stops it where it is if a report takes the claim over
// (0: none could be had). Written by that thread before its claim.
std::atomic<long> normalEndThread{0};
std::atomic<int> stopSignal{0};
std::atomic<int> normalEndStopped{0};  // a word: riscv64 has no lock-free atomic byte
static_assert(std::atomic<long>::is_always_lock_free && std::atomic<int>::is_always_lock_free,
              "a stop reads which thread ends the process, lock-free");

#if !STRCALC_DIRECT_SYSCALLS
pthread_t normalEndPthread{};
#endif

// The handler of the stop signal, on the thread of the normal end: it stays
// here until the report ends the process. Signal-safe.
void onStopSignal(int /*number*/) {
  normalEndStopped.store(1, std::memory_order_seq_cst);
  posix::waitForever();
}

// How many brief pauses a report waits for the normal end's thread to stop:
// a moment, since a signal reaches a running or waiting thread at once; one
// that never comes (the thread holds it back) must not hold the report up.
constexpr int kStopWaitPauses = 2000;

}  // namespace

void platform::holdSignalsForReport() noexcept {
#if STRCALC_DIRECT_SYSCALLS
  posix::blockSignals(&kHeldBackDuringReports);
#else
  sigset_t held;
  sigemptyset(&held);
  for (int number = 1; number <= 64; ++number) {
    if ((kHeldBackDuringReports >> (number - 1) & 1) != 0) {
      sigaddset(&held, number);
    }
  }
  ::pthread_sigmask(SIG_BLOCK, &held, nullptr);
#endif
}

// The stop signal is the highest real-time signal that the program leaves
// at its default, taken only now: at the end of a normal end.
void platform::noteNormalEndThread() noexcept {
#if STRCALC_DIRECT_SYSCALLS
  normalEndThread.store(posix::threadId(), std::memory_order_relaxed);
#else
  normalEndPthread = ::pthread_self();
  normalEndThread.store(1, std::memory_order_relaxed);
#endif
  if (stopSignal.load(std::memory_order_relaxed) != 0) {
    return;
  }
  for (int number = SIGRTMAX; number > SIGRTMAX - 8 && number >= SIGRTMIN; --number) {
    struct sigaction before {};
    if (::sigaction(number, nullptr, &before) != 0 || before.sa_handler != SIG_DFL ||
        (before.sa_flags & SA_SIGINFO) != 0) {
      continue;
    }
    struct sigaction stop {};
    stop.sa_handler = onStopSignal;
    stop.sa_flags = SA_ONSTACK;
    sigfillset(&stop.sa_mask);
    if (::sigaction(number, &stop, nullptr) == 0) {
      stopSignal.store(number, std::memory_order_relaxed);
    }
    return;
  }
}

// Signal-safe.
void platform::stopNormalEndThread() noexcept {
  const int signal = stopSignal.load(std::memory_order_relaxed);
  if (signal == 0 || normalEndThread.load(std::memory_order_relaxed) == 0) {
    return;
  }
#if STRCALC_DIRECT_SYSCALLS
  if (posix::sendToThread(posix::processId(), normalEndThread.load(std::memory_order_relaxed),
                          signal) != 0) {
    return;
  }
#else
  if (::pthread_kill(normalEndPthread, signal) != 0) {
    return;
  }
#endif
  for (int pause = 0; pause < kStopWaitPauses && normalEndStopped.load() == 0; ++pause) {
    posix::pauseBriefly();
  }
}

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
