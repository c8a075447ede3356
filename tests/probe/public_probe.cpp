// A test-only program that uses the library through its public headers
// alone, as an outside program does, and is linked as most programs are:
// dynamically, with entries bound on first use. The suite builds it against
// the static library and, where there is one, against a shared library. Each
// mode sets up a situation of a real program in which the process must still
// end with its report and the right status.
//
//   depth-at-stack-end M   on a thread of its own, 2000 "nest" frames, then the
//                          stack used up to M bytes, then the frame that reaches
//                          the depth limit
//   overflow-in-thread-local before|after
//                          a thread's thread_local, made before or after the
//                          thread's first push, recurses in "deepRecursion"
//                          frames in its destructor until the stack ends
//   big-frames body|before|after
//                          a thread recurses in "bigFrames" frames of 16 KiB,
//                          each touched at its far end only, until its stack
//                          ends: in its body, or in the destructor of a
//                          thread_local made before or after the thread's first
//                          push (compiled without stack-clash probes, so a frame
//                          steps over a page of guard in one move); the first
//                          push's mappings are made directly below the thread's
//                          stack
//   overflow-in-static-destructor
//                          the same in a static object's destructor, once main
//                          has returned
//   out-of-memory-at-depth N
//                          N "nest" frames, then an allocation that fails
//   fork-during-report fault|raise
//                          a thread's raise writes a long report that nobody
//                          reads; meanwhile the main thread forks, and the child
//                          (its standard error now its standard output) writes
//                          through null, or raises ValueError "in the child", in
//                          its frame "child"; the parent prints "child:" and the
//                          child's exit status, or "hung", then "release"
//   report-without-memory  a thread's raise cannot allocate its report (the
//                          program's operator new throws for large blocks);
//                          "escaped" if an exception came out of it; then the
//                          main thread raises too; "hung" if nothing ended the
//                          process within 10 s
//   exit-during-report     a thread's raise writes a long report that nobody
//                          reads; meanwhile main prints "returning" and returns 0
//   stop-in-static-destructor raise|fault
//                          main prints "returning" and returns 0; then, in the
//                          destructor of a static object made before main, a
//                          thread's raise writes a long report that nobody
//                          reads, or a thread writes through null in its frame
//                          "faulter", and the destructor returns once the report
//                          has had time to begin
//   raise-in-thread-local-destructor
//                          the same raise, from the destructor of main's
//                          thread_local object
//   quick-exit-during-report
//                          as exit-during-report, but main ends the process with
//                          quick_exit(0) (not on Windows, whose C runtime here
//                          has none)
//   sigint-during-report   "ready", then a long report that nobody reads, raised
//                          in the frame "raiser" of the only thread: an
//                          interrupt lands on the thread that writes the report
//   exit-on-signal-during-report quick|exit|fault-handler
//                          the program's own handler ends the process with
//                          status 0: std::quick_exit(0) or std::exit(0) for
//                          SIGTERM, or std::exit(0) for SIGSEGV in place of the
//                          stops' handler; a long report that nobody reads is
//                          raised in "raiser" on the main thread, and once its
//                          first bytes are in standard error's pipe another
//                          thread sends that signal to the main thread and
//                          prints "sent" (not on Windows)
//   raise-itself-sigint    raise(SIGINT) in the probe's frame, then "running on"
//   buffered-then-raise [unsynced|held]
//                          a line by printf and one by std::cout, buffered
//                          (standard output is a pipe), then an unhandled raise;
//                          unsynced: the C++ streams' synchronisation with C is
//                          off first; held: another thread holds standard
//                          output's lock meanwhile and never lets go
#include <strcalc/add.hpp>
#include <strcalc/call_frames.hpp>
#include <strcalc/error.hpp>
#include <strcalc/runtime.hpp>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <limits>
#include <new>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "own_stack.hpp"
#include "plain_allocation.hpp"

#ifndef _WIN32
#include <fcntl.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

using strcalc::FrameGuard;

// Written without a frame and flushed at once, so nothing of it waits.
void say(std::string_view text) {
  (void)std::fwrite(text.data(), 1, text.size(), stdout);
  (void)std::fflush(stdout);
}

// --- The depth stop at the end of the machine stack.

std::size_t depthStopMargin = 0;

