#include "calculator/split.hpp"

#include <algorithm>
#include <cstdint>

#include "runtime/call_frames.hpp"
#include "runtime/swar.hpp"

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
      patterns_[i] = swar::kOnes * set.listed(i);
    }
  }

  std::uint64_t operator()(std::uint64_t word) const noexcept {
    if constexpr (Members > 0) {
      // A byte is a separator when it equals some member, that is when some
      // word ^ pattern has a zero byte there.
      std::uint64_t allNonZero = swar::kHighBits;
      for (int i = 0; i < Members; ++i) {
        allNonZero &= swar::nonZeroBytes(word ^ patterns_[i]);
      }
      return ~allNonZero & swar::kHighBits;
    } else {
      std::uint64_t marks = 0;
      for (int k = 0; k < 8; ++k) {
        const auto byte = static_cast<unsigned char>(word >> (8 * k));
        marks |= set_.contains(byte) ? std::uint64_t{0x80} << (8 * k) : 0;
      }
      return marks;
    }
  }

 private:
  const SeparatorSet& set_;
  std::uint64_t patterns_[std::max(Members, 1)] = {};
};

// The high bit of each of the first `count` (0 to 8) bytes.
constexpr std::uint64_t firstBytesMarks(std::size_t count) noexcept {
  return count >= 8 ? swar::kHighBits : swar::kHighBits & ((std::uint64_t{1} << (8 * count)) - 1);
}

// Cuts the pieces out of `text` given the separator marks of its words: the
// one list entry per separator before it, and the last piece after them.
class Cutter {
 public:
  Cutter(std::string_view text, PieceList& pieces) noexcept : text_(text), pieces_(pieces) {}

  void cutAt(std::size_t offset, std::uint64_t marks) noexcept {
    for (; marks != 0; marks &= marks - 1) {
      const std::size_t at = offset + static_cast<std::size_t>(swar::firstMark(marks));
      pieces_.set(count_++, {text_.data() + first_, at - first_});
      first_ = at + 1;
    }
  }
  void finish() noexcept { pieces_.set(count_, {text_.data() + first_, text_.size() - first_}); }

 private:
  std::string_view text_;
  PieceList& pieces_;
  std::size_t count_ = 0;
  std::size_t first_ = 0;
};

// A text of at most sixteen bytes, as every piece and every partial sum is:
// both words are marked once and their marks serve the count and the cuts.
template <class Marker>
PieceList splitShort(std::string_view text, const Marker& mark) {
  const char* const data = text.data();
  const std::size_t size = text.size();
  const std::size_t inFirst = size < 8 ? size : 8;
  const std::uint64_t firstMarks =
      mark(size >= 8 ? swar::load8(data) : swar::loadTail(data, size, size)) &
      firstBytesMarks(inFirst);
  const std::uint64_t secondMarks =
      size > 8 ? mark(swar::loadTail(data, size, size - 8)) & firstBytesMarks(size - 8) : 0;
  if ((firstMarks | secondMarks) == 0) {
    PieceList pieces(1);
    pieces.set(0, text);
    return pieces;
  }
  const auto separators = static_cast<std::size_t>(swar::countMarks(firstMarks, secondMarks));
  PieceList pieces(separators + 1);
  Cutter cutter(text, pieces);
  cutter.cutAt(0, firstMarks);
  cutter.cutAt(8, secondMarks);
  cutter.finish();
  return pieces;
}

template <class Marker>
PieceList splitWith(std::string_view text, const Marker& mark) {
  if (text.size() <= 16) {
    return splitShort(text, mark);
  }
  const char* const data = text.data();
  const std::size_t size = text.size();
  const std::size_t whole = size - size % 8;  // bytes in whole words
  // The bytes past the last whole word; the zero bytes that fill their word up
  // must not count, even where zero is a separator.
  const std::size_t left = size - whole;
  const std::uint64_t tailMarks = mark(swar::loadTail(data, size, left)) & firstBytesMarks(left);

  // First count the separators, so that the list is sized once.
  auto separators = static_cast<std::size_t>(swar::countMarks(tailMarks));
  for (std::size_t offset = 0; offset < whole; offset += 8) {
    separators += static_cast<std::size_t>(swar::countMarks(mark(swar::load8(data + offset))));
  }
  PieceList pieces(separators + 1);
  if (separators == 0) {
    pieces.set(0, text);
    return pieces;
  }

  // Then cut at each mark, word by word.
  Cutter cutter(text, pieces);
  for (std::size_t offset = 0; offset < whole; offset += 8) {
    cutter.cutAt(offset, mark(swar::load8(data + offset)));
  }
  cutter.cutAt(whole, tailMarks);
  cutter.finish();
  return pieces;
}

template <class... Caller>
[[gnu::always_inline]] inline PieceList splitBody(std::string_view text,
                                                  const SeparatorSet& separators,
                                                  const Caller&... caller) {
  // The frame's line stays 0: split cannot fail.
  const FrameGuard frame{"split", __FILE_NAME__, caller...};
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

}  // namespace

PieceList split(std::string_view text, const SeparatorSet& separators) {
  return splitBody(text, separators);
}

PieceList split(std::string_view text, const SeparatorSet& separators, const FrameGuard& caller) {
  return splitBody(text, separators, caller);
}

}  // namespace strcalc
