// The fatal stops, each in its own process: signals, call depth, memory and
// broken standard streams.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "support/build_facts.hpp"
#include "support/subprocess.hpp"
#include "support/trace_shape.hpp"

namespace strcalc::testing {
namespace {

ProcessResult probe(const std::vector<std::string>& args, const ProcessOptions& options = {}) {
  std::vector<std::string> command;
  command.reserve(args.size() + 1);
  command.emplace_back(STRCALC_PROBE);
  command.insert(command.end(), args.begin(), args.end());
  return runProcess(command, options);
}

ProcessOptions signalWhenReady(int signal) {
  ProcessOptions options;
  options.signalWhenReady = signal;
  return options;
}

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t begin = 0;
  while (begin < text.size()) {
    const std::size_t end = text.find('\n', begin);
    lines.push_back(text.substr(begin, end - begin));
    if (end == std::string::npos) {
      break;
    }
    begin = end + 1;
  }
  return lines;
}

// A frame line of the probe's "nest" frames at nesting level `level`.
std::string nestLine(int level) {
  const std::string file = "probe_main.cpp(" + std::to_string(level) + ")";
  return file + std::string(25 - file.size(), ' ') + "nest";
}

// The probe's exit status when the processor does not raise a fault.
constexpr int kNoTrap = 3;

const std::string kTracebackHeader = "Traceback (most recent call last)\n";
const std::string kProbeFrame = "probe_main.cpp(1)        probe\n";

struct SignalCase {
  const char* name;
  int signal;
  const char* message;
};

// Names the case in test output.
void PrintTo(const SignalCase& c, std::ostream* os) { *os << c.name; }

const SignalCase kSignals[] = {
    {"SIGINT", SIGINT, "SIGINT: Interrupted by Ctrl-C.\n"},
    {"SIGSEGV", SIGSEGV, "SIGSEGV: Illegal storage access. (Attempt to read from nil?)\n"},
    {"SIGABRT", SIGABRT, "SIGABRT: Abnormal termination.\n"},
    {"SIGFPE", SIGFPE, "SIGFPE: Arithmetic error.\n"},
    {"SIGILL", SIGILL, "SIGILL: Illegal operation.\n"},
};

// Each signal the program handles, sent from outside while the probe waits.
class SentSignal : public ::testing::TestWithParam<SignalCase> {
 protected:
  void SetUp() override {
    if (const char* reason = unsupportedReason(signalWhenReady(GetParam().signal))) {
      GTEST_SKIP() << reason;
    }
  }
};

TEST_P(SentSignal, PrintsTheLiveChainAndItsMessage) {
  const SignalCase& c = GetParam();
  const ProcessResult result = probe({"wait"}, signalWhenReady(c.signal));
  EXPECT_EQ(result.out, "ready\n");
  EXPECT_EQ(result.err, kTracebackHeader + kProbeFrame + c.message);
  EXPECT_EQ(result.exitStatus, 1);
}

TEST_P(SentSignal, EmptyChainSaysSo) {
  const SignalCase& c = GetParam();
  const ProcessResult result = probe({"wait-bare"}, signalWhenReady(c.signal));
  EXPECT_EQ(result.err, std::string("No stack traceback available\n") + c.message);
  EXPECT_EQ(result.exitStatus, 1);
}

TEST_P(SentSignal, DeliveredWhileAddRuns) {
  const SignalCase& c = GetParam();
  ProcessOptions options = signalWhenReady(c.signal);
  options.signalDelayMs = 20;  // well into the loop, where nearly all time is inside Add
  const ProcessResult result = probe({"add-loop", "1,2,3\\n-4,,5_000"}, options);
  const std::vector<std::string> lines = linesOf(normalizeTraceLines(result.err));
  ASSERT_GE(lines.size(), 4u) << result.err;
  EXPECT_EQ(lines[0] + "\n", kTracebackHeader);
  EXPECT_EQ(lines[1], "probe_main.cpp(*) probe");
  EXPECT_EQ(lines[2], "add.cpp(*) Add");
  // Whatever Add was doing, every line in between is a well-formed frame of
  // the calculator, innermost last.
  for (std::size_t i = 3; i + 1 < lines.size(); ++i) {
    EXPECT_TRUE(lines[i] == "add.cpp(*) Add" || lines[i] == "add.cpp Add" ||
                lines[i].rfind("split.cpp ", 0) == 0 || lines[i].rfind("parse_int.cpp", 0) == 0 ||
                lines[i].rfind("decimal_text.cpp ", 0) == 0 ||
                lines[i].rfind("error.cpp", 0) == 0 || lines[i].rfind("std_streams.cpp", 0) == 0)
        << lines[i];
  }
  EXPECT_EQ(lines.back() + "\n", c.message);
  EXPECT_EQ(result.exitStatus, 1);
}

INSTANTIATE_TEST_SUITE_P(FatalSignal, SentSignal, ::testing::ValuesIn(kSignals),
                         [](const ::testing::TestParamInfo<SignalCase>& info) {
                           return std::string(info.param.name);
                         });

struct FaultCase {
  const char* mode;
  const char* message;
};

TEST(FatalSignal, RealFaultsInTheProgram) {
  const FaultCase faults[] = {
      {"null-write", "SIGSEGV: Illegal storage access. (Attempt to read from nil?)\n"},
      {"illegal-instruction", "SIGILL: Illegal operation.\n"},
      {"abort", "SIGABRT: Abnormal termination.\n"},
  };
  for (const FaultCase& c : faults) {
    SCOPED_TRACE(c.mode);
    const ProcessResult result = probe({c.mode});
    EXPECT_EQ(result.err, kTracebackHeader + kProbeFrame + c.message);
    EXPECT_EQ(result.exitStatus, 1);
  }
}

TEST(FatalSignal, RealDivisionByZero) {
  const ProcessResult result = probe({"divide-by-zero"});
  if (result.exitStatus == kNoTrap && result.err.empty()) {
    GTEST_SKIP() << "integer division by zero does not trap on this processor: it gives a quotient";
  }
  EXPECT_EQ(result.err, kTracebackHeader + kProbeFrame + "SIGFPE: Arithmetic error.\n");
  EXPECT_EQ(result.exitStatus, 1);
}

TEST(FatalSignal, MachineStackOverflowStillGetsItsReport) {
  ProcessOptions options;
  options.stackLimit = 1024 * 1024;
  const ProcessResult result = probe({"deep-recursion"}, options);
  const std::vector<std::string> lines = linesOf(result.err);
  ASSERT_GE(lines.size(), 5u) << result.err;
  EXPECT_EQ(lines.front() + "\n", kTracebackHeader);
  EXPECT_EQ(lines[1] + "\n", kProbeFrame);
  // Then deepRecursion at consecutive levels from 1 on, innermost last; how
  // many depends on the stack, so past 128 frames an omission line stands for
  // the levels left out.
  int level = 1;
  for (std::size_t i = 2; i + 1 < lines.size(); ++i, ++level) {
    if (lines[i].rfind('(', 0) == 0) {
      EXPECT_NE(lines[i].find(" calls omitted) ..."), std::string::npos) << lines[i];
      level += static_cast<int>(std::strtol(lines[i].c_str() + 1, nullptr, 10)) - 1;
      continue;
    }
    const std::string file = "probe_main.cpp(" + std::to_string(level) + ")";
    EXPECT_EQ(lines[i], file + std::string(25 - file.size(), ' ') + "deepRecursion");
  }
  EXPECT_LT(level, 2000) << "the depth stop came first";
  EXPECT_EQ(lines.back() + "\n", "SIGSEGV: Illegal storage access. (Attempt to read from nil?)\n");
  EXPECT_EQ(result.exitStatus, 1);
}

// The handler reads a frame whose name is unreadable and faults; the claim on
// the report ends the process at once instead of letting the fault kill it.
void expectFaultInsideTheHandlerEndsWithStatusOne(const char* mode) {
  const ProcessResult result = probe({mode});
  EXPECT_EQ(result.termSignal, 0);
  EXPECT_EQ(result.exitStatus, 1);
}

TEST(FatalSignal, FaultInsideTheHandlerEndsWithStatusOne) {
  expectFaultInsideTheHandlerEndsWithStatusOne("corrupt-chain-fault");
}

TEST(FatalSignal, FaultInsideTheHandlerOfARaisedSignalEndsWithStatusOne) {
  if (kWindows) {
    GTEST_SKIP() << "raise(SIGINT) goes to the C runtime's own handler on Windows; Ctrl-C is a "
                    "console event there";
  }
  expectFaultInsideTheHandlerEndsWithStatusOne("corrupt-chain");
}

TEST(FatalSignal, InterruptWhileTheProgramWritesItsReportLeavesItWhole) {
  // Standard error is full when the program starts, so the report of its
  // second operand (the runtime's, with --trace) waits; the interrupt lands
  // on the program's one thread once it is seen blocked in that write.
  ProcessOptions options = signalWhenReady(SIGINT);
  options.readyText = "1\n";
  options.signalWhenStderrBlocked = true;
  options.stderrFull = true;
  // Read once the interrupt has had time to end the process, if it does.
  options.stderrHeldUntil = "1\n";
  options.stderrHoldDelayMs = 100;
  if (const char* reason = unsupportedReason(options)) {
    GTEST_SKIP() << reason;
  }
  constexpr int kRuns = 5;
  for (int run = 0; run < kRuns; ++run) {
    const ProcessResult result =
        runProcess({STRCALC_PROGRAM, "--trace", "-e", "1", "-e", "1,x"}, options);
    ASSERT_EQ(result.out, "1\n");
    ASSERT_TRUE(result.err.ends_with(
        "\nError: unhandled exception: -e:1:3: invalid integer: x [ValueError]\n"))
        << result.err;
    ASSERT_EQ(result.exitStatus, 1);
  }
}

// The live traceback of a chain of `frames` "nest" frames, as the fatal
// stops print it: outermost first, at most 128 lines. A frame that was just
// pushed has not set its line yet.
std::string nestTraceback(int frames, bool innermostJustPushed = false) {
  std::vector<int> levels;
  for (int level = 1; level <= frames; ++level) {
    if (frames <= 128 || level <= 31 || level > frames - 96) {
      levels.push_back(level);
    }
  }
  std::string text = kTracebackHeader;
  for (const int level : levels) {
    if (frames > 128 && level == frames - 95) {
      text.append("(").append(std::to_string(frames - 127)).append(" calls omitted) ...\n");
    }
    text +=
        level == frames && innermostJustPushed ? "probe_main.cpp           nest" : nestLine(level);
    text += "\n";
  }
  return text;
}

TEST(LiveTraceback, ListsAllOf128Frames) {
  const ProcessResult result = probe({"nest", "128", "wait"}, signalWhenReady(SIGINT));
  EXPECT_EQ(result.err, nestTraceback(128) + "SIGINT: Interrupted by Ctrl-C.\n");
  EXPECT_EQ(linesOf(result.err).size(), 1u + 128u + 1u);
}

TEST(LiveTraceback, OmitsTheMiddleOf129Frames) {
  const ProcessResult result = probe({"nest", "129", "wait"}, signalWhenReady(SIGINT));
  EXPECT_EQ(result.err, nestTraceback(129) + "SIGINT: Interrupted by Ctrl-C.\n");
  EXPECT_NE(result.err.find("\n(2 calls omitted) ...\n"), std::string::npos);
  EXPECT_EQ(linesOf(result.err).size(), 1u + 128u + 1u);
}

TEST(LiveTraceback, OutgrowsTheStopsFixedBuffer) {
  // 60 frames of about 190 bytes each: the report passes through the stops'
  // buffer more than twice and must come out whole.
  constexpr int kFrames = 60;
  const std::string name(
      "aProcedureWithAVeryLongName_aProcedureWithAVeryLongName_aProcedureWithAVeryLongName_"
      "aProcedureWithAVeryLongName_aProcedureWithAVeryLongName_aProcedureWithAVeryLongName");
  std::string expected = kTracebackHeader;
  for (int level = 1; level <= kFrames; ++level) {
    const std::string file = "probe_main.cpp(" + std::to_string(level) + ")";
    expected.append(file).append(25 - file.size(), ' ').append(name).append("\n");
  }
  expected += "SIGSEGV: Illegal storage access. (Attempt to read from nil?)\n";
  ASSERT_GT(expected.size(), 2u * 4096u);
  const ProcessResult result = probe({"long-names", std::to_string(kFrames)});
  EXPECT_EQ(result.err, expected);
  EXPECT_EQ(result.exitStatus, 1);
}

TEST(StackOverflow, DepthLimitStopsAtTheFrameJustPushed) {
  const ProcessResult result = probe({"nest", "2001"});
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, nestTraceback(2001, true) + "Stack overflow\n");
  EXPECT_NE(result.err.find("\n(1874 calls omitted) ...\n"), std::string::npos);
  EXPECT_EQ(result.exitStatus, 1);
}

