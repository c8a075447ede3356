// Where the separators lie in 64 bytes of text: one bit per byte, bit k for
// byte k, found sixteen bytes at a time (runtime/bytes16.hpp).
#pragma once

#include <cstdint>

#include "runtime/bytes16.hpp"

namespace strcalc {

struct SeparatorMasks {
  std::uint64_t separators;  // "," and line feed
  std::uint64_t lineFeeds;
};

namespace separator_detail {

// The masks of the sixteen bytes at `p`, as the bits from `shift` on.
[[gnu::always_inline]] inline void addMasks(const char* p, int shift, std::uint64_t& separators,
                                            std::uint64_t& lineFeeds) noexcept {
  namespace vec = bytes16::native;
  const vec::Bytes bytes = vec::load(p);
  const std::uint64_t feeds = vec::equalMask(bytes, '\n');
  const std::uint64_t commas = vec::equalMask(bytes, ',');
  lineFeeds |= feeds << shift;
  separators |= (feeds | commas) << shift;
}

}  // namespace separator_detail

// The 64 bytes from `p`.
[[gnu::always_inline]] inline SeparatorMasks separatorMasks(const char* p) noexcept {
  std::uint64_t separators = 0;
  std::uint64_t lineFeeds = 0;
  separator_detail::addMasks(p, 0, separators, lineFeeds);
  separator_detail::addMasks(p + 16, 16, separators, lineFeeds);
  separator_detail::addMasks(p + 32, 32, separators, lineFeeds);
  separator_detail::addMasks(p + 48, 48, separators, lineFeeds);
  return {separators, lineFeeds};
}

// The number of bits set (no population-count instruction is assumed).
inline constexpr int countBits64(std::uint64_t bits) noexcept {
  bits = bits - ((bits >> 1) & 0x5555555555555555ULL);
  bits = (bits & 0x3333333333333333ULL) + ((bits >> 2) & 0x3333333333333333ULL);
  bits = (bits + (bits >> 4)) & 0x0F0F0F0F0F0F0F0FULL;
  return static_cast<int>((bits * 0x0101010101010101ULL) >> 56);
}

constexpr bool isSeparator(char byte) noexcept { return byte == ',' || byte == '\n'; }

// The first separator in [p, end), or end when there is none.
inline const char* firstSeparator(const char* p, const char* end) noexcept {
  for (; end - p >= 64; p += 64) {
    const std::uint64_t separators = separatorMasks(p).separators;
    if (separators != 0) {
      return p + __builtin_ctzll(separators);
    }
  }
  while (p != end && !isSeparator(*p)) {
    ++p;
  }
  return p;
}

}  // namespace strcalc
