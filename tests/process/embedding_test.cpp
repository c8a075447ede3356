// What a program that embeds the library meets, through the probe: tryAdd's
// error and formatReport's text beside the report the process writes for the
// same error, the stops that stay fatal under tryAdd, and initRuntime with
// only some of its process-wide parts, which leaves the program's own
// handlers where it keeps them.
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

#include "support/build_facts.hpp"
#include "support/subprocess.hpp"

namespace strcalc::testing {
namespace {

ProcessResult probe(std::vector<std::string> args) {
  args.insert(args.begin(), STRCALC_PROBE);
  return runProcess(args);
}

// tryAdd gives the error as a value and the process goes on; formatReport of
// it is, byte for byte, the report that Add's raise of the same error then
// writes from the same line as the process ends.
TEST(TryAdd, FormatReportIsTheReportOfTheSameError) {
  const std::vector<std::string> texts = {
      "x",                       // one piece
      "1,2\n3,x,5",              // in the fold
      "1,99999999999999999999",  // overflow in the conversion, through sysFatal
      "9223372036854775807,1",   // overflow of a sum
      "1,\\x00\\xff",            // a NUL and a high byte in the message
  };
  for (const std::string& text : texts) {
    const ProcessResult result = probe({"try-add", text});
    EXPECT_NE(result.err, "") << text;
    EXPECT_EQ(result.out, result.err) << text;
    EXPECT_EQ(result.exitStatus, 1) << text;
  }
}

TEST(TryAdd, SumIsTheSumOfAdd) {
  const ProcessResult result = probe({"try-add", "1,2\\n-4"});
  EXPECT_EQ(result.out, "result:-1\nresult:-1\n");
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.exitStatus, 0);
}

TEST(TryAdd, DepthStopStaysFatal) {
  const ProcessResult result = probe({"try-add-deep", "1,2"});
  EXPECT_EQ(result.out, "");
  const std::string end = "Stack overflow\n";
  ASSERT_GE(result.err.size(), end.size());
  EXPECT_EQ(result.err.substr(result.err.size() - end.size()), end);
  EXPECT_EQ(result.exitStatus, 1);
}

// Each part left out keeps what the program had; each part installed
// replaces it with the runtime's stop.
TEST(EmbeddedRuntime, ProgramKeepsTheHandlersOfThePartsItLeavesOut) {
  struct Case {
    std::string parts;
    std::string mode;
    std::string out;
    int exitStatus;
  };
  std::vector<Case> cases = {
      {"none", "raise-sigint", "own SIGINT handler\n", 5},
      {"memory,binary", "raise-sigint", "own SIGINT handler\n", 5},
      {"none", "add", "result:3\n", 0},
  };
  if (!kSanitized) {  // the sanitizers report an impossible allocation themselves
    cases.push_back({"signals,binary", "impossible-allocation", "own new-handler\n", 6});
    cases.push_back({"signals,memory,binary", "impossible-allocation", "out of memory\n", 1});
  }
  for (const Case& c : cases) {
    std::vector<std::string> args = {"embedded", c.parts, c.mode};
    if (c.mode == "add") {
      args.emplace_back("1,2");
    }
    const ProcessResult result = probe(args);
    EXPECT_EQ(result.out, c.out) << c.parts << " " << c.mode;
    EXPECT_EQ(result.err, "") << c.parts << " " << c.mode;
    EXPECT_EQ(result.exitStatus, c.exitStatus) << c.parts << " " << c.mode;
  }
}

TEST(EmbeddedRuntime, WithoutTheSignalStopsAFaultEndsAsTheSystemEndsIt) {
  if (kWindows) {
    GTEST_SKIP() << "an unhandled access violation starts Wine's debugger, or the system's "
                    "error reporting, instead of ending the process";
  }
  if (kSanitized) {
    GTEST_SKIP() << "the sanitizers report a fault themselves";
  }
  const ProcessResult result = probe({"embedded", "memory,binary", "null-write"});
  EXPECT_EQ(result.out, "");
  // No traceback and no stop's message (an emulator may say something of its
  // own as the program dies).
  EXPECT_EQ(result.err.find("Traceback"), std::string::npos) << result.err;
  EXPECT_EQ(result.err.find("SIGSEGV"), std::string::npos) << result.err;
  EXPECT_EQ(result.termSignal, SIGSEGV);
}

TEST(EmbeddedRuntime, WithTheSignalStopsSigintIsReported) {
  if (kWindows) {
    GTEST_SKIP() << "raise(SIGINT) goes to the C runtime's own handler on Windows; Ctrl-C is a "
                    "console event, which the probe cannot raise itself";
  }
  const ProcessResult result = probe({"embedded", "signals", "raise-sigint"});
  EXPECT_EQ(result.out, "");
  const std::string end = "SIGINT: Interrupted by Ctrl-C.\n";
  ASSERT_GE(result.err.size(), end.size());
  EXPECT_EQ(result.err.substr(result.err.size() - end.size()), end);
  EXPECT_EQ(result.exitStatus, 1);
}

}  // namespace
}  // namespace strcalc::testing
