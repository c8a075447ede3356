#include "calculator/split.hpp"

#include <cstdint>

#include "runtime/swar.hpp"
#include "runtime/call_frames.hpp"

namespace strcalc {
namespace {

// Marks separators in a word of eight text bytes: the high bit of byte k of
// the result is set when byte k is a separator. `Members` listed members are
// compared eight bytes at a time; a set with more members is looked up byte by
// byte.
template <int Members>
class SeparatorMarker {
 public:
  explicit SeparatorMarker(const SeparatorSet& set) noexcept : set_(set) {
    for (int i = 0; i < Members; ++i) {
      members_[i] = set.listed(i);
    }
  }

  std::uint64_t operator()(std::uint64_t word) const noexcept {
    std::uint64_t marks = 0;
    if constexpr (Members > 0) {
      for (int i = 0; i < Members; ++i) {
        marks |= swar::bytesEqual(word, members_[i]);
      }
    } else {
      for (int k = 0; k < 8; ++k) {
        const auto byte = static_cast<unsigned char>(word >> (8 * k));
        marks |= set_.contains(byte) ? std::uint64_t{0x80} << (8 * k) : 0;
      }
    }
    return marks;
  }

 private:
  const SeparatorSet& set_;
  unsigned char members_[Members > 0 ? Members : 1] = {};
};

template <class Marker>
PieceList splitWith(std::string_view text, const Marker& mark) {
  const char* const data = text.data();
  const std::size_t size = text.size();
  const std::size_t whole = size - size % 8;  // bytes in whole words
  // The bytes past the last whole word; a zero byte that fills the word up
  // must not count, even where zero is a separator.
  const std::size_t left = size - whole;
  const std::uint64_t tailMarks =
      mark(swar::loadTail(data, size, left)) & ((std::uint64_t{1} << (8 * left)) - 1);

  // First count the separators, so that the list is sized once.
  std::size_t separators = static_cast<std::size_t>(swar::countMarks(tailMarks));
  for (std::size_t offset = 0; offset < whole; offset += 8) {
    separators += static_cast<std::size_t>(swar::countMarks(mark(swar::load8(data + offset))));
  }
  PieceList pieces(separators + 1);
  if (separators == 0) {
    pieces.set(0, text);
    return pieces;
  }

  // Then cut at each mark, word by word.
  std::size_t count = 0;
  std::size_t first = 0;
  const auto cut = [&](std::size_t offset, std::uint64_t marks) {
    for (; marks != 0; marks &= marks - 1) {
      const std::size_t at = offset + static_cast<std::size_t>(swar::firstMark(marks));
      pieces.set(count++, text.substr(first, at - first));
      first = at + 1;
    }
  };
  for (std::size_t offset = 0; offset < whole; offset += 8) {
    cut(offset, mark(swar::load8(data + offset)));
  }
  cut(whole, tailMarks);
  pieces.set(count, text.substr(first));
  return pieces;
}

}  // namespace

PieceList split(std::string_view text, const SeparatorSet& separators) {
  // The frame's line stays 0: split cannot fail.
  const FrameGuard frame{"split", __FILE_NAME__};
  switch (separators.size()) {
    case 1:
      return splitWith(text, SeparatorMarker<1>(separators));
    case 2:
      return splitWith(text, SeparatorMarker<2>(separators));
    case 3:
      return splitWith(text, SeparatorMarker<3>(separators));
    case 4:
      return splitWith(text, SeparatorMarker<4>(separators));
    default:
      return splitWith(text, SeparatorMarker<0>(separators));
  }
}

}  // namespace strcalc
