// A membership set over the 256 byte values. Besides the membership bits it
// keeps its members in a short list when there are few of them, which lets a
// scan test eight bytes at a time against each member.
#pragma once

#include <cstdint>
#include <initializer_list>

namespace strcalc {

class SeparatorSet {
 public:
  // Sets with at most this many members are listed.
  static constexpr int kMaxListed = 4;

  constexpr SeparatorSet(std::initializer_list<unsigned char> members) noexcept {
    for (const unsigned char byte : members) {
      if (contains(byte)) {
        continue;
      }
      words_[byte / 64] |= std::uint64_t{1} << (byte % 64);
      if (size_ < kMaxListed) {
        listed_[size_] = byte;
      }
      ++size_;
    }
  }

  constexpr bool contains(unsigned char byte) const noexcept {
    return (words_[byte / 64] >> (byte % 64) & 1) != 0;
  }
  constexpr bool contains(char byte) const noexcept {
    return contains(static_cast<unsigned char>(byte));
  }

  // The number of members.
  constexpr int size() const noexcept { return size_; }

  // The i-th member, for i < size() <= kMaxListed.
  constexpr unsigned char listed(int i) const noexcept { return listed_[i]; }

 private:
  std::uint64_t words_[4]{};
  unsigned char listed_[kMaxListed]{};
  int size_ = 0;
};

}  // namespace strcalc
