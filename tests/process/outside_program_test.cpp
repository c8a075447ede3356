// The stops in situations of real programs, each in its own process: the
// public probe, a program that uses the public headers alone, linked against
// the static library and (where there is one) the shared one, run in every
// case.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <string>
#include <utility>
#include <vector>

#include "support/build_facts.hpp"
#include "support/subprocess.hpp"
#include "support/trace_shape.hpp"

namespace strcalc::testing {
namespace {

const std::vector<std::string> kPublicProbes = {STRCALC_PUBLIC_PROBES};

const std::string kTracebackHeader = "Traceback (most recent call last)\n";
const std::string kSegmentationMessage =
    "SIGSEGV: Illegal storage access. (Attempt to read from nil?)\n";

ProcessResult run(const std::string& probe, std::vector<std::string> args,
                  const ProcessOptions& options = {}) {
  args.insert(args.begin(), probe);
  return runProcess(args, options);
}

// A trace line of the probe's own file, as the reports print it.
std::string probeLine(const std::string& procname, int level = 0) {
  const std::string file =
      level > 0 ? "public_probe.cpp(" + std::to_string(level) + ")" : "public_probe.cpp";
  return file + std::string(25 - file.size(), ' ') + procname + "\n";
}

// The live traceback of `frames` "nest" frames, the innermost just pushed.
std::string nestTracebackAtTheLimit(int frames) {
  std::string text = kTracebackHeader;
  for (int level = 1; level <= frames; ++level) {
    if (level == frames - 95) {
      text.append("(").append(std::to_string(frames - 127)).append(" calls omitted) ...\n");
    }
    if (level <= 31 || level > frames - 96) {
      text += probeLine("nest", level == frames ? 0 : level);
    }
  }
  return text;
}

TEST(OutsideProgram, DepthStopAtTheEndOfTheMachineStackKeepsItsReport) {
  // As the probe's test of the same: 768 bytes of stack left, less than the
  // first call through an entry bound on first use needs, in every build
  // type (the probe's own push is unoptimised in a debug build). The
  // sanitizers and s390x need more in every call.
  const char* const margin = kSanitized ? "16384" : kS390x ? "1024" : "768";
  for (const std::string& probe : kPublicProbes) {
    SCOPED_TRACE(probe);
    const ProcessResult result = run(probe, {"depth-at-stack-end", margin});
    EXPECT_EQ(result.termSignal, 0);
    EXPECT_EQ(result.err, nestTracebackAtTheLimit(2001) + "Stack overflow\n");
    EXPECT_EQ(result.exitStatus, 1);
  }
}

struct DestructorCase {
  const char* what;
  std::vector<std::string> args;
};

TEST(OutsideProgram, OverflowInADestructorGetsItsReport) {
  const DestructorCase cases[] = {
      {"a thread_local made before the thread's first push",
       {"overflow-in-thread-local", "before"}},
      {"a thread_local made after the thread's first push", {"overflow-in-thread-local", "after"}},
      {"a static object, after main has returned", {"overflow-in-static-destructor"}},
  };
  ProcessOptions options;
  options.stackLimit = 1024 * 1024;
  // Which destructor runs when is up to the threads' timing: each case runs
  // several times.
  constexpr int kRuns = 8;
  for (const std::string& probe : kPublicProbes) {
    for (const DestructorCase& c : cases) {
      SCOPED_TRACE(probe + ": " + c.what);
      for (int run = 0; run < kRuns; ++run) {
        const ProcessResult result = testing::run(probe, c.args, options);
        ASSERT_EQ(result.termSignal, 0) << result.err;
        ASSERT_EQ(result.err.rfind(kTracebackHeader + probeLine("deepRecursion", 1), 0), 0u)
            << result.err;
        ASSERT_TRUE(result.err.ends_with("deepRecursion\n" + kSegmentationMessage)) << result.err;
        ASSERT_EQ(result.exitStatus, 1);
      }
    }
  }
}

// How many times a race's test runs its process: enough that a stop lost in
// one run of ten fails the test nearly always. Fewer under emulation, where a
// process starts slowly.
#ifdef STRCALC_TESTS_EMULATED
constexpr int kRaceRuns = 6;
#else
constexpr int kRaceRuns = 40;
#endif

// Long enough for any run that does not hang, on a loaded machine under
// emulation too.
constexpr int kTimeLimitMs = 60 * 1000;

TEST(OutsideProgram, FramesLargerThanAPageOverflowIntoAGuardNeverTheSignalStack) {
  const DestructorCase cases[] = {
      {"the thread's body", {"big-frames", "body"}},
      {"a thread_local made before the thread's first push", {"big-frames", "before"}},
      {"a thread_local made after the thread's first push", {"big-frames", "after"}},
  };
  ProcessOptions options;
  options.timeLimitMs = kTimeLimitMs;
  for (const std::string& probe : kPublicProbes) {
    for (const DestructorCase& c : cases) {
      SCOPED_TRACE(probe + ": " + c.what);
      for (int run = 0; run < kRaceRuns; ++run) {
        const ProcessResult result = testing::run(probe, c.args, options);
        ASSERT_FALSE(result.timedOut) << "run " << run;
        ASSERT_EQ(result.termSignal, 0) << "run " << run << ": " << result.err;
        ASSERT_EQ(result.err.rfind(kTracebackHeader + probeLine("bigFrames", 1), 0), 0u)
            << "run " << run << ": " << result.err;
        ASSERT_TRUE(result.err.ends_with("bigFrames\n" + kSegmentationMessage))
            << "run " << run << ": " << result.err;
        ASSERT_EQ(result.exitStatus, 1) << "run " << run;
      }
    }
  }
}

TEST(OutsideProgram, OutOfMemoryAtAnyDepthSaysSo) {
  if (kSanitized) {
    GTEST_SKIP() << "the sanitizers report an impossible allocation themselves";
  }
  for (const std::string& probe : kPublicProbes) {
    for (const char* frames : {"1", "1999", "2000"}) {
      SCOPED_TRACE(probe + ", frames: " + frames);
      const ProcessResult result = run(probe, {"out-of-memory-at-depth", frames});
      EXPECT_EQ(result.out, "out of memory\n");
      EXPECT_EQ(result.err, "");
      EXPECT_EQ(result.exitStatus, 1);
    }
  }
}

// The report of the probe's "raiser" for a ValueError of `message`, its
// trace lines normalized.
std::string longReport(const std::string& message) {
  return "public_probe.cpp(*) raiser\n"
         "error.cpp(*) sysFatal\n"
         "Error: unhandled exception: " +
         message + " [ValueError]\n";
}

const std::string kLongMessage(std::size_t{300} * 1000, 'm');

// Whether `err` is the whole long report; a failure tells how many bytes came,
// not the 300 KB themselves.
::testing::AssertionResult isTheLongReport(const std::string& err) {
  const std::string got = normalizeTraceLines(err);
  const std::string expected = longReport(kLongMessage);
  if (got == expected) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure()
         << "standard error has " << err.size() << " bytes, starting " << err.substr(0, 200);
}

TEST(OutsideProgram, ForkedChildOfAReportingProcessReportsItsOwnStop) {
  if (kWindows) {
    GTEST_SKIP() << "Windows has no fork";
  }
  ProcessOptions options;
  options.stderrHeldUntil = "release\n";
  // The child's report, on its standard output, trace lines normalized.
  const std::string faulted = kTracebackHeader + "public_probe.cpp child\n" + kSegmentationMessage;
  const std::string raised =
      "public_probe.cpp child\n"
      "error.cpp(*) sysFatal\n"
      "Error: unhandled exception: in the child [ValueError]\n";
  for (const std::string& probe : kPublicProbes) {
    for (const auto& [how, childReport] :
         {std::pair{"fault", faulted}, std::pair{"raise", raised}}) {
      SCOPED_TRACE(probe + ": " + how);
      const ProcessResult result = run(probe, {"fork-during-report", how}, options);
      EXPECT_EQ(normalizeTraceLines(result.out), childReport + "child:1\nrelease\n");
      EXPECT_TRUE(isTheLongReport(result.err));
      EXPECT_EQ(result.exitStatus, 1);
    }
  }
}

TEST(OutsideProgram, RaiseWhoseReportCannotAllocateStillReportsAndEnds) {
  for (const std::string& probe : kPublicProbes) {
    SCOPED_TRACE(probe);
    const ProcessResult result = run(probe, {"report-without-memory"});
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(normalizeTraceLines(result.err),
              "public_probe.cpp(*) raiser\n"
              "add.cpp(*) Add\n"
              "add.cpp(*) Add\n"
              "parse_int.cpp parseInt\n"
              "Error: unhandled exception: invalid integer: x [ValueError]\n");
    EXPECT_EQ(result.exitStatus, 1);
  }
}

TEST(OutsideProgram, ExitWhileAnotherThreadReportsWaitsForTheWholeReport) {
  ProcessOptions options;
  options.stderrHeldUntil = "returning\n";
  options.stderrHoldDelayMs = 100;  // time for main's return to reach exit
  // A race at heart: several runs.
  constexpr int kRuns = 6;
  for (const std::string& probe : kPublicProbes) {
    SCOPED_TRACE(probe);
    for (int run = 0; run < kRuns; ++run) {
      const ProcessResult result = testing::run(probe, {"exit-during-report"}, options);
      ASSERT_EQ(result.out, "returning\n");
      ASSERT_TRUE(isTheLongReport(result.err));
      ASSERT_EQ(result.exitStatus, 1);
    }
  }
}

struct EndCase {
  const char* what;
  std::vector<std::string> args;
  bool fault = false;  // the report is the fault's, not the long one
  bool posixOnly = false;
};

TEST(OutsideProgram, ReportBegunWhileTheProcessEndsIsWholeWithStatus1) {
  const EndCase cases[] = {
      {"a raise in a static object's destructor", {"stop-in-static-destructor", "raise"}},
      // Standard error is full from the start, so the fault's short report
      // cannot leave before the test reads.
      {"a fault in a static object's destructor", {"stop-in-static-destructor", "fault"}, true},
      {"a raise in a thread_local object's destructor", {"raise-in-thread-local-destructor"}},
      {"quick_exit during a report", {"quick-exit-during-report"}, false, true},
  };
  const std::string faultReport = kTracebackHeader + probeLine("faulter") + kSegmentationMessage;
  // A race at heart: several runs of each.
  constexpr int kRuns = 3;
  for (const std::string& probe : kPublicProbes) {
    for (const EndCase& c : cases) {
      SCOPED_TRACE(probe + ": " + c.what);
      ProcessOptions options;
      options.stderrHeldUntil = "returning\n";
      // Time for the destructor to begin the stop and return, and for an end
      // that did not wait to be over.
      options.stderrHoldDelayMs = 500;
      options.stderrFull = c.fault;
      if (c.posixOnly && kWindows) {
        continue;  // no quick_exit in the C runtime there
      }
      if (unsupportedReason(options) != nullptr) {
        continue;
      }
      for (int run = 0; run < kRuns; ++run) {
        const ProcessResult result = testing::run(probe, c.args, options);
        ASSERT_EQ(result.out, "returning\n");
        if (c.fault) {
          ASSERT_EQ(result.err, faultReport);
        } else {
          ASSERT_TRUE(isTheLongReport(result.err));
        }
        ASSERT_EQ(result.exitStatus, 1);
      }
    }
  }
}

TEST(OutsideProgram, InterruptOnTheThreadThatWritesTheReportLeavesItWhole) {
  ProcessOptions options;
  // The report fills the pipe and waits; once it is seen full, the interrupt
  // lands on its thread, the only one, and has had time to end the process,
  // if it does, before a byte is read. (Windows cannot see the fill: a while
  // after "ready" instead.)
  options.signalWhenReady = SIGINT;
  options.signalWhenStderrBlocked = true;
  options.signalDelayMs = 200;
  options.stderrHeldUntil = "ready\n";
  options.stderrHoldDelayMs = 100;
  constexpr int kRuns = 5;
  for (const std::string& probe : kPublicProbes) {
    SCOPED_TRACE(probe);
    for (int run = 0; run < kRuns; ++run) {
      const ProcessResult result = testing::run(probe, {"sigint-during-report"}, options);
      ASSERT_EQ(result.out, "ready\n");
      ASSERT_TRUE(isTheLongReport(result.err));
      ASSERT_EQ(result.exitStatus, 1);
    }
  }
}

TEST(OutsideProgram, ExitFromTheProgramsHandlerOnTheReportingThreadLeavesTheReportWhole) {
  if (kWindows) {
    GTEST_SKIP() << "no handler of the program's runs on a thread there but the one the system "
                    "starts for a console event";
  }
  ProcessOptions options;
  // The signal has reached its handler before "sent" is printed (it wakes
  // the thread in its write); the delay gives an end that does not wait a
  // moment more to be over before a byte is read.
  options.stderrHeldUntil = "sent\n";
  options.stderrHoldDelayMs = 20;
  options.timeLimitMs = kTimeLimitMs;
  constexpr int kRuns = 3;
  for (const std::string& probe : kPublicProbes) {
    for (const char* how : {"quick", "exit"}) {
      SCOPED_TRACE(probe + ": " + how);
      for (int run = 0; run < kRuns; ++run) {
        const ProcessResult result =
            testing::run(probe, {"exit-on-signal-during-report", how}, options);
        ASSERT_FALSE(result.timedOut);
        ASSERT_EQ(result.out, "sent\n");
        ASSERT_TRUE(isTheLongReport(result.err));
        ASSERT_EQ(result.exitStatus, 1);
      }
    }
    // A fault's signal is never held back (a fault held back would end the
    // process by its signal): the program's handler of one ends the process
    // at once (before "sent", it may be), and with the report's status, not
    // its own.
    SCOPED_TRACE(probe + ": a handler of the program's for SIGSEGV");
    const ProcessResult result =
        testing::run(probe, {"exit-on-signal-during-report", "fault-handler"}, options);
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.termSignal, 0);
    EXPECT_EQ(result.exitStatus, 1);
  }
}

TEST(OutsideProgram, RaiseOnAThreadThatTheEndingProcessJoinsIsReported) {
  const std::vector<std::string> poolProbes = {STRCALC_POOL_PROBES};
  if (poolProbes.empty()) {
    GTEST_SKIP() << "the system ends every other thread of the process before a library's "
                    "destructors run";
  }
  ProcessOptions options;
  options.timeLimitMs = kTimeLimitMs;
  constexpr int kRuns = 4;
  for (const std::string& probe : poolProbes) {
    SCOPED_TRACE(probe);
    for (int run = 0; run < kRuns; ++run) {
      const ProcessResult result = testing::run(probe, {}, options);
      ASSERT_FALSE(result.timedOut) << "run " << run << ": the process hung";
      ASSERT_EQ(result.out, "returning\n");
      ASSERT_EQ(normalizeTraceLines(result.err),
                "pool_probe.cpp(*) poolTask\n"
                "add.cpp(*) Add\n"
                "add.cpp(*) Add\n"
                "parse_int.cpp parseInt\n"
                "Error: unhandled exception: invalid integer: x [ValueError]\n");
      ASSERT_EQ(result.exitStatus, 1);
    }
  }
}

TEST(OutsideProgram, SigintIgnoredAtStartStaysIgnored) {
  ProcessOptions options;
  options.sigintIgnored = true;
  if (const char* reason = unsupportedReason(options)) {
    GTEST_SKIP() << reason;
  }
  for (const std::string& probe : kPublicProbes) {
    SCOPED_TRACE(probe);
    const ProcessResult result = run(probe, {"raise-itself-sigint"}, options);
    EXPECT_EQ(result.out, "running on\n");
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.exitStatus, 0);
  }
}