TEST(StackOverflow, DepthLimitReachedAtTheEndOfTheMachineStackKeepsItsReport) {
  // The frame that reaches depth 2000 comes with only 768 bytes of machine
  // stack left: less than a stop that formats its report on the stack would
  // need (about 6 KiB), and less than the first call through an entry that
  // the dynamic linker binds on first use (the probe is linked that way),
  // which saves the processor's extended state on the stack (over 1 KiB on
  // any x86-64 with AVX). The sanitizers' instrumentation needs more in every
  // call, and s390x gives every call a 160-byte register save area, so the
  // stop's own few calls need more of the stack there.
  const char* const margin = kSanitized ? "16384" : kS390x ? "1024" : "768";
  const ProcessResult result = probe({"depth-at-stack-end", margin});
  EXPECT_EQ(result.termSignal, 0);
  EXPECT_EQ(result.err, nestTraceback(2001, true) + "Stack overflow\n");
  EXPECT_EQ(result.exitStatus, 1);
}

TEST(StackOverflow, OneFrameBelowTheLimitRunsOn) {
  const ProcessResult result = probe({"nest", "2000"});
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.exitStatus, 0);
}

TEST(OutOfMemory, ExhaustionPrintsOnStandardOutputAndExitsOneWhetherOrNotItGetsOut) {
  if (kSanitized) {
    GTEST_SKIP() << "the sanitizers reserve more address space than the limit allows";
  }
  ProcessOptions limited;
  limited.addressSpaceLimit = 512U * 1024 * 1024;
  if (const char* reason = unsupportedReason(limited)) {
    GTEST_SKIP() << reason;
  }
  for (const StreamMode mode : {StreamMode::kPipe, StreamMode::kDevFull}) {
    ProcessOptions options = limited;
    options.stdoutMode = mode;
    const ProcessResult result = probe({"exhaust-memory"}, options);
    EXPECT_EQ(result.out, mode == StreamMode::kPipe ? "out of memory\n" : "");
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.exitStatus, 1);
  }
}

