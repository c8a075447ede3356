// The AVX-512 path of split's search (calculator/split_search.hpp): each
// member is compared with 64 bytes at once into a mask, the masks of the
// members joined; a count adds their bits, a cut takes the pieces at them.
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
[[STRCALC_AVX512_SPLIT]] std::size_t count(const char* data, std::size_t size,
                                           const unsigned char* members) noexcept {
  const Marker<Members> mark(members);
  std::size_t separators = 0;
  std::size_t offset = 0;
  for (; size - offset >= 64; offset += 64) {
    separators += static_cast<std::size_t>(__builtin_popcountll(mark(data + offset)));
  }
  if (offset < size) {
    separators += static_cast<std::size_t>(
        __builtin_popcountll(mark(data + size - 64) >> (64 - (size - offset))));
  }
  return separators;
}

template <int Members>
[[STRCALC_AVX512_SPLIT]] void cut(std::string_view text, const unsigned char* members,
                                  PieceList::Piece* pieces) noexcept {
  const Marker<Members> mark(members);
  const char* const data = text.data();
  const std::size_t size = text.size();
  std::size_t first = 0;
  std::size_t count = 0;
  std::size_t offset = 0;
  for (; size - offset >= 64; offset += 64) {
    cutAtMarks(data, offset, mark(data + offset), pieces, first, count);
  }
  if (offset < size) {
    cutAtMarks(data, offset, mark(data + size - 64) >> (64 - (size - offset)), pieces, first,
               count);
  }
  pieces[count] = {data + first, size - first};
}

}  // namespace

extern const SplitSearch kAvx512SplitSearch;
const SplitSearch kAvx512SplitSearch = {{&count<1>, &count<2>, &count<3>, &count<4>},
                                        {&cut<1>, &cut<2>, &cut<3>, &cut<4>}};

}  // namespace strcalc::detail

#endif
