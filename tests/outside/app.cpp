// Uses the library as an outside program would, through its public headers
// only: sums a few texts and checks the values, on two threads at once;
// catches an invalid text's error and checks its report line and its trace,
// which holds the program's own frame; gets the same error as a value from
// tryAdd, with its report text. Exits 0 when all is as expected.
#include <strcalc/strcalc.hpp>

#include <cstdio>
#include <string>
#include <string_view>
#include <thread>

#include "checks.hpp"

namespace {

// 0 when an invalid text's error is caught with its message and its trace.
int catchAnError() {
  const strcalc::ThrowErrors throwing;
  strcalc::FrameGuard frame{"app", "app.cpp"};
  try {
    static_cast<void>(frame.step([] { return strcalc::Add("1,x"); }));
  } catch (const strcalc::RaisedError& raised) {
    if (std::string_view(raised.what()) == "invalid integer: x [ValueError]" &&
        outside::procnames(raised.error()) == "app Add Add parseInt ") {
      return 0;
    }
    std::printf("caught \"%s\" with the trace %s\n", raised.what(),
                outside::procnames(raised.error()).c_str());
    return 1;
  }
  std::printf("Add(\"1,x\") raised nothing\n");
  return 1;
}

}  // namespace

int main() {
  strcalc::initRuntime();
  int otherFailures = 0;
  std::thread other([&] { otherFailures = outside::sumAll() + outside::tryAnError(); });
  const int failures = outside::sumAll() + catchAnError() + outside::tryAnError();
  other.join();
  std::printf("%s\n", failures + otherFailures == 0 ? "all as expected" : "not as expected");
  return failures + otherFailures == 0 ? 0 : 1;
}
