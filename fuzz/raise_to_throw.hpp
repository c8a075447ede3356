// The fuzz targets observe raised errors in process: within a ThrowErrors
// scope a raise throws instead of ending the process, and the frame guards
// unwind.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

#include <strcalc/call_frames.hpp>
#include <strcalc/error.hpp>
#include "oracle.hpp"

namespace strcalc::fuzzing {

// Ends the run with a message when a property does not hold; libFuzzer keeps
// the input that did it.
[[noreturn]] inline void fail(const char* what) {
  std::fprintf(stderr, "property failed: %s\n", what);
  std::abort();
}

inline void check(bool holds, const char* what) {
  if (!holds) {
    fail(what);
  }
}

inline oracle::Kind kindOf(const Error& error) {
  if (error.name == "ValueError") {
    return oracle::Kind::kValueError;
  }
  check(error.name == "OverflowError", "an error of an unexpected kind");
  return oracle::Kind::kOverflowError;
}

// Runs `call`, turning its value or raised error into an outcome. The chain
// must be empty again afterwards, whichever way the call ended.
template <class Call>
oracle::Outcome outcomeOf(Call&& call) {
  const ThrowErrors throwing;
  oracle::Outcome outcome{oracle::Kind::kValue};
  try {
    outcome.value = call();
  } catch (const RaisedError& raised) {
    const Error& error = raised.error();
    outcome.kind = kindOf(error);
    outcome.message = error.msg;
    check(!error.trace.empty(), "a raised error without a trace");
    const std::string_view innermost = error.trace.back().procname;
    check(innermost == (outcome.kind == oracle::Kind::kValueError ? "parseInt" : "sysFatal"),
          "the error was raised from an unexpected procedure");
  }
  check(detail::thisThreadsHead() == nullptr, "frames left on the chain");
  return outcome;
}

inline void checkSame(const oracle::Outcome& got, const oracle::Outcome& expected) {
  check(got.kind == expected.kind, "kind differs from the oracle");
  check(got.message == expected.message, "message differs from the oracle");
  if (expected.kind == oracle::Kind::kValue) {
    check(got.value == expected.value, "value differs from the oracle");
  }
}

}  // namespace strcalc::fuzzing
