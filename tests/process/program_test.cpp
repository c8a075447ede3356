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

TEST(Program, IgnoresArgumentsAndInput) {
  const ProcessResult result = runProcess({STRCALC_PROGRAM, "9,9", "--help"});
  EXPECT_EQ(result.out.size(), 63u);
  EXPECT_EQ(result.exitStatus, 0);
}

}  // namespace
}  // namespace strcalc::testing
