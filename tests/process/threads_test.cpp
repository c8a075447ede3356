// Several threads in one process: each thread's pushes, raises and stops see
// only its own chain, and the process writes one report whatever happens at
// once.
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

#include "probe/thread_modes.hpp"
#include "support/subprocess.hpp"
#include "support/trace_shape.hpp"

namespace strcalc::testing {
namespace {

ProcessResult probe(const std::string& mode) { return runProcess({STRCALC_PROBE, mode}); }

const std::string kTracebackHeader = "Traceback (most recent call last)\n";
const std::string kSegmentationMessage =
    "SIGSEGV: Illegal storage access. (Attempt to read from nil?)\n";

TEST(Threads, DepthCountsTheThreadsOwnFramesOnly) {
  // 1990 frames on one thread and 100 on another: neither reaches the limit.
  const ProcessResult result = probe("beside-deep");
  EXPECT_EQ(result.out, "result:6\n");
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.exitStatus, 0);
}

TEST(Threads, TwoFaultsAtOnceWriteOneWholeReport) {
  const ProcessResult result = probe("two-faults");
  const std::string one = "thread_modes.cpp(1)      faulter\n";
  const std::string two = "thread_modes.cpp(2)      faulter\n";
  EXPECT_TRUE(result.err == kTracebackHeader + one + kSegmentationMessage ||
              result.err == kTracebackHeader + two + kSegmentationMessage)
      << result.err;
  EXPECT_EQ(result.exitStatus, 1);
}

TEST(Threads, TwoRaisesAtOnceWriteOneWholeReport) {
  const ProcessResult result = probe("two-raises");
  const auto report = [](int which, const char* message) {
    return "thread_modes.cpp(" + std::to_string(which) +
           ")      raiser\n"
           "error.cpp(*) sysFatal\n"
           "Error: unhandled exception: " +
           message + " [ValueError]\n";
  };
  const std::string err = normalizeTraceLines(result.err);
  EXPECT_TRUE(err == normalizeTraceLines(report(1, "first")) ||
              err == normalizeTraceLines(report(2, "second")))
      << result.err;
  EXPECT_EQ(result.exitStatus, 1);
}

TEST(Threads, MachineStackOverflowOnASecondThreadGetsItsReport) {
  const ProcessResult result = probe("overflow-on-thread");
  const std::string err = normalizeTraceLines(result.err);
  // The overflowing thread's frames alone, from its outermost on: the main
  // thread's frame is not among them.
  EXPECT_EQ(err.rfind(kTracebackHeader + "probe_main.cpp(*) deepRecursion\n", 0), 0u) << result.err;
  EXPECT_EQ(err.find("main\n"), std::string::npos) << result.err;
  EXPECT_TRUE(err.ends_with("probe_main.cpp(*) deepRecursion\n" + kSegmentationMessage))
      << result.err;
  EXPECT_EQ(result.exitStatus, 1);
}

// Raises with other threads about: each report holds the raising thread's
// frames only, and an error scope is its own thread's.
struct RaiseCase {
  const char* what;
  const char* mode;
  const char* out;
  const char* err;  // trace lines normalized
};

const RaiseCase kRaises[] = {
    {"a raise while four threads evaluate Add", "raise-among-threads", "",
     "thread_modes.cpp(*) raiser\n"
     "add.cpp(*) Add\n"
     "add.cpp(*) Add\n"
     "parse_int.cpp parseInt\n"
     "Error: unhandled exception: invalid integer: x [ValueError]\n"},
    {"a raise while another thread keeps a ThrowErrors scope", "throwing-elsewhere", "",
     "thread_modes.cpp(*) raiser\n"
     "add.cpp(*) Add\n"
     "parse_int.cpp parseInt\n"
     "Error: unhandled exception: invalid integer: x [ValueError]\n"},
    {"a caught error, then a raise after the scope", "caught-then-uncaught",
     "caught:invalid integer: x [ValueError]\nresult:3\n",
     "thread_modes.cpp(*) raiser\n"
     "add.cpp(*) Add\n"
     "parse_int.cpp parseInt\n"
     "Error: unhandled exception: invalid integer: y [ValueError]\n"},
};

TEST(Threads, EachRaiseReportsItsOwnThreadsFramesAndHonoursItsOwnScope) {
  for (const RaiseCase& c : kRaises) {
    SCOPED_TRACE(c.what);
    const ProcessResult result = probe(c.mode);
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(normalizeTraceLines(result.err), c.err);
    EXPECT_EQ(result.exitStatus, 1);
  }
}

TEST(Threads, StatusLineIsNeverDrawnOnceAReportHasBegun) {
  // The report is claimed while a draw has begun and is paused, and is long
  // enough to wait for its reader meanwhile: a draw that went on after the
  // claim would land after the erasure, inside the report or after it.
  ProcessOptions options;
  options.stderrHeldUntil = "ready\n";
  options.stderrHoldDelayMs = 300;
  const std::string drawn = "\rstatus";
  const std::string erased = "\r      \r";
  const std::string report =
      "thread_modes.cpp raiser\n"
      "error.cpp(*) sysFatal\n"
      "Error: unhandled exception: " +
      std::string(kLongMessage, 'm') + " [ValueError]\n";
  constexpr int kRuns = 3;
  for (int run = 0; run < kRuns; ++run) {
    const ProcessResult result = runProcess({STRCALC_PROBE, "draw-during-report"}, options);
    const bool whole =
        result.err.starts_with(drawn + erased) &&
        normalizeTraceLines(result.err.substr(drawn.size() + erased.size())) == report;
    // A failure shows where a line begins after the erasure, not the bytes.
    ASSERT_TRUE(whole) << "run " << run << ": " << result.err.size() << " bytes, a line from byte "
                       << result.err.find('x');
    ASSERT_EQ(result.exitStatus, 1);
  }
}

TEST(Threads, StatusLineErasedFromAHandlerIsNeverDrawnAgain) {
  ProcessOptions options;
  options.signalWhenReady = SIGTERM;
  options.signalDelayMs = 20;  // while lines are drawn as fast as they can be
  if (const char* reason = unsupportedReason(options)) {
    GTEST_SKIP() << reason;
  }
  for (const char* mode : {"erase-on-term-here", "erase-on-term-elsewhere"}) {
    SCOPED_TRACE(mode);
    constexpr int kRuns = 5;
    for (int run = 0; run < kRuns; ++run) {
      const ProcessResult result = runProcess({STRCALC_PROBE, mode}, options);
      ASSERT_EQ(result.out, "ready\n");
      // Whole lines, then the erasure, and nothing after it.
      const std::string erased = "\r      \r";
      ASSERT_TRUE(result.err.ends_with(erased)) << result.err.substr(result.err.size() - 40);
      std::string drawn = result.err.substr(0, result.err.size() - erased.size());
      while (drawn.ends_with("\rstatus")) {
        drawn.resize(drawn.size() - 7);
      }
      ASSERT_EQ(drawn, "");
      ASSERT_EQ(result.termSignal, SIGTERM);
    }
  }
}

}  // namespace
}  // namespace strcalc::testing
