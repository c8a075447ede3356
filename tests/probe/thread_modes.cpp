// The probe's modes with several threads:
//
//   beside-deep          one thread holds 1990 frames while another nests 100
//                        and prints "result:" and Add("1,2,3"); exits 0
//   raise-among-threads  four threads evaluate Add in a loop while another
//                        raises from its frame "raiser"
//   two-faults           two threads, each in its frame "faulter" (line 1 or
//                        2), write through null at once
//   two-raises           two threads, each in its frame "raiser" (line 1 or
//                        2), raise at once: ValueError "first" or "second"
//   overflow-on-thread   a second thread recurses until its machine stack ends
//   throwing-elsewhere   a thread keeps a ThrowErrors scope while another
//                        raises from its frame "raiser"
//   caught-then-uncaught within a ThrowErrors scope: Add("1,x") caught and
//                        printed as "caught:" and what(), then "result:" and
//                        Add("1,2"); after the scope, Add("y") from "raiser"
//   draw-during-report   a thread draws the status line "status", then begins
//                        to draw one of kStatusWidth "x" bytes, and its first
//                        allocation of that size pauses for a while; meanwhile
//                        the main thread prints "ready" and raises a ValueError
//                        of kLongMessage "m" bytes from its frame "raiser"
//   erase-on-term-here | erase-on-term-elsewhere
//                        a SIGTERM handler of the program's own erases the
//                        status line from the handler and ends the process by
//                        SIGTERM; the line "status" is drawn, then "ready", then
//                        drawn again and again, on the main thread or on another
#include "thread_modes.hpp"

#include <strcalc/add.hpp>
#include <strcalc/call_frames.hpp>
#include <strcalc/error.hpp>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <string>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/ioctl.h>
#endif

#include "faults.hpp"
#include "plain_allocation.hpp"
#include "runtime/decimal_text.hpp"
#include "runtime/status_line.hpp"
#include "runtime/std_streams.hpp"

