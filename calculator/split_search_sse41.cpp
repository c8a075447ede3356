// The SSE4.1 path of split's search (calculator/split_search.hpp): each
// member is compared with sixteen bytes at once, four times a block, and the
// byte masks gathered into one of 64 bits; a count adds their bits (POPCNT),
// a cut takes the pieces at them. Only SSE2 and POPCNT are used, a part of
// what the path requires.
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
[[STRCALC_SSE41_SPLIT]] std::size_t count(const char* data, std::size_t size,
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
[[STRCALC_SSE41_SPLIT]] void cut(std::string_view text, const unsigned char* members,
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

extern const SplitSearch kSse41SplitSearch;
const SplitSearch kSse41SplitSearch = {{&count<1>, &count<2>, &count<3>, &count<4>},
                                       {&cut<1>, &cut<2>, &cut<3>, &cut<4>}};

}  // namespace strcalc::detail

#endif
