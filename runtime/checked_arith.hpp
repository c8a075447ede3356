// Checked signed 64-bit arithmetic: the exact result when it lies in range,
// otherwise OverflowError "over- or underflow" through sysFatal. These register
// no frame, so an overflow's trace ends in the caller's frame and "sysFatal".
#pragma once

#include <cstdint>

namespace strcalc {

// Raises OverflowError "over- or underflow". Kept out of line and cold so the
// checks inline to one add and one branch.
[[noreturn, gnu::cold, gnu::noinline]] void raiseOverflow();

inline std::int64_t addInt(std::int64_t a, std::int64_t b) {
  std::int64_t result;
  if (__builtin_add_overflow(a, b, &result)) [[unlikely]] {
    raiseOverflow();
  }
  return result;
}

inline std::int64_t subInt(std::int64_t a, std::int64_t b) {
  std::int64_t result;
  if (__builtin_sub_overflow(a, b, &result)) [[unlikely]] {
    raiseOverflow();
  }
  return result;
}

inline std::int64_t mulInt64(std::int64_t a, std::int64_t b) {
  std::int64_t result;
  if (__builtin_mul_overflow(a, b, &result)) [[unlikely]] {
    raiseOverflow();
  }
  return result;
}

}  // namespace strcalc
