#include "calculator/parse_int.hpp"

#include <limits>
#include <string>

#include <strcalc/call_frames.hpp>
#include <strcalc/error.hpp>
#include "runtime/checked_arith.hpp"
#include "runtime/swar.hpp"

namespace strcalc {
namespace {

constexpr bool isDigit(char byte) noexcept { return byte >= '0' && byte <= '9'; }

// The byte of `text` at the signed index `i` (0 <= i < size): the conversion
// counts in signed steps, which the view's unsigned index does not take.
constexpr char byteAt(std::string_view text, std::int64_t i) noexcept {
  return text[static_cast<std::size_t>(i)];
}

constexpr std::int64_t kPowersOfTen[] = {1,      10,      100,      1000,     10000,
                                         100000, 1000000, 10000000, 100000000};

// An accumulator at or above this takes up to eight more digits without
// leaving the range: kEightDigitsSafe * 10^8 - (10^8 - 1) is still above the
// minimum. Below it, digits go one at a time through the checked steps, which
// raise at the exact digit where the value stops fitting.
constexpr std::int64_t kEightDigitsSafe =
    (std::numeric_limits<std::int64_t>::min() + (kPowersOfTen[8] - 1)) / kPowersOfTen[8];
static_assert(kEightDigitsSafe * kPowersOfTen[8] - (kPowersOfTen[8] - 1) >=
              std::numeric_limits<std::int64_t>::min());

// Up to eight bytes of `text` from `i` on, the first in the lowest byte;
// bytes past the end are zero, which is not a digit.
std::uint64_t wordAt(std::string_view text, std::int64_t i) noexcept {
  const auto left = static_cast<std::size_t>(static_cast<std::int64_t>(text.size()) - i);
  return left >= 8 ? swar::load8(text.data() + i) : swar::loadTail(text.data(), text.size(), left);
}

// The eight bytes of `text` that end at `end` (1 <= end <= size, size >= 8);
// where they would reach before the text, zero bytes.
std::uint64_t wordEndingAt(std::string_view text, std::size_t end) noexcept {
  return end >= 8 ? swar::load8(text.data() + end - 8)
                  : swar::load8(text.data()) << (8 * (8 - end));
}

// `word` with its first `count` (0 to 8) bytes replaced by '0'.
constexpr std::uint64_t fillWithZeroDigits(std::uint64_t word, int count) noexcept {
  const std::uint64_t filled =
      count >= 8 ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * count)) - 1;
  return (word & ~filled) | (swar::kOnes * '0' & filled);
}

// The bytes of `text` from `i` on, when there are at most sixteen and all are
// digits: then `value` is their value and the result is true. Sixteen digits
// always fit, so such a text converts in one step with no check. The digits
// are read right-aligned into two words, the missing leading ones as '0'.
bool shortDigitText(std::string_view text, std::int64_t i, std::uint64_t& value) noexcept {
  const std::size_t size = text.size();
  const auto rest = static_cast<int>(static_cast<std::int64_t>(size) - i);
  std::uint64_t high;
  std::uint64_t low;
  if (size < 8) {
    // Too short for a whole word: byte by byte.
    low = swar::alignDigitsRight(swar::loadTail(text.data(), size, static_cast<std::size_t>(rest)),
                                 rest);
    high = swar::alignDigitsRight(0, 0);
  } else if (rest <= 8) {
    low = fillWithZeroDigits(wordEndingAt(text, size), 8 - rest);
    high = swar::alignDigitsRight(0, 0);
  } else {
    low = wordEndingAt(text, size);
    high = fillWithZeroDigits(wordEndingAt(text, size - 8), 16 - rest);
  }
  if ((swar::nonDigitBytes(high) | swar::nonDigitBytes(low)) != 0) {
    return false;
  }
  value =
      std::uint64_t{swar::eightDigitsValue(high)} * kPowersOfTen[8] + swar::eightDigitsValue(low);
  return true;
}

// The four procedures share their bodies through these inline forms, so each
// still registers its own frame but costs no call of its own. A body called
// from another one gets its caller's guard, whose frame is then the chain
// head, and pushes its own frame from it; a public entry passes none and
// pushes onto the chain as it stands.

