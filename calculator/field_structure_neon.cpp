// The NEON path of the field sums' scans (calculator/field_structure.hpp):
// sixteen bytes compared at once with each byte that stops a run, the
// compares joined, and the first mark found from the narrowed comparison
// (four bits a byte, shifted right by four into one 64-bit word).
#include "calculator/field_structure.hpp"

#if defined(__aarch64__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__

#include <arm_neon.h>

namespace strcalc::detail {
namespace {

// Four bits a byte of the sixteen compares: nonzero when one matched, and
// the first match at (trailing zeros) / 4.
inline std::uint64_t nibbles(uint8x16_t equal) noexcept {
  return vget_lane_u64(vreinterpret_u64_u8(vshrn_n_u16(vreinterpretq_u16_u8(equal), 4)), 0);
}

template <int Count, class Rest>
inline const char* firstMark(const char* p, const char* end, const uint8x16_t* stops,
                             Rest rest) noexcept {
  for (; end - p >= 16; p += 16) {
    const uint8x16_t bytes = vld1q_u8(reinterpret_cast<const std::uint8_t*>(p));
    uint8x16_t equal = vceqq_u8(bytes, stops[0]);
    for (int k = 1; k < Count; ++k) {
      equal = vorrq_u8(equal, vceqq_u8(bytes, stops[k]));
    }
    const std::uint64_t marks = nibbles(equal);
    if (marks != 0) {
      return p + __builtin_ctzll(marks) / 4;
    }
  }
  return rest(p);
}

const char* unquotedStop(const char* p, const char* end, char delimiter) noexcept {
  const uint8x16_t stops[4] = {vdupq_n_u8(static_cast<std::uint8_t>(delimiter)), vdupq_n_u8('\n'),
                               vdupq_n_u8('\r'), vdupq_n_u8('"')};
  return firstMark<4>(p, end, stops, [end, delimiter](const char* from) {
    return portableUnquotedStop(from, end, delimiter);
  });
}

const char* lineStop(const char* p, const char* end) noexcept {
  const uint8x16_t stops[3] = {vdupq_n_u8('\n'), vdupq_n_u8('\r'), vdupq_n_u8('"')};
  return firstMark<3>(p, end, stops,
                      [end](const char* from) { return portableLineStop(from, end); });
}

}  // namespace

extern const FieldScan kNeonFieldScan;
// The structure and a body's start are found a word at a time, as the
// portable path does.
const FieldScan kNeonFieldScan = {&unquotedStop, &lineStop, &portableStructure, &portableBodyStart,
                                  &portableShortValues};

}  // namespace strcalc::detail

#endif