struct BufferedCase {
  const char* how;
  std::vector<std::string> outs;  // what standard output may hold
  StreamMode stdoutMode = StreamMode::kPipe;
};

TEST(OutsideProgram, BufferedOutputLeavesBeforeTheRaiseEndsTheProcess) {
  const BufferedCase cases[] = {
      {"", {"by printf\nby cout\n"}},
      // The C++ streams then buffer apart from the C ones: both lines come, in
      // an order the streams' own flushing decides.
      {"unsynced", {"by cout\nby printf\n", "by printf\nby cout\n"}},
      // Another thread holds standard output: its buffer stays, and the raise
      // does not wait for it.
      {"held", {""}},
      // Standard output's reader is gone: its lines are lost, not the report
      // and the status.
      {"", {""}, StreamMode::kBrokenPipe},
  };
  for (const std::string& probe : kPublicProbes) {
    for (const BufferedCase& c : cases) {
      SCOPED_TRACE(probe + ": " + c.how);
      if (kWindows && std::string(c.how) == "held") {
        continue;  // the C runtime there cannot try a stream's lock: the raise would wait
      }
      ProcessOptions options;
      options.stdoutMode = c.stdoutMode;
      const ProcessResult result = run(probe, {"buffered-then-raise", c.how}, options);
      EXPECT_NE(std::find(c.outs.begin(), c.outs.end(), result.out), c.outs.end()) << result.out;
      EXPECT_EQ(normalizeTraceLines(result.err),
                "public_probe.cpp(*) raiser\n"
                "add.cpp(*) Add\n"
                "parse_int.cpp parseInt\n"
                "Error: unhandled exception: invalid integer: x [ValueError]\n");
      EXPECT_EQ(result.exitStatus, 1);
    }
  }
}

}  // namespace
}  // namespace strcalc::testing
