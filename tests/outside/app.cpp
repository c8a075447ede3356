// Uses the library as an outside program would, through its public headers
// only: sums a few texts and checks the values, on two threads at once;
// catches an invalid text's error and checks its report line and its trace,
// which holds the program's own frame. Exits 0 when all is as expected.
#include <strcalc/add.hpp>
#include <strcalc/call_frames.hpp>
#include <strcalc/error.hpp>
#include <strcalc/runtime.hpp>

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <thread>

namespace {

struct Case {
  std::string_view text;
  std::int64_t value;
};

constexpr Case kCases[] = {
    {"", 0},
    {"1,2", 3},
    {"1\n2,3", 6},
    {"-9223372036854775808,0", INT64_MIN},
    {"9223372036854775807,-1,1", INT64_MAX},
    {"1_000,,-1", 999},
};

// The number of cases whose sum is not as expected.
int sumAll() {
  int failures = 0;
  for (const Case& c : kCases) {
    const std::int64_t value = strcalc::Add(c.text);
    if (value != c.value) {
      std::printf("Add(\"%.*s\") = %lld, expected %lld\n", static_cast<int>(c.text.size()),
                  c.text.data(), static_cast<long long>(value), static_cast<long long>(c.value));
      ++failures;
    }
  }
  return failures;
}

// 0 when an invalid text's error is caught with its message and its trace.
int catchAnError() {
  const strcalc::ThrowErrors throwing;
  strcalc::FrameGuard frame{"app", "app.cpp"};
  try {
    frame.step([] { return strcalc::Add("1,x"); });
  } catch (const strcalc::RaisedError& raised) {
    std::string trace;
    for (const strcalc::TraceEntry& entry : raised.error().trace) {
      trace.append(entry.procname).append(" ");
    }
    if (std::string_view(raised.what()) == "invalid integer: x [ValueError]" &&
        trace == "app Add Add parseInt ") {
      return 0;
    }
    std::printf("caught \"%s\" with the trace %s\n", raised.what(), trace.c_str());
    return 1;
  }
  std::printf("Add(\"1,x\") raised nothing\n");
  return 1;
}

}  // namespace

int main() {
  strcalc::initRuntime();
  int otherFailures = 0;
  std::thread other([&] { otherFailures = sumAll(); });
  const int failures = sumAll() + catchAnError();
  other.join();
  std::printf("%s\n", failures + otherFailures == 0 ? "all as expected" : "not as expected");
  return failures + otherFailures == 0 ? 0 : 1;
}
