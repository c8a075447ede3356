// The shipped program, run as a user runs it.
#include <gtest/gtest.h>

#include "support/subprocess.hpp"

namespace strcalc::testing {
namespace {

TEST(Program, PrintsTheSevenResultLinesAndExitsZero) {
  const ProcessResult result = runProcess({STRCALC_PROGRAM});
  EXPECT_EQ(result.out, "result:0\nresult:1\nresult:3\nresult:3\nresult:4\nresult:5\nresult:6\n");
  EXPECT_EQ(result.out.size(), 63u);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.exitStatus, 0);
}

TEST(Program, IgnoresInputWithoutArguments) {
  // Only operands make it read; without them standard input stays unread.
  ProcessOptions options;
  options.stdinText = "9,9\n";
  const ProcessResult result = runProcess({STRCALC_PROGRAM}, options);
  EXPECT_EQ(result.out, "result:0\nresult:1\nresult:3\nresult:3\nresult:4\nresult:5\nresult:6\n");
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.exitStatus, 0);
}

TEST(Program, RunsWithStandardErrorClosed) {
  ProcessOptions options;
  options.stderrMode = StreamMode::kClosed;
  const ProcessResult result = runProcess({STRCALC_PROGRAM}, options);
  EXPECT_EQ(result.out.size(), 63u);
  EXPECT_EQ(result.exitStatus, 0);
}

TEST(Program, WritesNoCarriageReturnInAResultLineOrAReport) {
  // On a platform with text-mode streams a line feed would gain one.
  const ProcessResult normal = runProcess({STRCALC_PROGRAM});
  const ProcessResult report = runProcess({STRCALC_PROBE, "add", "1", "1,x"});
  ASSERT_EQ(report.exitStatus, 1);
  for (const std::string* text : {&normal.out, &report.out, &report.err}) {
    EXPECT_EQ(text->find('\r'), std::string::npos) << *text;
  }
  EXPECT_NE(report.err.find('\n'), std::string::npos);
}

}  // namespace
}  // namespace strcalc::testing