__attribute__((noinline)) void pushLastFrame() { FrameGuard frame{"nest", __FILE_NAME__}; }

void nestToStackEnd(int remaining, int level) {
  FrameGuard frame{"nest", __FILE_NAME__};
  frame.setLine(level);
  if (remaining > 1) {
    nestToStackEnd(remaining - 1, level + 1);
    return;
  }
  const std::size_t room = stackRoomHere();
  if (room > depthStopMargin) {
    auto* const block = static_cast<volatile char*>(__builtin_alloca(room - depthStopMargin));
    block[0] = 0;
  }
  pushLastFrame();
}

// --- Overflows in destructors.

constexpr std::size_t kStackPerLevel = std::size_t{64} * 1024;
constexpr std::size_t kStackProbe = 1024;  // below any page size

int deepRecursion(int level) {
  FrameGuard frame{"deepRecursion", __FILE_NAME__};
  frame.setLine(level);
  auto* const block = static_cast<volatile char*>(__builtin_alloca(kStackPerLevel));
  // Every page from the top down, as the stack grows: a first touch at the
  // bottom could land past the guard page, in whatever is mapped below it
  // (the thread's alternate signal stack, say), and no fault would come there.
  for (std::size_t offset = kStackPerLevel; offset > 0; offset -= kStackProbe) {
    block[offset - 1] = static_cast<char>(level);
  }
  block[0] = static_cast<char>(level);
  if (level == std::numeric_limits<int>::max()) {  // never: the stack ends first
    return 0;
  }
  return deepRecursion(level + 1) + block[0];
}

struct RecursesWhenDestroyed {
  volatile int armed = 1;
  RecursesWhenDestroyed() = default;
  RecursesWhenDestroyed(const RecursesWhenDestroyed&) = delete;
  RecursesWhenDestroyed& operator=(const RecursesWhenDestroyed&) = delete;
  ~RecursesWhenDestroyed() {
    if (armed != 0) {
      armed = deepRecursion(1);
    }
  }
};

void touch(const RecursesWhenDestroyed& object) { (void)object.armed; }

int overflowInThreadLocal(bool madeFirst) {
  std::thread([madeFirst] {
    thread_local RecursesWhenDestroyed recurses;
    if (madeFirst) {
      touch(recurses);
    }
    (void)strcalc::Add("1,2");  // the thread's first push
    touch(recurses);
  }).join();
  std::this_thread::sleep_for(std::chrono::seconds(10));  // the report ends the process first
  return 0;
}

int overflowInStaticDestructor() {
  static RecursesWhenDestroyed recurses;
  touch(recurses);
  (void)strcalc::Add("1,2");
  return 0;
}

// --- Frames larger than a page.

constexpr std::size_t kBigFrame = std::size_t{16} * 1024;

// The lowest usable byte of the stack of the thread that runs bigFrames, and
// the size of the guard below it; 0 where the system does not tell.
std::uintptr_t bigFramesStackLow = 0;
std::size_t bigFramesStackGuard = 0;
std::size_t bigFramesPage = 0;

// Each call one frame of its own: g++ would otherwise merge calls into one
// larger frame, or clone the function.
#if defined(__clang__)
#define STRCALC_ONE_FRAME_PER_CALL __attribute__((noinline))
#else
#define STRCALC_ONE_FRAME_PER_CALL __attribute__((noipa))
#endif

// As a function with a large local array is compiled without stack-clash
// probes: the frame is taken in one move and first touched at its far end,
// a page and more beyond the stack pointer it started from. The frame that
// would end within a page of the stack's end reaches past the stack's guard
// instead (where it is known), so that its touch lands just below the guard,
// in whatever is mapped there, and not in the guard by chance.
STRCALC_ONE_FRAME_PER_CALL int bigFrames(int level) {
  FrameGuard frame{"bigFrames", __FILE_NAME__};
  frame.setLine(level);
  std::size_t size = kBigFrame;
  const auto here = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
  if (here >= bigFramesStackLow && here < bigFramesStackLow + kBigFrame + bigFramesPage) {
    size = here - bigFramesStackLow + bigFramesStackGuard + bigFramesPage / 2;
  }
  auto* const block = static_cast<volatile char*>(__builtin_alloca(size));
  block[0] = static_cast<char>(level);
  if (level == std::numeric_limits<int>::max()) {  // never: the stack ends first
    return 0;
  }
  return bigFrames(level + 1) + block[0];
}

