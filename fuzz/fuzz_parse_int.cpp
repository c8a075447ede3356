// parseInt, whole-text and prefix forms, against a grammar check and 128-bit
// arithmetic: value, ValueError or OverflowError, with message.
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>

#include "calculator/parse_int.hpp"
#include "oracle.hpp"
#include "raise_to_throw.hpp"

using strcalc::fuzzing::check;
namespace oracle = strcalc::oracle;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);

  // The whole-text form.
  strcalc::fuzzing::checkSame(strcalc::fuzzing::outcomeOf([&] { return strcalc::parseInt(text); }),
                              oracle::parseWhole(text));

  // The prefix form from a spread of starts, before the text and past its end
  // included: the count, and the value only when something was found.
  const auto length = static_cast<std::int64_t>(text.size());
  for (const std::int64_t start : {std::int64_t{-1}, std::int64_t{0}, std::int64_t{1},
                                   std::int64_t{2}, length / 2, length - 1, length, length + 1}) {
    const oracle::Prefix expected =
        start < 0 ? oracle::Prefix{} : oracle::integerPrefix(text, static_cast<std::size_t>(start));
    std::int64_t value = 12345;
    const oracle::Outcome got =
        strcalc::fuzzing::outcomeOf([&] { return strcalc::parseInt(text, value, start); });
    if (expected.overflows) {
      strcalc::fuzzing::checkSame(got, oracle::overflow());
      continue;
    }
    check(got.kind == oracle::Kind::kValue, "the prefix form raised without an overflow");
    check(got.value == static_cast<std::int64_t>(expected.count), "prefix count differs");
    check(value == (expected.count == 0 ? 12345 : expected.value), "prefix value differs");
  }
  return 0;
}
