// The outside program of a project compiled without exceptions
// (-fno-exceptions, which the project's ThrowErrors test shows in effect):
// Add and tryAdd work there, with the same values and errors. Exits 0 when
// all is as expected.
#include <strcalc/strcalc.hpp>

#include <cstdio>

#include "checks.hpp"

int main() {
  strcalc::initRuntime();
  const int failures = outside::sumAll() + outside::tryAnError();
  std::printf("%s\n", failures == 0 ? "all as expected" : "not as expected");
  return failures == 0 ? 0 : 1;
}
