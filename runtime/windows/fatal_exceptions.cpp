// The fatal stops on Windows, where faults arrive as structured exceptions,
// abort() as the C runtime's SIGABRT and Ctrl-C as a console control event on
// a thread the system starts for it.
//
// - Access violation, in-page error and stack overflow: the SIGSEGV message;
//   illegal and privileged instruction: SIGILL; integer divide by zero,
//   integer overflow and the floating-point exceptions: SIGFPE. Every other
//   exception, C++ exceptions included, passes on untouched.
// - A stack overflow leaves its thread almost no stack, so a vectored handler
//   sees it first and hands the report to a thread of its own, the way the
//   alternate signal stack serves on POSIX. The thread is made only then: a
//   thread that stood from start-up would still be alive at every normal
//   exit (under Wine such a process now and then gets Wine's own text on
//   standard error). Making it is the one system call of the stops that may
//   take a lock of the system's; measured under Wine, it works from the
//   overflowed stack.
// - Ctrl-C stops the thread that set the runtime up (the program's thread)
//   and reports its chain; the thread is stopped before the chain is read,
//   so no frame is pushed, popped or reused while the report walks it. Its
//   thread is never the one writing a report: while a report is under way
//   it waits in the claim, and the report ends the process whole.
// - Every other stop reports the chain of the thread it stops. A handler
//   finds that chain through a native thread-local slot, which each thread
//   fills on its first push: reading it never allocates, where the compiler's
//   own thread-locals (emulated here) may allocate on a thread's first use.
// Every handler below may run at any moment; they allocate nothing, take no
// lock of their own and end through TerminateProcess, which runs no atexit
// handler and no static destructor. Imports are bound when the program is
// loaded, so no handler waits for the dynamic linker.
#include <windows.h>

#include <strcalc/call_frames.hpp>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <string_view>

#include "runtime/fatal_report.hpp"
#include "runtime/platform.hpp"
#include "runtime/status_line.hpp"

namespace strcalc {
namespace {

// The native thread-local slot that holds each prepared thread's chain, made
// before main, so it exists for every thread's first push.
const DWORD chainSlot = ::TlsAlloc();  // NOLINT(cert-err58-cpp): a C function, it cannot throw

// The chain of the calling thread, or nullptr when it has never pushed a
// frame. May run in any handler.
const ThreadChain* chainHere() noexcept {
  if (chainSlot == TLS_OUT_OF_INDEXES) {
    return nullptr;
  }
  return static_cast<const ThreadChain*>(::TlsGetValue(chainSlot));
}

// The thread that set the runtime up, and its chain, for Ctrl-C: written once
// by installFatalStops before the console handler is installed.
HANDLE programThread = nullptr;
DWORD programThreadId = 0;
std::atomic<const ThreadChain*> programChain{nullptr};

// Stack for the thread that reports a stack overflow: its call frames and
// WriteFile's; the report's buffer is static.
constexpr SIZE_T kReporterStack = SIZE_T{64} * 1024;

// May run in any handler.
std::string_view messageFor(DWORD code) noexcept {
  switch (code) {
    case EXCEPTION_ACCESS_VIOLATION:
    case EXCEPTION_IN_PAGE_ERROR:
    case EXCEPTION_STACK_OVERFLOW:
      return kSegmentationMessage;
    case EXCEPTION_ILLEGAL_INSTRUCTION:
    case EXCEPTION_PRIV_INSTRUCTION:
      return kIllegalMessage;
    case EXCEPTION_INT_DIVIDE_BY_ZERO:
    case EXCEPTION_INT_OVERFLOW:
    case EXCEPTION_FLT_DENORMAL_OPERAND:
    case EXCEPTION_FLT_DIVIDE_BY_ZERO:
    case EXCEPTION_FLT_INEXACT_RESULT:
    case EXCEPTION_FLT_INVALID_OPERATION:
    case EXCEPTION_FLT_OVERFLOW:
    case EXCEPTION_FLT_STACK_CHECK:
    case EXCEPTION_FLT_UNDERFLOW:
    case STATUS_FLOAT_MULTIPLE_FAULTS:
    case STATUS_FLOAT_MULTIPLE_TRAPS:
      return kArithmeticMessage;
    default:
      return {};
  }
}

// Runs on a thread of its own, started by the overflowing thread, which
// waits in its handler meanwhile and changes no frame; `chain` is that
// thread's chain.
DWORD WINAPI reportStackOverflow(void* chain) {
  claimFatalStop();
  writeTracebackAndExit(detail::headOf(static_cast<const ThreadChain*>(chain)),
                        kSegmentationMessage);
}

// First in line for every exception, on the faulting thread; only a stack
// overflow is taken here, while the stack still has the little it has, and
// a fault inside this thread's own stop (which may have run out of stack),
// which ends the process at once: on x86-32 the filter runs from the
// thread's outermost frame handler, and a fault inside it is a nested
// exception that never reaches the filter again.
LONG CALLBACK onVectoredException(EXCEPTION_POINTERS* info) {
  const DWORD code = info->ExceptionRecord->ExceptionCode;
  if (!messageFor(code).empty() && fatalStopClaimedHere()) {
    platform::endProcess();
  }
  if (code != EXCEPTION_STACK_OVERFLOW) {
    return EXCEPTION_CONTINUE_SEARCH;
  }
  // The chain is handed over as it is; the thread that owns it sleeps below,
  // and gives up any draw of the status line it had under way, which the
  // reporter would otherwise wait for.
  abandonStatusLineDrawHere();
  void* const chain = const_cast<ThreadChain*>(chainHere());
  HANDLE reporter = ::CreateThread(nullptr, kReporterStack, reportStackOverflow, chain,
                                   STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  if (reporter == nullptr) {
    platform::endProcess();
  }
  for (;;) {
    ::Sleep(INFINITE);
  }
}

LPTOP_LEVEL_EXCEPTION_FILTER previousFilter = nullptr;

// The other faults, once no handler of the program has taken them, on the
// faulting thread, which still has its stack.
LONG WINAPI onUnhandledException(EXCEPTION_POINTERS* info) {
  const std::string_view message = messageFor(info->ExceptionRecord->ExceptionCode);
  if (message.empty()) {
    return previousFilter != nullptr ? previousFilter(info) : EXCEPTION_CONTINUE_SEARCH;
  }
  claimFatalStop();
  writeTracebackAndExit(detail::headOf(chainHere()), message);
}

// abort() raises SIGABRT through the C runtime, on the thread that called it.
void onAbort(int /*unused*/) {
  claimFatalStop();
  writeTracebackAndExit(detail::headOf(chainHere()), kAbortMessage);
}

// Suspends the program's thread, waits until it has really stopped
// (SuspendThread only asks, GetThreadContext returns once the thread is off
// the processor) and returns its innermost frame. The thread is never
// resumed; the process ends. A thread that has ended has no chain left.
const CallFrame* stopProgramThread() noexcept {
  const ThreadChain* const chain = programChain.load(std::memory_order_acquire);
  if (::GetCurrentThreadId() == programThreadId) {
    return detail::headOf(chain);  // the event came on the program's thread itself
  }
  if (::SuspendThread(programThread) == static_cast<DWORD>(-1) ||
      ::WaitForSingleObject(programThread, 0) == WAIT_OBJECT_0) {
    return nullptr;
  }
  static CONTEXT context;  // large; only the holder of the report gets here
  context.ContextFlags = CONTEXT_CONTROL;
  ::GetThreadContext(programThread, &context);
  return detail::headOf(chain);
}

// Runs on the thread the system starts for the event. Ctrl-C stops the
// program; every other event keeps its default handling.
BOOL WINAPI onConsoleControl(DWORD event) {
  if (event != CTRL_C_EVENT) {
    return FALSE;
  }
  claimFatalStop();
  writeTracebackAndExit(stopProgramThread(), kInterruptMessage);
}

}  // namespace

void platform::installFatalStops() noexcept {
  ::DuplicateHandle(::GetCurrentProcess(), ::GetCurrentThread(), ::GetCurrentProcess(),
                    &programThread, THREAD_SUSPEND_RESUME | THREAD_GET_CONTEXT | SYNCHRONIZE, FALSE,
                    0);
  programThreadId = ::GetCurrentThreadId();
  programChain.store(&detail::threadChain, std::memory_order_release);
  // No window may wait for a click: no error box for a fault the stops do
  // not take. abort() shows nothing either: its SIGABRT ends the process.
  ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);