namespace {

using strcalc::FrameGuard;

// Threads that have arrived at the meeting point.
std::atomic<int> arrived{0};

// Waits until `count` threads in all have called it.
void meet(int count) {
  arrived.fetch_add(1);
  while (arrived.load() < count) {
    std::this_thread::yield();
  }
}

void printResult(std::int64_t value) {
  strcalc::echoBinSafe({"result:", strcalc::intToStr(value)});
}

// Pushes `frames` frames, then runs `atTheBottom` inside the innermost.
template <class Body>
void nest(int frames, const Body& atTheBottom) {
  const FrameGuard frame{"nest", __FILE_NAME__};
  if (frames > 1) {
    nest(frames - 1, atTheBottom);
  } else {
    atTheBottom();
  }
}

int besideDeep() {
  std::atomic<bool> held{false};
  std::atomic<bool> done{false};
  std::thread deep([&] {
    nest(1990, [&] {
      held = true;
      while (!done) {
        std::this_thread::yield();
      }
    });
  });
  while (!held) {
    std::this_thread::yield();
  }
  nest(100, [] { printResult(strcalc::Add("1,2,3")); });
  done = true;
  deep.join();
  return 0;
}

[[noreturn]] void raiseAmongThreads() {
  constexpr int kWorkers = 4;
  for (int i = 0; i < kWorkers; ++i) {
    std::thread([] {
      const FrameGuard frame{"worker", __FILE_NAME__};
      static_cast<void>(strcalc::Add("1,2,3\n4"));
      meet(kWorkers + 1);
      for (;;) {
        static_cast<void>(strcalc::Add("1,2,3\n4"));
      }
    }).detach();
  }
  meet(kWorkers + 1);
  FrameGuard frame{"raiser", __FILE_NAME__};
  frame.step([] { return strcalc::Add("1,x"); });
  __builtin_unreachable();  // the raise ends the process
}

// Runs `body(1)` and `body(2)` on two threads; neither returns.
template <class Body>
[[noreturn]] void onTwoThreadsAtOnce(const Body& body) {
  std::thread first([&] { body(1); });
  std::thread second([&] { body(2); });
  first.join();
  second.join();
  __builtin_unreachable();
}

[[noreturn]] void twoFaults() {
  onTwoThreadsAtOnce([](int which) {
    FrameGuard frame{"faulter", __FILE_NAME__};
    frame.setLine(which);
    meet(2);
    writeThroughNull();
  });
}

[[noreturn]] void twoRaises() {
  onTwoThreadsAtOnce([](int which) {
    FrameGuard frame{"raiser", __FILE_NAME__};
    frame.setLine(which);
    meet(2);
    strcalc::sysFatal("ValueError", which == 1 ? "first" : "second");
  });
}

int overflowOnThread() {
  const FrameGuard frame{"main", __FILE_NAME__};
  std::thread([] { deepRecursion(1); }).join();
  return 0;
}

[[noreturn]] void throwingElsewhere() {
  std::thread([] {
    const strcalc::ThrowErrors throwing;
    meet(2);
    for (;;) {
      std::this_thread::yield();
    }
  }).detach();
  meet(2);
  FrameGuard frame{"raiser", __FILE_NAME__};
  frame.step([] { return strcalc::Add("x"); });
  __builtin_unreachable();
}

[[noreturn]] void caughtThenUncaught() {
  FrameGuard frame{"raiser", __FILE_NAME__};
  {
    const strcalc::ThrowErrors throwing;
    try {
      frame.step([] { return strcalc::Add("1,x"); });
    } catch (const strcalc::RaisedError& raised) {
      strcalc::echoBinSafe({"caught:", raised.what()});
    }
    frame.step([] { printResult(strcalc::Add("1,2")); });
  }
  frame.step([] { return strcalc::Add("y"); });
  __builtin_unreachable();
}

// The thread that draws in "draw-during-report" pauses in its next
// allocation of the line's size, as any allocation may take a while (a page
// fault, a lock held elsewhere): a report claimed in the pause must find the
// draw refused or done, never yet to come.
thread_local bool pauseInNextLineAllocation = false;
std::atomic<bool> pausedInAllocation{false};

[[noreturn]] void drawDuringReport() {
  std::thread([] {
    const std::string line(kStatusWidth, 'x');
    strcalc::drawStatusLine("status");
    pauseInNextLineAllocation = true;
    strcalc::drawStatusLine(line);
    for (;;) {
      std::this_thread::sleep_for(std::chrono::hours(1));
    }
  }).detach();
  while (!pausedInAllocation) {
    std::this_thread::yield();
  }
  strcalc::writeAll(strcalc::kStdoutFd, "ready\n", 6);
  FrameGuard frame{"raiser", __FILE_NAME__};
  strcalc::sysFatal("ValueError", std::string(kLongMessage, 'm'));
}

// A program's own handler for a signal that ends the process: the line is
// erased, and the process ends by the signal, as the shell should see it.
extern "C" void eraseThenEndBySignal(int number) {
  strcalc::eraseStatusLineFromHandler();
  (void)std::signal(number, SIG_DFL);
  (void)std::raise(number);
}

[[noreturn]] void drawForever() {
  for (;;) {
    strcalc::drawStatusLine("status");
  }
}

[[noreturn]] void eraseOnTerm(bool elsewhere) {
  (void)std::signal(SIGTERM, eraseThenEndBySignal);
  strcalc::drawStatusLine("status");
  strcalc::writeAll(strcalc::kStdoutFd, "ready\n", 6);
  if (!elsewhere) {
    drawForever();
  }
  std::thread(drawForever).detach();
  for (;;) {
    std::this_thread::sleep_for(std::chrono::hours(1));
  }
}

}  // namespace

int runThreadMode(std::string_view mode) {
  if (mode == "beside-deep") {
    return besideDeep();
  }
  if (mode == "raise-among-threads") {
    raiseAmongThreads();
  }
  if (mode == "two-faults") {
    twoFaults();
  }
  if (mode == "two-raises") {
    twoRaises();
  }
  if (mode == "overflow-on-thread") {
    return overflowOnThread();
  }
  if (mode == "throwing-elsewhere") {
    throwingElsewhere();
  }
  if (mode == "caught-then-uncaught") {
    caughtThenUncaught();
  }
  if (mode == "draw-during-report") {
    drawDuringReport();
  }
  if (mode == "erase-on-term-here" || mode == "erase-on-term-elsewhere") {
    eraseOnTerm(mode == "erase-on-term-elsewhere");
  }
  return kUnknownMode;
}

// The pause of the draw: until the long report, begun meanwhile on the main
// thread, has filled standard error's pipe (which nobody reads yet) and so
// has been claimed, however long that takes; where the pipe's fill cannot be
// seen, a while.
namespace {
void waitForTheReportToBlock() {
#if defined(F_GETPIPE_SZ) && defined(FIONREAD)
  const int capacity = ::fcntl(2, F_GETPIPE_SZ);
  int queued = 0;
  if (capacity > 0 && ::ioctl(2, FIONREAD, &queued) == 0) {
    while (::ioctl(2, FIONREAD, &queued) == 0 && queued < capacity) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return;
  }
#endif
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
}
}  // namespace

// The program's own allocation function, as the standard one but for the
// pause above.
void* operator new(std::size_t size) {
  if (pauseInNextLineAllocation && size >= kStatusWidth) {
    pauseInNextLineAllocation = false;
    pausedInAllocation = true;
    waitForTheReportToBlock();
  }
  return plainAllocation(size);
}
void operator delete(void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t /*size*/) noexcept { std::free(block); }
