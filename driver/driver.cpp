// The program: evaluates seven fixed texts with Add and prints one line each,
// "result:" and the decimal value. The first error ends the run with its
// report on standard error and status 1.
#include <cstdint>

#include <strcalc/add.hpp>
#include <strcalc/call_frames.hpp>
#include <strcalc/runtime.hpp>
#include "runtime/decimal_text.hpp"
#include "runtime/std_streams.hpp"

namespace {

// The exit status of a normal end; nothing changes it.
constexpr int kProgramResult = 0;

std::int64_t a = 0;

// One result line. The value is computed before anything of the line is
// written, so a failing case leaves no partial line. A line that cannot be
// written ends the run as an IOError: a lost result is not a success.
void printResult(std::int64_t value) {
  strcalc::echoBinSafe({"result:", strcalc::intToStr(value)});
  strcalc::checkOut();
}

void runCases() {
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

}  // namespace

int main() {
  strcalc::initRuntime();
  runCases();
  return kProgramResult;
}
