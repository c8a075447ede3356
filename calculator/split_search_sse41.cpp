// The SSE4.1 path of split's search (calculator/split_search.hpp): each
// member is compared with sixteen bytes at once, four times a block, the byte
// masks gathered into one of 64 bits, and their bits counted (POPCNT). Only
// SSE2 and POPCNT are used, a part of what the path requires.
#include "calculator/split_search.hpp"

#if defined(__x86_64__)

#include <immintrin.h>

#define STRCALC_SSE41_SPLIT gnu::target("sse4.1,ssse3,popcnt")

namespace strcalc::detail {
namespace {

template <int Members>
struct Marker {
  __m128i members[static_cast<std::size_t>(Members)] = {};

  [[STRCALC_SSE41_SPLIT,
    gnu::always_inline]] explicit Marker(const unsigned char* listed) noexcept {
    for (int i = 0; i < Members; ++i) {
      members[i] = _mm_set1_epi8(static_cast<char>(listed[i]));
    }
  }

  // The separators among the sixteen bytes at `p`, bit k for byte k.
  [[STRCALC_SSE41_SPLIT, gnu::always_inline]] std::uint64_t sixteen(const char* p) const noexcept {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    __m128i equal = _mm_setzero_si128();
    for (const __m128i& member : members) {
      equal = _mm_or_si128(equal, _mm_cmpeq_epi8(bytes, member));
    }
    return static_cast<unsigned>(_mm_movemask_epi8(equal));
  }

  // The separators among the 64 bytes at `p`, bit k for byte k.
  [[STRCALC_SSE41_SPLIT, gnu::always_inline]] std::uint64_t operator()(
      const char* p) const noexcept {
    return sixteen(p) | sixteen(p + 16) << 16 | sixteen(p + 32) << 32 | sixteen(p + 48) << 48;
  }
};

template <int Members>
[[STRCALC_SSE41_SPLIT]] std::size_t mark(const char* data, std::size_t blocks,
                                         const unsigned char* members,
                                         std::uint64_t* marks) noexcept {
  const Marker<Members> marker(members);
  std::size_t separators = 0;
  for (std::size_t k = 0; k < blocks; ++k) {
    marks[k] = marker(data + 64 * k);
    separators += static_cast<std::size_t>(__builtin_popcountll(marks[k]));
  }
  return separators;
}

}  // namespace

extern const SplitSearch kSse41SplitSearch;
const SplitSearch kSse41SplitSearch = {{&mark<1>, &mark<2>, &mark<3>, &mark<4>}};

}  // namespace strcalc::detail

#endif