TEST(OutOfMemory, RefusedAllocationPrintsOnStandardOutput) {
  if (kSanitized) {
    GTEST_SKIP() << "the sanitizers report an impossible allocation themselves";
  }
  const ProcessResult result = probe({"impossible-allocation"});
  EXPECT_EQ(result.out, "out of memory\n");
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.exitStatus, 1);
}

TEST(StandardError, FailedReportIsReplacedByTheIOErrorReport) {
  const ProcessResult result = probe({"flaky-stderr", "add", "1", "1,x"});
  EXPECT_EQ(result.out, "result:1\n");
  EXPECT_EQ(normalizeTraceLines(result.err),
            "probe_main.cpp(*) probe\n"
            "add.cpp(*) Add\n"
            "add.cpp(*) Add\n"
            "parse_int.cpp parseInt\n"
            "std_streams.cpp(*) checkErr\n"
            "std_streams.cpp(*) raiseEIO\n"
            "error.cpp(*) sysFatal\n"
            "Error: unhandled exception: Unknown IO Error [IOError]\n");
  EXPECT_EQ(result.exitStatus, 1);
}

TEST(StandardError, FailingTwiceEndsWithStatusOneAndNoFurtherReport) {
  // The report and the IOError report that replaces it are both lost; the
  // third write would work, so any further report or a depth stop from a
  // recursion of reports would show.
  const ProcessResult result = probe({"dead-stderr", "add", "2", "x"});
  EXPECT_EQ(result.out, "result:2\n");
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.exitStatus, 1);
}

