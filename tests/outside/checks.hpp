// What the outside programs check of the library, through its public headers
// only, in any C++ standard from C++17 and with or without exceptions: the
// sums of a few texts, and an invalid text's error as tryAdd returns it, with
// its kind, message, trace (which holds the program's own frame) and report
// text. Each function prints what is not as expected and returns the number
// of failures.
#pragma once

#include <strcalc/strcalc.hpp>

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace outside {

// "major.minor.patch" of the version header's numbers.
inline std::string versionOfNumbers() {
  return std::to_string(STRCALC_VERSION_MAJOR) + "." + std::to_string(STRCALC_VERSION_MINOR) + "." +
         std::to_string(STRCALC_VERSION_PATCH);
}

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

inline int sumAll() {
  int failures = 0;
  for (const Case& c : kCases) {
    const std::int64_t value = strcalc::Add(c.text);
    const strcalc::AddResult result = strcalc::tryAdd(c.text);
    if (value != c.value || !result.ok() || result.value() != c.value) {
      std::printf("Add(\"%.*s\") = %lld, tryAdd gives %lld, expected %lld\n",
                  static_cast<int>(c.text.size()), c.text.data(), static_cast<long long>(value),
                  static_cast<long long>(result.value()), static_cast<long long>(c.value));
      ++failures;
    }
  }
  return failures;
}

// The procedure names of a trace, each followed by a space.
inline std::string procnames(const strcalc::Error& error) {
  std::string names;
  for (const strcalc::TraceEntry& entry : error.trace) {
    names.append(entry.procname).append(" ");
  }
  return names;
}

inline bool endsWith(std::string_view text, std::string_view end) {
  return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

inline int tryAnError() {
  int failures = 0;
  if (std::string(STRCALC_VERSION_STRING) != versionOfNumbers()) {
    std::printf("STRCALC_VERSION_STRING is %s, its numbers %s\n", STRCALC_VERSION_STRING,
                versionOfNumbers().c_str());
    ++failures;
  }
  strcalc::FrameGuard frame{"app", "app.cpp"};
  const strcalc::AddResult result = frame.step([] { return strcalc::tryAdd("1,x"); });
  if (result.ok()) {
    std::printf("tryAdd(\"1,x\") gave %lld\n", static_cast<long long>(result.value()));
    return failures + 1;
  }
  const strcalc::Error& error = result.error();
  const std::string report = strcalc::formatReport(error);
  if (error.name != "ValueError" || error.msg != "invalid integer: x" ||
      procnames(error) != "app Add Add parseInt " || report.rfind("app.cpp(", 0) != 0 ||
      !endsWith(report, "\nError: unhandled exception: invalid integer: x [ValueError]\n")) {
    std::printf("tryAdd(\"1,x\") gave %s: %s with the trace %s and the report\n%s",
                error.name.c_str(), error.msg.c_str(), procnames(error).c_str(), report.c_str());
    ++failures;
  }
  const strcalc::AddResult overflow = strcalc::tryAdd("9223372036854775807,1");
  if (overflow.ok() || overflow.error().name != "OverflowError") {
    std::printf("tryAdd of an overflowing sum gave no OverflowError\n");
    ++failures;
  }
  return failures;
}

}  // namespace outside
