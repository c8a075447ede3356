#include "calculator/parse_int.hpp"

#include <string>

#include "runtime/call_frames.hpp"
#include "runtime/checked_arith.hpp"
#include "runtime/error.hpp"

namespace strcalc {
namespace {

constexpr bool isDigit(char byte) noexcept { return byte >= '0' && byte <= '9'; }

}  // namespace

std::int64_t rawParseInt(std::string_view text, std::int64_t& value, std::int64_t start) {
  FrameGuard frame{"rawParseInt", __FILE_NAME__};
  const auto length = static_cast<std::int64_t>(text.size());
  if (start < 0 || start >= length) {
    return 0;
  }
  std::int64_t sign = -1;
  std::int64_t i = start;
  if (text[i] == '+') {
    ++i;
  } else if (text[i] == '-') {
    ++i;
    sign = 1;
  }
  if (i >= length || !isDigit(text[i])) {
    return 0;
  }
  std::int64_t acc = 0;
  while (i < length && isDigit(text[i])) {
    const int digit = text[i] - '0';
    acc = frame.step([&] { return subInt(mulInt64(acc, 10), digit); });
    ++i;
    while (i < length && text[i] == '_') {
      ++i;
    }
  }
  value = frame.step([&] { return mulInt64(acc, sign); });
  return i - start;
}

std::int64_t parseBiggestInt(std::string_view text, std::int64_t& value, std::int64_t start) {
  FrameGuard frame{"parseBiggestInt", __FILE_NAME__};
  std::int64_t local = 0;
  const std::int64_t count = frame.step([&] { return rawParseInt(text, local, start); });
  value = local;
  return count;
}

std::int64_t parseInt(std::string_view text, std::int64_t& value, std::int64_t start) {
  FrameGuard frame{"parseInt", __FILE_NAME__};
  std::int64_t local = 0;
  const std::int64_t count = frame.step([&] { return parseBiggestInt(text, local, start); });
  if (count != 0) {
    value = local;
  }
  return count;
}

std::int64_t parseInt(std::string_view text) {
  // The frame's line stays 0 for the whole call.
  const FrameGuard frame{"parseInt", __FILE_NAME__};
  std::int64_t value = 0;
  const std::int64_t count = parseInt(text, value, 0);
  if (count == 0 || count != static_cast<std::int64_t>(text.size())) {
    std::string message = "invalid integer: ";
    message.append(text);
    raise(Error{{}, std::move(message), {}}, "ValueError");
  }
  return value;
}

}  // namespace strcalc
