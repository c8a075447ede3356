// Eight bytes at a time in one 64-bit word ("SIMD within a register"). Byte k
// of a loaded word is the k-th byte of the text on every host: words are read
// and written in little-endian order explicitly.
#pragma once

#include <cstdint>
#include <cstring>

namespace strcalc::swar {

inline constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
inline constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;
inline constexpr std::uint64_t kLowBits = 0x7F7F7F7F7F7F7F7FULL;

// Eight bytes from `p`, the first in the lowest byte.
inline std::uint64_t load8(const char* p) noexcept {
  std::uint64_t word;
  std::memcpy(&word, p, 8);
  if constexpr (__BYTE_ORDER__ == __ORDER_BIG_ENDIAN__) {
    word = __builtin_bswap64(word);
  }
  return word;
}

// The last `count` (0 to 7) of the `size` bytes at `p`, as the low bytes of a
// word whose other bytes are zero. Reads only inside the text.
inline std::uint64_t loadTail(const char* p, std::size_t size, std::size_t count) noexcept {
  if (count == 0) {
    return 0;
  }
  if (size >= 8) [[likely]] {
    return load8(p + size - 8) >> (8 * (8 - count));
  }
  std::uint64_t word = 0;
  for (std::size_t k = count; k > 0; --k) {
    word = word << 8 | static_cast<unsigned char>(p[size - count + k - 1]);
  }
  return word;
}

// The number of bytes marked in a word of per-byte high-bit marks: the marks
// moved to the low bit of each byte, summed into the top byte by a multiply.
inline constexpr int countMarks(std::uint64_t marks) noexcept {
  return static_cast<int>(((marks >> 7) * kOnes) >> 56);
}

// The same for two words at once: each byte then holds at most 2, and the
// total at most 16, so one multiply still sums them without carries.
inline constexpr int countMarks(std::uint64_t first, std::uint64_t second) noexcept {
  return static_cast<int>((((first >> 7) + (second >> 7)) * kOnes) >> 56);
}

// The index of the first marked byte; `marks` must not be 0.
inline int firstMark(std::uint64_t marks) noexcept { return __builtin_ctzll(marks) / 8; }

// The high bit of each byte of the result is set where that byte of `word` is
// not zero (the other bits are noise). Exact per byte: adding 0x7F to the low
// seven bits carries into the high bit only from that byte itself.
inline constexpr std::uint64_t nonZeroBytes(std::uint64_t word) noexcept {
  return ((word & kLowBits) + kLowBits) | word;
}

// The high bit of each byte is set where that byte is not a digit '0'..'9'.
// Exact per byte: with the digits moved to 0..9, a byte is a digit when its
// low seven bits plus 118 stay below 128 and its own high bit is clear.
inline constexpr std::uint64_t nonDigitBytes(std::uint64_t word) noexcept {
  const std::uint64_t shifted = word ^ (kOnes * '0');
  return (((shifted & kLowBits) + kOnes * (128 - 10)) | shifted) & kHighBits;
}

// The k bytes (0 <= k <= 8) at the low end of `word` moved to its high end,
// behind 8 - k '0' bytes: k digits become eight with the same value.
inline constexpr std::uint64_t alignDigitsRight(std::uint64_t word, int k) noexcept {
  constexpr std::uint64_t kZeros = kOnes * '0';
  if (k == 0) {
    return kZeros;
  }
  const int pad = 8 * (8 - k);
  return pad == 0 ? word : (word << pad) | (kZeros >> (64 - pad));
}

// The value of eight digit bytes, the first the most significant: three
// multiply-and-shift steps combine pairs, quads and halves.
inline constexpr std::uint32_t eightDigitsValue(std::uint64_t word) noexcept {
  word -= kOnes * '0';
  word = (word * 10 + (word >> 8)) & 0x00FF00FF00FF00FFULL;
  word = (word * 100 + (word >> 16)) & 0x0000FFFF0000FFFFULL;
  return static_cast<std::uint32_t>((word * 10000 + (word >> 32)) & 0xFFFFFFFFULL);
}

// The value of the k digit bytes (1 <= k <= 8) at the low end of `word`.
inline constexpr std::uint32_t digitsValue(std::uint64_t word, int k) noexcept {
  return eightDigitsValue(alignDigitsRight(word, k));
}

// One split in every lane of `word`: each lane of 2 * `half` bits holds x,
// below 2^half, and `quotients` holds q = x / d in the same lanes. The result
// holds q in the low half of each lane and x - d * q in the high one. Written
// as word * 2^half + q * (1 - d * 2^half), which is the same sum, because no
// lane's result leaves its lane; it takes one multiply-add in place of a
// multiply, a subtraction, a shift and an addition.
inline constexpr std::uint64_t splitLanes(std::uint64_t word, std::uint64_t quotients,
                                          std::uint64_t divisor, int half) noexcept {
  return (word << half) + quotients * (1 - (divisor << half));
}

// The eight decimal digits of `value` (below 10^8) as digit values 0..9, the
// most significant in the lowest byte: 4+4 digits, then 2+2 in each half,
// then 1+1, each quotient found in all lanes by one multiply-and-shift.
inline constexpr std::uint64_t eightDigits(std::uint32_t value) noexcept {
  const std::uint64_t merged = splitLanes(value, value / 10000, 10000, 32);
  const std::uint64_t hundreds = ((merged * 10486) >> 20) & 0x0000007F0000007FULL;
  const std::uint64_t pairs = splitLanes(merged, hundreds, 100, 16);
  const std::uint64_t tens = ((pairs * 103) >> 10) & 0x000F000F000F000FULL;
  return splitLanes(pairs, tens, 10, 8);
}

// Writes `low` then `high`, each lowest byte first, with one 16-byte store:
// later loads of any eight bytes inside it are then served straight from that
// store, where two narrower stores would make them wait.
inline void store16(char* p, std::uint64_t low, std::uint64_t high) noexcept {
  if constexpr (__BYTE_ORDER__ == __ORDER_BIG_ENDIAN__) {
    low = __builtin_bswap64(low);
    high = __builtin_bswap64(high);
  }
  using Pair = std::uint64_t __attribute__((vector_size(16)));
  const Pair pair = {low, high};
  std::memcpy(p, &pair, 16);
}

// Writes the eight bytes of `word`, the lowest first.
inline void store8(char* p, std::uint64_t word) noexcept {
  if constexpr (__BYTE_ORDER__ == __ORDER_BIG_ENDIAN__) {
    word = __builtin_bswap64(word);
  }
  std::memcpy(p, &word, 8);
}

}  // namespace strcalc::swar
