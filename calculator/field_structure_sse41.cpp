// The SSE4.1 path of the field sums' scans (calculator/field_structure.hpp):
// sixteen bytes compared at once with each byte that stops a run, the
// masks joined and the first mark taken. Only SSE2 is used, a part of what
// the path requires.
#include "calculator/field_structure.hpp"

#if defined(__x86_64__)

#include <immintrin.h>

#define STRCALC_SSE41_FIELDS gnu::target("sse4.1,ssse3,popcnt")

namespace strcalc::detail {
namespace {

// The first byte of the whole sixteens of [p, end) equal to one of `stops`;
// the bytes after them by the portable scan `rest`.
template <int Count, class Rest>
[[STRCALC_SSE41_FIELDS, gnu::always_inline]] inline const char* firstMark(const char* p,
                                                                          const char* end,
                                                                          const __m128i* stops,
                                                                          Rest rest) noexcept {
  for (; end - p >= 16; p += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    __m128i equal = _mm_setzero_si128();
    for (int k = 0; k < Count; ++k) {
      equal = _mm_or_si128(equal, _mm_cmpeq_epi8(bytes, stops[k]));
    }
    const auto mask = static_cast<unsigned>(_mm_movemask_epi8(equal));
    if (mask != 0) {
      return p + __builtin_ctz(mask);
    }
  }
  return rest(p);
}

[[STRCALC_SSE41_FIELDS]] const char* unquotedStop(const char* p, const char* end,
                                                  char delimiter) noexcept {
  const __m128i stops[4] = {_mm_set1_epi8(delimiter), _mm_set1_epi8('\n'), _mm_set1_epi8('\r'),
                            _mm_set1_epi8('"')};
  return firstMark<4>(p, end, stops, [end, delimiter](const char* from) {
    return portableUnquotedStop(from, end, delimiter);
  });
}

[[STRCALC_SSE41_FIELDS]] const char* lineStop(const char* p, const char* end) noexcept {
  const __m128i stops[3] = {_mm_set1_epi8('\n'), _mm_set1_epi8('\r'), _mm_set1_epi8('"')};
  return firstMark<3>(p, end, stops,
                      [end](const char* from) { return portableLineStop(from, end); });
}

}  // namespace

extern const FieldScan kSse41FieldScan;
const FieldScan kSse41FieldScan = {&unquotedStop, &lineStop};

}  // namespace strcalc::detail

#endif