  ::SetConsoleCtrlHandler(onConsoleControl, TRUE);
  ::AddVectoredExceptionHandler(1, onVectoredException);
  previousFilter = ::SetUnhandledExceptionFilter(onUnhandledException);
  (void)std::signal(SIGABRT, onAbort);
}

void platform::prepareThreadForStops(ThreadChain& chain) noexcept {
  if (chainSlot != TLS_OUT_OF_INDEXES) {
    ::TlsSetValue(chainSlot, &chain);
  }
}

// Nothing to release: the slot holds only the chain's address.
void platform::keepThreadPreparedForGood() noexcept {}

// May run in any handler. Windows has no fork: every token is this process's.
// A thread id is 32 bits wide, so the top bit stays clear.
std::uint64_t platform::currentThreadToken() noexcept { return ::GetCurrentThreadId(); }

bool platform::madeInThisProcess(std::uint64_t /*token*/) noexcept { return true; }

// May run in any handler. The stop under way ends the process; until then
// this thread stays out of its way.
void platform::awaitOtherStop() noexcept {
  for (;;) {
    ::Sleep(INFINITE);
  }
}

// May run in any handler.
void platform::pauseBriefly() noexcept { ::Sleep(1); }

// Nothing to hold back: no handler of the program's runs on a running thread
// here; a console event comes on a thread that the system starts for it.
void platform::holdSignalsForReport() noexcept {}

namespace {

// The thread that ends the process normally, once it has claimed the end; 0
// before.
std::atomic<DWORD> normalEndThread{0};

}  // namespace

void platform::noteNormalEndThread() noexcept {
  normalEndThread.store(::GetCurrentThreadId(), std::memory_order_relaxed);
}

// May run in any handler. Suspended, and off the processor once its context
// has been read (as for Ctrl-C above); never resumed: the report ends the
// process.
void platform::stopNormalEndThread() noexcept {
  const DWORD id = normalEndThread.load(std::memory_order_relaxed);
  if (id == 0 || id == ::GetCurrentThreadId()) {
    return;
  }
  HANDLE thread = ::OpenThread(THREAD_SUSPEND_RESUME | THREAD_GET_CONTEXT, FALSE, id);
  if (thread == nullptr) {
    return;
  }
  if (::SuspendThread(thread) != static_cast<DWORD>(-1)) {
    static CONTEXT context;  // large; only the holder of the report gets here
    context.ContextFlags = CONTEXT_CONTROL;
    ::GetThreadContext(thread, &context);
  }
}

// The C runtime here has no quick_exit.
void platform::holdEveryNormalEnd(void (*hold)()) noexcept { (void)std::atexit(hold); }

// May run in any handler.
void platform::endProcess() noexcept {
  ::TerminateProcess(::GetCurrentProcess(), 1);
  for (;;) {
    ::Sleep(INFINITE);  // TerminateProcess does not return for its own process
  }
}

}  // namespace strcalc
