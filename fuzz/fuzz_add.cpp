// Add against a plain left fold over the pieces with 128-bit partial sums: the
// same value, or the same first error with the same message.
#include <cstddef>
#include <cstdint>
#include <string>

#include <strcalc/add.hpp>
#include "oracle.hpp"
#include "raise_to_throw.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  strcalc::fuzzing::checkSame(strcalc::fuzzing::outcomeOf([&] { return strcalc::Add(text); }),
                              strcalc::oracle::add(text));
  return 0;
}
