// The SSE4.1 path of the field sums' scans (calculator/field_structure.hpp):
// sixteen bytes compared at once with each byte that stops a run, the
// masks joined and the first mark taken. Only SSE2 and POPCNT are used, a
// part of what the path requires.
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

// SSE2 alone, which every x86-64 processor has: so the structure's loop,
// shared with the portable path and compiled for any, inlines it.
[[gnu::always_inline]] inline std::uint64_t maskOf(const __m128i* bytes, __m128i stop) noexcept {
  std::uint64_t mask = 0;
  for (int k = 0; k < 4; ++k) {
    mask |= static_cast<std::uint64_t>(
                static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes[k], stop))))
            << (16 * k);
  }
  return mask;
}

// The raw masks of a chunk, each byte compared sixteen at a time.
struct ChunkMasks {
  const char* p;
  __m128i delimiters;
  __m128i lineFeeds;
  __m128i carriageReturns;
  __m128i quotes;

  [[gnu::always_inline]] RawMasks operator()(std::size_t k) const noexcept {
    __m128i bytes[4];
    for (std::size_t part = 0; part < 4; ++part) {
      bytes[part] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 64 * k + 16 * part));
    }
    return {maskOf(bytes, delimiters), maskOf(bytes, lineFeeds), maskOf(bytes, carriageReturns),
            maskOf(bytes, quotes)};
  }
};

// The structure of whole chunks: the shared loop on these masks.
template <bool kQuotedLines>
[[STRCALC_SSE41_FIELDS]] FieldEnds structureOf(const char* p, std::size_t chunks, char delimiter,
                                               FieldEnd* ends, FieldEnd* lines) noexcept {
  const ChunkMasks masks{p, _mm_set1_epi8(delimiter), _mm_set1_epi8('\n'), _mm_set1_epi8('\r'),
                         _mm_set1_epi8('"')};
  return structureFromMasks<kQuotedLines>(chunks, ends, lines, masks);
}

[[STRCALC_SSE41_FIELDS]] FieldEnds structure(const char* p, std::size_t chunks, char delimiter,
                                             FieldEnd* ends, FieldEnd* lines,
                                             bool quotedLines) noexcept {
  return quotedLines ? structureOf<true>(p, chunks, delimiter, ends, lines)
                     : structureOf<false>(p, chunks, delimiter, ends, lines);
}

[[STRCALC_SSE41_FIELDS]] std::size_t bodyStart(const char* p, std::size_t n, bool& parity,
                                               bool& content) noexcept {
  const __m128i lineFeeds = _mm_set1_epi8('\n');
  const __m128i carriageReturns = _mm_set1_epi8('\r');
  const __m128i quotes = _mm_set1_epi8('"');
  std::size_t at = 0;
  for (; n - at >= 64; at += 64) {
    __m128i bytes[4];
    for (std::size_t part = 0; part < 4; ++part) {
      bytes[part] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at + 16 * part));
    }
    const std::uint64_t feeds = maskOf(bytes, lineFeeds);
    const int found = bodyStartStep(maskOf(bytes, quotes), feeds,
                                    feeds | maskOf(bytes, carriageReturns), parity, content);
    if (found < 64) {
      return at + static_cast<std::size_t>(found);
    }
  }
  return at;
}

}  // namespace

extern const FieldScan kSse41FieldScan;
const FieldScan kSse41FieldScan = {&unquotedStop, &lineStop, &structure, &bodyStart,
                                   &portableShortValues};

}  // namespace strcalc::detail

#endif
