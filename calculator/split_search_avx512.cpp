// The AVX-512 path of split's search (calculator/split_search.hpp): each
// member is compared with 64 bytes at once into a mask, the masks of the
// members joined, and their bits counted.
// Only AVX-512 F and BW are used, a part of what the path requires.
#include "calculator/split_search.hpp"

#if defined(__x86_64__)

#include <immintrin.h>

#define STRCALC_AVX512_SPLIT gnu::target("avx512f,avx512bw,bmi,popcnt")

namespace strcalc::detail {
namespace {

template <int Members>
struct Marker {
  __m512i members[static_cast<std::size_t>(Members)] = {};

  [[STRCALC_AVX512_SPLIT,
    gnu::always_inline]] explicit Marker(const unsigned char* listed) noexcept {
    for (int i = 0; i < Members; ++i) {
      members[i] = _mm512_set1_epi8(static_cast<char>(listed[i]));
    }
  }

  // The separators among the 64 bytes at `p`, bit k for byte k.
  [[STRCALC_AVX512_SPLIT, gnu::always_inline]] std::uint64_t operator()(
      const char* p) const noexcept {
    const __m512i bytes = _mm512_loadu_si512(p);
    __mmask64 marks = 0;
    for (const __m512i& member : members) {
      marks |= _mm512_cmpeq_epi8_mask(bytes, member);
    }
    return marks;
  }
};

template <int Members>
[[STRCALC_AVX512_SPLIT]] std::size_t mark(const char* data, std::size_t blocks,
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

extern const SplitSearch kAvx512SplitSearch;
const SplitSearch kAvx512SplitSearch = {{&mark<1>, &mark<2>, &mark<3>, &mark<4>}};

}  // namespace strcalc::detail

#endif
