// Sixteen text bytes at a time: find which bytes equal a given byte, and count
// such bytes over many blocks. Three
// implementations with one interface: SSE2 (part of every x86-64), NEON (part
// of every aarch64) and a plain one of two 64-bit words that runs anywhere.
// The NEON one adds across a vector (vaddv, vaddlv), which only aarch64 has:
// 32-bit ARM, with NEON or without, takes the plain one.
// `native` names the one this build uses; the plain one is always compiled,
// so that tests can hold each against the other on every host.
//
// A mask has bit k set when byte k (the k-th byte of the text) matched; only
// the low 16 bits are used. Everything here is free of side effects and may
// run in a signal handler.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/swar.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#elif defined(__aarch64__) && defined(__ARM_NEON) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
#include <arm_neon.h>
#endif

namespace strcalc::bytes16 {

// The number of bits set in a 16-bit mask (no population-count instruction
// is assumed).
inline constexpr int countBits(std::uint32_t mask) noexcept {
  mask = mask - ((mask >> 1) & 0x5555U);
  mask = (mask & 0x3333U) + ((mask >> 2) & 0x3333U);
  mask = (mask + (mask >> 4)) & 0x0F0FU;
  return static_cast<int>((mask + (mask >> 8)) & 0x1FU);
}

namespace plain {

// Byte k of the text is byte k % 8 of word k / 8 (see swar::load8).
struct Bytes {
  std::uint64_t low;
  std::uint64_t high;
};

inline Bytes load(const char* p) noexcept { return {swar::load8(p), swar::load8(p + 8)}; }

// Bytes 0 to 7 from `first`, bytes 8 to 15 from `second`.
inline Bytes loadHalves(const char* first, const char* second) noexcept {
  return {swar::load8(first), swar::load8(second)};
}

// The high bit of each byte of a word of per-byte marks, gathered into the
// low eight bits: the multiply moves the mark of byte k to bit 56 + k.
inline constexpr std::uint32_t gatherMarks(std::uint64_t marks) noexcept {
  return static_cast<std::uint32_t>((((marks >> 7) & swar::kOnes) * 0x0102040810204080ULL) >> 56);
}

inline constexpr std::uint64_t equalMarks(std::uint64_t word, unsigned char byte) noexcept {
  return ~swar::nonZeroBytes(word ^ (swar::kOnes * byte)) & swar::kHighBits;
}

inline std::uint32_t equalMask(Bytes bytes, unsigned char byte) noexcept {
  return gatherMarks(equalMarks(bytes.low, byte)) | gatherMarks(equalMarks(bytes.high, byte)) << 8;
}

// The number of bytes in the `blocks` sixteen-byte blocks from `p` that equal
// one of `members`.
template <std::size_t Members>
std::size_t countEqual(const char* p, std::size_t blocks,
                       const unsigned char (&members)[Members]) noexcept {
  std::size_t count = 0;
  for (; blocks > 0; --blocks, p += 16) {
    const Bytes bytes = load(p);
    std::uint32_t mask = 0;
    for (const unsigned char member : members) {
      mask |= equalMask(bytes, member);
    }
    count += static_cast<std::size_t>(countBits(mask));
  }
  return count;
}

}  // namespace plain

#if defined(__SSE2__)

namespace sse2 {

using Bytes = __m128i;

inline Bytes load(const char* p) noexcept {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

inline Bytes loadHalves(const char* first, const char* second) noexcept {
  return _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(first)),
                            _mm_loadl_epi64(reinterpret_cast<const __m128i*>(second)));
}

inline std::uint32_t equalMask(Bytes bytes, unsigned char byte) noexcept {
  const __m128i equal = _mm_cmpeq_epi8(bytes, _mm_set1_epi8(static_cast<char>(byte)));
  return static_cast<std::uint32_t>(_mm_movemask_epi8(equal));
}

template <std::size_t Members>
std::size_t countEqual(const char* p, std::size_t blocks,
                       const unsigned char (&members)[Members]) noexcept {
  // Each of the sixteen byte lanes counts its own matches down from 255, one
  // per match, for up to 255 blocks, so it never goes below 0; then the lanes
  // are summed and taken from the start.
  const __m128i one = _mm_set1_epi8(1);
  std::size_t count = 0;
  while (blocks > 0) {
    const std::size_t run = blocks < 255 ? blocks : 255;
    blocks -= run;
    __m128i lanes = _mm_set1_epi8(static_cast<char>(255));
    for (std::size_t k = 0; k < run; ++k, p += 16) {
      const __m128i bytes = load(p);
      __m128i equal = _mm_setzero_si128();
      for (const unsigned char member : members) {
        equal =
            _mm_or_si128(equal, _mm_cmpeq_epi8(bytes, _mm_set1_epi8(static_cast<char>(member))));
      }
      lanes = _mm_subs_epu8(lanes, _mm_and_si128(equal, one));
    }
    const __m128i halves = _mm_sad_epu8(lanes, _mm_setzero_si128());
    count += std::size_t{16} * 255 - static_cast<std::size_t>(_mm_cvtsi128_si32(halves)) -
             static_cast<std::size_t>(_mm_cvtsi128_si32(_mm_unpackhi_epi64(halves, halves)));
  }
  return count;
}

}  // namespace sse2

namespace native = sse2;

#elif defined(__aarch64__) && defined(__ARM_NEON) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__

namespace neon {

using Bytes = uint8x16_t;

inline Bytes load(const char* p) noexcept { return vld1q_u8(reinterpret_cast<const uint8_t*>(p)); }

inline Bytes loadHalves(const char* first, const char* second) noexcept {
  return vcombine_u8(vld1_u8(reinterpret_cast<const uint8_t*>(first)),
                     vld1_u8(reinterpret_cast<const uint8_t*>(second)));
}

inline std::uint32_t equalMask(Bytes bytes, unsigned char byte) noexcept {
  // Each matching byte keeps its own bit weight; adding up each half gives
  // its eight bits.
  static constexpr uint8_t kWeights[16] = {1, 2, 4, 8, 16, 32, 64, 128,
                                           1, 2, 4, 8, 16, 32, 64, 128};
  const uint8x16_t weighted = vandq_u8(vceqq_u8(bytes, vdupq_n_u8(byte)), vld1q_u8(kWeights));
  return std::uint32_t{vaddv_u8(vget_low_u8(weighted))} |
         std::uint32_t{vaddv_u8(vget_high_u8(weighted))} << 8;
}

template <std::size_t Members>
std::size_t countEqual(const char* p, std::size_t blocks,
                       const unsigned char (&members)[Members]) noexcept {
  // Each of the sixteen byte lanes counts its own matches (a match is all
  // ones, -1, so subtracting it adds one) for up to 255 blocks, which cannot
  // overflow a byte; then the lanes are summed.
  std::size_t count = 0;
  while (blocks > 0) {
    const std::size_t run = blocks < 255 ? blocks : 255;
    blocks -= run;
    uint8x16_t lanes = vdupq_n_u8(0);
    for (std::size_t k = 0; k < run; ++k, p += 16) {
      const uint8x16_t bytes = load(p);
      uint8x16_t equal = vdupq_n_u8(0);
      for (const unsigned char member : members) {
        equal = vorrq_u8(equal, vceqq_u8(bytes, vdupq_n_u8(member)));
      }
      lanes = vsubq_u8(lanes, equal);
    }
    count += vaddlvq_u8(lanes);
  }
  return count;
}

}  // namespace neon

namespace native = neon;

#else

namespace native = plain;

#endif

}  // namespace strcalc::bytes16
