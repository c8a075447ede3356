// Add against a plain left fold over the pieces with 128-bit partial sums: the
// same value, or the same first error with the same message; and tryAdd, which
// returns that error as a value, the same again.
#include <cstddef>
#include <cstdint>
#include <string>

#include <strcalc/add.hpp>
#include <strcalc/try_add.hpp>
#include "oracle.hpp"
#include "raise_to_throw.hpp"

namespace {

strcalc::oracle::Outcome tryAddOutcome(const std::string& text) {
  const strcalc::AddResult result = strcalc::tryAdd(text);
  strcalc::fuzzing::check(strcalc::detail::thisThreadsHead() == nullptr,
                          "tryAdd left frames on the chain");
  if (result.ok()) {
    return strcalc::oracle::valueOutcome(result.value());
  }
  strcalc::fuzzing::check(!result.error().trace.empty(), "tryAdd's error has no trace");
  return {strcalc::fuzzing::kindOf(result.error()), 0, result.error().msg};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const strcalc::oracle::Outcome expected = strcalc::oracle::add(text);
  strcalc::fuzzing::checkSame(strcalc::fuzzing::outcomeOf([&] { return strcalc::Add(text); }),
                              expected);
  strcalc::fuzzing::checkSame(tryAddOutcome(text), expected);
  return 0;
}