template <class... Caller>
[[gnu::always_inline]] inline std::int64_t rawParseIntBody(std::string_view text,
                                                           std::int64_t& value, std::int64_t start,
                                                           const Caller&... caller) {
  FrameGuard frame{"rawParseInt", __FILE_NAME__, caller...};
  const auto length = static_cast<std::int64_t>(text.size());
  if (start < 0 || start >= length) {
    return 0;
  }
  // One optional sign; chosen without branches, as signs come unpredictably.
  // (Arithmetic on the comparisons, which the compiler would otherwise turn
  // back into a branch.)
  const auto minus = static_cast<std::int64_t>(byteAt(text, start) == '-');
  const auto plus = static_cast<std::int64_t>(byteAt(text, start) == '+');
  const std::int64_t sign = 2 * minus - 1;
  std::int64_t i = start + (minus | plus);
  if (i >= length || !isDigit(byteAt(text, i))) {
    return 0;
  }
  // The digits accumulate as a negative number, which reaches the minimum. A
  // short text of digits alone converts at once; otherwise they are taken a
  // run at a time (up to eight digits with no underscore between them), which
  // is the same as taking them one by one while the accumulator cannot leave
  // the range.
  std::int64_t acc = 0;
  std::uint64_t shortValue;
  if (length - i <= 16 && shortDigitText(text, i, shortValue)) {
    acc = frame.step([&] { return -static_cast<std::int64_t>(shortValue); });
    i = length;
  }
  while (i < length) {
    const std::uint64_t word = wordAt(text, i);
    const std::uint64_t stops = swar::nonDigitBytes(word);
    const int run = stops == 0 ? 8 : swar::firstMark(stops);
    if (run == 0) {
      break;
    }
    if (acc >= kEightDigitsSafe) {
      acc = frame.step([&] { return acc * kPowersOfTen[run] - swar::digitsValue(word, run); });
    } else {
      for (int k = 0; k < run; ++k) {
        const int digit = byteAt(text, i + k) - '0';
        acc = frame.step([&] { return subInt(mulInt64(acc, 10), digit); });
      }
    }
    i += run;
    while (i < length && byteAt(text, i) == '_') {
      ++i;
    }
  }
  value = frame.step([&] { return mulInt64(acc, sign); });
  return i - start;
}

template <class... Caller>
[[gnu::always_inline]] inline std::int64_t parseBiggestIntBody(std::string_view text,
                                                               std::int64_t& value,
                                                               std::int64_t start,
                                                               const Caller&... caller) {
  FrameGuard frame{"parseBiggestInt", __FILE_NAME__, caller...};
  std::int64_t local = 0;
  const std::int64_t count = frame.step([&] { return rawParseIntBody(text, local, start, frame); });
  value = local;
  return count;
}

template <class... Caller>
[[gnu::always_inline]] inline std::int64_t parseIntPrefixBody(std::string_view text,
                                                              std::int64_t& value,
                                                              std::int64_t start,
                                                              const Caller&... caller) {
  FrameGuard frame{"parseInt", __FILE_NAME__, caller...};
  std::int64_t local = 0;
  const std::int64_t count =
      frame.step([&] { return parseBiggestIntBody(text, local, start, frame); });
  if (count != 0) {
    value = local;
  }
  return count;
}

[[noreturn, gnu::cold, gnu::noinline]] void raiseInvalidInteger(std::string_view text) {
  std::string message = "invalid integer: ";
  message.append(text);
  raise(Error{{}, std::move(message), {}}, "ValueError");
}

}  // namespace

std::int64_t rawParseInt(std::string_view text, std::int64_t& value, std::int64_t start) {
  return rawParseIntBody(text, value, start);
}

std::int64_t parseBiggestInt(std::string_view text, std::int64_t& value, std::int64_t start) {
  return parseBiggestIntBody(text, value, start);
}

std::int64_t parseInt(std::string_view text, std::int64_t& value, std::int64_t start) {
  return parseIntPrefixBody(text, value, start);
}

namespace {

template <class... Caller>
[[gnu::always_inline]] inline std::int64_t parseWholeBody(std::string_view text,
                                                          const Caller&... caller) {
  // The frame's line stays 0 for the whole call.
  const FrameGuard frame{"parseInt", __FILE_NAME__, caller...};
  std::int64_t value = 0;
  const std::int64_t count = parseIntPrefixBody(text, value, 0, frame);
  if (count == 0 || count != static_cast<std::int64_t>(text.size())) [[unlikely]] {
    raiseInvalidInteger(text);
  }
  return value;
}

}  // namespace

std::int64_t parseInt(std::string_view text) { return parseWholeBody(text); }

std::int64_t parseInt(std::string_view text, const FrameGuard& caller) {
  return parseWholeBody(text, caller);
}

}  // namespace strcalc
