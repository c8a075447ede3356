// The program's run without operands: seven fixed texts, one line each. The
// lines of the steps below are those its reports have always shown.
#include <cstdint>
#include "driver/seven_cases.hpp"

#include <strcalc/add.hpp>
#include <strcalc/call_frames.hpp>
#include "runtime/decimal_text.hpp"
#include "runtime/std_streams.hpp"

namespace strcalc::driver {
namespace {

// The first case's value, kept as the program always kept it.
std::int64_t a = 0;

// One result line. The value is computed before anything of the line is
// written, so a failing case leaves no partial line. A line that cannot be
// written ends the run as an IOError: a lost result is not a success.
void printResult(std::int64_t value) {
  strcalc::echoBinSafe({"result:", strcalc::intToStr(value)});
  strcalc::checkOut();
}

}  // namespace

void runSevenCases() {
  strcalc::FrameGuard frame{"driver", __FILE_NAME__};
  a = frame.step([] { return strcalc::Add(""); });
  frame.step([] { printResult(a); });
  frame.step([] { printResult(strcalc::Add("1")); });
  frame.step([] { printResult(strcalc::Add("1,2")); });
  frame.step([] { printResult(strcalc::Add("1\n2")); });
  frame.step([] { printResult(strcalc::Add("1\n3")); });
  frame.step([] { printResult(strcalc::Add("1\n4")); });
  frame.step([] { printResult(strcalc::Add("1\n5")); });
}

}  // namespace strcalc::driver