struct BigFramesWhenDestroyed {
  volatile int touched = 0;
  BigFramesWhenDestroyed() = default;
  BigFramesWhenDestroyed(const BigFramesWhenDestroyed&) = delete;
  BigFramesWhenDestroyed& operator=(const BigFramesWhenDestroyed&) = delete;
  ~BigFramesWhenDestroyed() { touched = bigFrames(1); }
};

thread_local BigFramesWhenDestroyed bigFramesAtThreadExit;

// Notes where the calling thread's stack ends, and fills the gaps of the
// address space above it with pages of no access, so that the next mapping
// made (the one of the thread's first push) lies directly below the stack's
// guard, as it does in many a program's layout, and not in a gap that the
// layout happens to leave. Stops at the first page that lands lower, and
// after 4096 pages of gaps at most. Nothing where the system says nothing of the
// thread's stack.
void mapNextBelowThisThreadsStack() {
#ifdef __linux__
  pthread_attr_t attributes;
  if (::pthread_getattr_np(::pthread_self(), &attributes) != 0) {
    return;
  }
  void* stack = nullptr;
  std::size_t size = 0;
  std::size_t guard = 0;
  ::pthread_attr_getstack(&attributes, &stack, &size);
  ::pthread_attr_getguardsize(&attributes, &guard);
  ::pthread_attr_destroy(&attributes);
  const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  bigFramesStackLow = reinterpret_cast<std::uintptr_t>(stack);
  bigFramesStackGuard = guard;
  bigFramesPage = page;
  const std::uintptr_t below = bigFramesStackLow - guard - page;
  std::uintptr_t last = UINTPTR_MAX;
  for (int pages = 0; pages < 4096; ++pages) {
    void* const filler = ::mmap(nullptr, page, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    const auto at = reinterpret_cast<std::uintptr_t>(filler);
    if (filler == MAP_FAILED || at > last) {
      return;  // no mapping, or mappings not made from the top down (an emulator's)
    }
    if (at <= below) {
      if (at == below) {
        ::munmap(filler, page);  // the place for the next mapping
      }
      return;
    }
    last = at;
  }
#endif
}

int bigFramesOnThread(std::string_view where) {
  std::thread([where] {
    if (where == "before") {
      bigFramesAtThreadExit.touched = 1;
    }
    mapNextBelowThisThreadsStack();
    if (where == "body") {
      (void)bigFrames(1);  // the thread's first push
    }
    (void)strcalc::Add("1,2");  // the first push, in the other places
    if (where == "after") {
      bigFramesAtThreadExit.touched = 1;
    }
  }).join();
  std::this_thread::sleep_for(std::chrono::seconds(10));  // the report ends the process first
  return 0;
}

// --- Out of memory deep in the chain.

void allocateTooMuch() {
  static char* volatile block = nullptr;
  volatile std::size_t size = std::numeric_limits<std::size_t>::max();
  block = new char[size];
  delete[] block;
}

void nestThenAllocate(int remaining) {
  FrameGuard frame{"nest", __FILE_NAME__};
  if (remaining > 1) {
    nestThenAllocate(remaining - 1);
  } else {
    allocateTooMuch();
  }
}

// --- Reports that nobody reads for a while.

// Longer than any pipe holds, so its write blocks until the test reads.
constexpr std::size_t kLongMessage = std::size_t{300} * 1000;

void raiseLongReport() {
  FrameGuard frame{"raiser", __FILE_NAME__};
  frame.setLine(1);
  strcalc::sysFatal("ValueError", std::string(kLongMessage, 'm'));
}

// Waits until the long report has filled standard error's pipe, which
// nobody reads yet, and waits in its write: however long it takes to begin.
// Where the pipe's fill cannot be seen (not a pipe, or full before the report
// began: its stop is a short one), a while.
void letTheReportBlock() {
#if defined(F_GETPIPE_SZ) && defined(FIONREAD)
  const int capacity = ::fcntl(2, F_GETPIPE_SZ);
  int queued = 0;
  if (capacity > 0 && ::ioctl(2, FIONREAD, &queued) == 0 && queued < capacity) {
    while (::ioctl(2, FIONREAD, &queued) == 0 && queued < capacity) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return;
  }
#endif
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
}

int exitDuringReport() {
  std::thread(raiseLongReport).detach();
  letTheReportBlock();
  say("returning\n");
  return 0;
}

// A real fault, on purpose; the sanitizers would report it before the
// hardware does, so it is not instrumented.
__attribute__((no_sanitize("address", "undefined"), noinline)) void writeThroughNull() {
  volatile int* volatile nowhere = nullptr;
  *nowhere = 1;  // NOLINT(clang-analyzer-core.NullDereference): the fault is the point
}

void faultOnThread() {
  FrameGuard frame{"faulter", __FILE_NAME__};
  writeThroughNull();
}

// Begins a stop on another thread while the process ends normally: what
// `stop` says, from the destructor of whichever object holds it.
class StopWhenDestroyed {
 public:
  StopWhenDestroyed() = default;
  StopWhenDestroyed(const StopWhenDestroyed&) = delete;
  StopWhenDestroyed& operator=(const StopWhenDestroyed&) = delete;
  ~StopWhenDestroyed() {
    if (stop_ != nullptr) {
      std::thread(stop_).detach();
      letTheReportBlock();
    }
  }
  void arm(void (*stop)()) { stop_ = stop; }

 private:
  void (*stop_)() = nullptr;
};

// Made before main, so destroyed after every exit handler that main or the
// library registered once main had begun.
StopWhenDestroyed stopInStaticDestructor;  // NOLINT(cert-err58-cpp): it cannot throw

int stopInDestructor(std::string_view how) {
  stopInStaticDestructor.arm(how == "fault" ? faultOnThread : raiseLongReport);
  say("returning\n");
  return 0;
}

int raiseInThreadLocalDestructor() {
  thread_local StopWhenDestroyed stop;
  stop.arm(raiseLongReport);
  say("returning\n");
  return 0;
}

#ifndef _WIN32
void quickExitOnSignal(int /*signal*/) { std::quick_exit(0); }
void exitOnSignal(int /*signal*/) {
  std::exit(0);  // NOLINT(concurrency-mt-unsafe,cert-msc54-cpp): the program's own choice
}

// Ends the process with status 0 from a handler of the program's, on the thread
// that writes the report: the report has been claimed once its first bytes are
// in standard error's pipe.
[[noreturn]] void exitOnSignalDuringReport(std::string_view how) {
  const int signal = how == "fault-handler" ? SIGSEGV : SIGTERM;
  (void)std::signal(signal, how == "quick" ? quickExitOnSignal : exitOnSignal);
  const pthread_t reporter = ::pthread_self();
  std::thread([reporter, signal] {
    int held = 0;
    while (::ioctl(2, FIONREAD, &held) != 0 || held == 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ::pthread_kill(reporter, signal);
    say("sent\n");
    for (;;) {
      std::this_thread::sleep_for(std::chrono::hours(1));
    }
  }).detach();
  raiseLongReport();
  std::_Exit(3);  // never: the raise ends the process
}

int quickExitDuringReport() {
  std::thread(raiseLongReport).detach();
  letTheReportBlock();
  say("returning\n");
  std::quick_exit(0);
}

int forkDuringReport(bool fault) {
  std::thread(raiseLongReport).detach();
  letTheReportBlock();
  const pid_t child = ::fork();
  if (child == 0) {
    ::dup2(1, 2);
    FrameGuard frame{"child", __FILE_NAME__};
    if (fault) {
      writeThroughNull();
    } else {
      strcalc::sysFatal("ValueError", "in the child");
    }
    ::_exit(0);
  }
  int status = 0;
  pid_t done = 0;
  // A minute at most: long enough for any machine, so only a child that
  // hangs is taken for one.
  for (int tries = 0; tries < 6000 && done == 0; ++tries) {
    done = ::waitpid(child, &status, WNOHANG);
    if (done == 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  if (done == child && WIFEXITED(status)) {
    say("child:" + std::to_string(WEXITSTATUS(status)) + "\n");
  } else if (done == child) {
    say("child killed by " + std::to_string(WTERMSIG(status)) + "\n");
  } else {
    ::kill(child, SIGKILL);
    ::waitpid(child, &status, 0);
    say("child:hung\n");
  }
  say("release\n");
  for (;;) {
    std::this_thread::sleep_for(std::chrono::hours(1));
  }
}
#endif

// --- A raise whose report cannot allocate.

thread_local bool largeAllocationsFail = false;

}  // namespace

// The program's own allocation functions: blocks of 1 KiB and more fail on a
// thread that asks for it, by throwing, as an allocator of a program may.
// Otherwise as the standard ones: the new-handler runs while memory is short.
void* operator new(std::size_t size) {
  if (largeAllocationsFail && size >= 1024) {
    throw std::bad_alloc();
  }
  return plainAllocation(size);
}
void operator delete(void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t /*size*/) noexcept { std::free(block); }

namespace {

int reportWithoutMemory() {
  std::thread([] {
    std::this_thread::sleep_for(std::chrono::seconds(10));
    say("hung\n");
    std::_Exit(4);
  }).detach();
  std::atomic<bool> done{false};
  std::thread([&done] {
    FrameGuard frame{"raiser", __FILE_NAME__};
    frame.setLine(1);
    largeAllocationsFail = true;
    try {
      frame.step([] { return strcalc::Add("1,x"); });
    } catch (...) {
      largeAllocationsFail = false;
      say("escaped\n");
    }
    done = true;
  }).detach();
  while (!done) {
    std::this_thread::yield();
  }
  FrameGuard frame{"second", __FILE_NAME__};
  frame.step([] { return strcalc::Add("y"); });
  return 0;
}

// --- Output that the program buffered.

int bufferedThenRaise(std::string_view how) {
  if (how == "unsynced") {
    std::ios::sync_with_stdio(false);
  }
  std::printf("by printf\n");
  std::cout << "by cout\n";
  if (how == "held") {
    std::atomic<bool> holding{false};
    std::thread([&holding] {
#ifdef _WIN32
      _lock_file(stdout);
#else
      ::flockfile(stdout);
#endif
      holding = true;
      for (;;) {
        std::this_thread::sleep_for(std::chrono::hours(1));
      }
    }).detach();
    while (!holding) {
      std::this_thread::yield();
    }
  }
  FrameGuard frame{"raiser", __FILE_NAME__};
  frame.step([] { return strcalc::Add("x"); });
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  strcalc::initRuntime();
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  if (args.empty()) {
    return 2;
  }
  const std::string_view mode = args[0];
  const std::string_view arg = args.size() > 1 ? args[1] : std::string_view{};
  if (mode == "depth-at-stack-end") {
    depthStopMargin = std::strtoul(std::string(arg).c_str(), nullptr, 10);
    runOnOwnStack(std::size_t{4} << 20, [] { nestToStackEnd(2000, 1); });
    return 0;
  }
  if (mode == "overflow-in-thread-local") {
    return overflowInThreadLocal(arg == "before");
  }
  if (mode == "big-frames") {
    return bigFramesOnThread(arg);
  }
  if (mode == "overflow-in-static-destructor") {
    return overflowInStaticDestructor();
  }
  if (mode == "out-of-memory-at-depth") {
    nestThenAllocate(static_cast<int>(std::strtol(std::string(arg).c_str(), nullptr, 10)));
    return 0;
  }
  if (mode == "exit-during-report") {
    return exitDuringReport();
  }
  if (mode == "stop-in-static-destructor") {
    return stopInDestructor(arg);
  }
  if (mode == "raise-in-thread-local-destructor") {
    return raiseInThreadLocalDestructor();
  }
  if (mode == "sigint-during-report") {
    say("ready\n");
    raiseLongReport();
  }
#ifndef _WIN32
  if (mode == "quick-exit-during-report") {
    return quickExitDuringReport();
  }
  if (mode == "fork-during-report") {
    return forkDuringReport(arg == "fault");
  }
  if (mode == "exit-on-signal-during-report") {
    exitOnSignalDuringReport(arg);
  }
#endif
  if (mode == "report-without-memory") {
    return reportWithoutMemory();
  }
  if (mode == "raise-itself-sigint") {
    FrameGuard frame{"probe", __FILE_NAME__};
    (void)std::raise(SIGINT);
    say("running on\n");
    return 0;
  }
  if (mode == "buffered-then-raise") {
    return bufferedThenRaise(arg);
  }
  return 2;
}
