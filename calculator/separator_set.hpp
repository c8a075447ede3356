// A membership set over the 256 byte values.
#pragma once

#include <cstdint>
#include <initializer_list>

namespace strcalc {

class SeparatorSet {
 public:
  constexpr SeparatorSet(std::initializer_list<unsigned char> members) noexcept {
    for (const unsigned char byte : members) {
      words_[byte / 64] |= std::uint64_t{1} << (byte % 64);
    }
  }

  constexpr bool contains(unsigned char byte) const noexcept {
    return (words_[byte / 64] >> (byte % 64) & 1) != 0;
  }
  constexpr bool contains(char byte) const noexcept {
    return contains(static_cast<unsigned char>(byte));
  }

 private:
  std::uint64_t words_[4]{};
};

}  // namespace strcalc