TEST(StandardError, UnwritableForGoodStillEndsWithStatusOne) {
  for (const StreamMode mode : {StreamMode::kDevFull, StreamMode::kClosed}) {
    ProcessOptions options;
    options.stderrMode = mode;
    const ProcessResult result = probe({"add", "2", "x"}, options);
    EXPECT_EQ(result.out, "result:2\n");
    EXPECT_EQ(result.exitStatus, 1);
  }
}

TEST(StandardOutput, LostResultLineIsAnIOErrorNotSuccess) {
  for (const StreamMode mode : {StreamMode::kDevFull, StreamMode::kClosed}) {
    ProcessOptions options;
    options.stdoutMode = mode;
    const ProcessResult result = runProcess({STRCALC_PROGRAM}, options);
    EXPECT_EQ(normalizeTraceLines(result.err),
              "driver.cpp(*) driver\n"
              "std_streams.cpp(*) checkOut\n"
              "std_streams.cpp(*) raiseEIO\n"
              "error.cpp(*) sysFatal\n"
              "Error: unhandled exception: Unknown IO Error [IOError]\n");
    EXPECT_EQ(result.exitStatus, 1);
  }
}

TEST(StandardOutput, BrokenPipeKeepsItsDefaultAction) {
#ifdef SIGPIPE
  ProcessOptions options;
  options.stdoutMode = StreamMode::kBrokenPipe;
  const ProcessResult result = runProcess({STRCALC_PROGRAM}, options);
  EXPECT_EQ(result.termSignal, SIGPIPE);
#else
  GTEST_SKIP() << "no SIGPIPE on this platform: a write to a pipe with no reader just fails";
#endif
}

}  // namespace
}  // namespace strcalc::testing
