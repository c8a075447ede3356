// In-process observation of raised errors for tests: within a
// `strcalc::ThrowErrors` scope a raise throws `strcalc::RaisedError`, and the
// frame guards unwind the chain as the exception passes.
#pragma once

#include <strcalc/error.hpp>

#include <string>
#include <vector>

namespace strcalc::testing {

// The procedure names of a trace, outermost first.
inline std::vector<std::string> procnames(const Error& error) {
  std::vector<std::string> names;
  for (const TraceEntry& entry : error.trace) {
    names.emplace_back(entry.procname);
  }
  return names;
}

}  // namespace strcalc::testing
