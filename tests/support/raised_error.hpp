// In-process observation of raised errors for tests: while a
// `CatchRaisedErrors` is alive, a raise throws `RaisedError` instead of ending
// the process, and the frame guards unwind the chain as the exception passes.
#pragma once

#include <string>
#include <vector>

#include "runtime/error.hpp"

namespace strcalc::testing {

struct RaisedError {
  Error error;
};

class CatchRaisedErrors {
 public:
  CatchRaisedErrors() : previous_(setUnhandledErrorAction(&throwRaised)) {}
  ~CatchRaisedErrors() { setUnhandledErrorAction(previous_); }
  CatchRaisedErrors(const CatchRaisedErrors&) = delete;
  CatchRaisedErrors& operator=(const CatchRaisedErrors&) = delete;

 private:
  static void throwRaised(const Error& error) { throw RaisedError{error}; }
  UnhandledErrorAction previous_;
};

// The procedure names of a trace, outermost first.
inline std::vector<std::string> procnames(const Error& error) {
  std::vector<std::string> names;
  for (const TraceEntry& entry : error.trace) {
    names.emplace_back(entry.procname);
  }
  return names;
}

}  // namespace strcalc::testing
