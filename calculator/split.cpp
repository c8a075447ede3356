#include "calculator/split.hpp"

#include <algorithm>
#include <cstdint>

#include <strcalc/call_frames.hpp>
#include "calculator/split_search.hpp"
#include "runtime/bytes16.hpp"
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
  std::uint64_t patterns_[static_cast<std::size_t>(std::max(Members, 1))] = {};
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

// Marks separators in sixteen text bytes: bit k of the result is set when
// byte k is a separator. For sets of 1 to SeparatorSet::kMaxListed members.
template <int Members>
class SeparatorMask {
 public:
  explicit SeparatorMask(const SeparatorSet& set) noexcept {
    for (int i = 0; i < Members; ++i) {
      members_[i] = set.listed(i);
    }
  }

  std::uint32_t operator()(bytes16::native::Bytes bytes) const noexcept {
    std::uint32_t mask = 0;
    for (const unsigned char member : members_) {
      mask |= bytes16::native::equalMask(bytes, member);
    }
    return mask;
  }

  // The number of separators in the `blocks` sixteen-byte blocks from `p`.
  std::size_t count(const char* p, std::size_t blocks) const noexcept {
    return bytes16::native::countEqual(p, blocks, members_);
  }

 private:
  unsigned char members_[static_cast<std::size_t>(Members)] = {};
};

// The listed members of a set, one a byte, the first lowest: passed in a
// register, so that the set's address stays untaken where split inlines.
inline std::uint32_t membersOf(const SeparatorSet& separators) noexcept {
  std::uint32_t members = 0;
  for (int i = 0; i < separators.size() && i < SeparatorSet::kMaxListed; ++i) {
    members |= std::uint32_t{separators.listed(i)} << (8 * i);
  }
  return members;
}

// The pieces of a long text cut by the vector search, on the heap (null when
// the path in use has none, or the text has too few pieces to need the heap).
struct SearchedPieces {
  PieceList::Piece* pieces;
  std::size_t count;
};

// Out of line, and taking and giving plain values only: the piece list that
// split returns, where it inlines into the calculator, is never seen here,
// so its address stays untaken (see PieceList).
[[gnu::noinline]] SearchedPieces searchedPieces(std::string_view text, int memberCount,
                                                std::uint32_t packed) {
  const detail::SplitSearch* search = detail::activeSplitSearch();
  if (search == nullptr) {
    return {nullptr, 0};
  }
  unsigned char members[SeparatorSet::kMaxListed];
  for (int i = 0; i < SeparatorSet::kMaxListed; ++i) {
    members[i] = static_cast<unsigned char>(packed >> (8 * i));
  }
  const detail::SplitSearch::Mark mark = search->mark[memberCount - 1];
  const std::size_t count = detail::countSeparators(mark, text.data(), text.size(), members) + 1;
  if (count <= PieceList::kInline) {
    return {nullptr, 0};
  }
  auto* pieces = new PieceList::Piece[count];
  detail::cutPieces(mark, text, members, pieces);
  return {pieces, count};
}

// Splits a text of listed separators sixteen bytes at a time.
template <int Members>
PieceList splitListed(std::string_view text, const SeparatorSet& separators) {
  const char* const data = text.data();
  const std::size_t size = text.size();
  const SeparatorMask<Members> mask(separators);
  if (size < 8) {
    return splitShort(text, SeparatorMarker<Members>(separators));
  }
  if (size <= 16) {
    // Every piece and every partial sum: the first eight bytes and the last
    // eight, overlapping when there are fewer than sixteen, tested at once.
    const std::uint32_t halves = mask(bytes16::native::loadHalves(data, data + size - 8));
    const std::uint32_t marks = (halves & 0xFFU) | (halves >> 8) << (size - 8);
    if (marks == 0) {
      PieceList pieces(1);
      pieces.set(0, text);
      return pieces;
    }
    PieceList pieces(static_cast<std::size_t>(bytes16::countBits(marks)) + 1);
    std::size_t first = 0;
    std::size_t count = 0;
    for (std::uint32_t left = marks; left != 0; left &= left - 1) {
      const auto at = static_cast<std::size_t>(__builtin_ctz(left));
      pieces.set(count++, {data + first, at - first});
      first = at + 1;
    }
    pieces.set(count, {data + first, size - first});
    return pieces;
  }

  // The marks of the `count` (1 to 15) bytes that end the text.
  const auto lastMarks = [&](std::size_t count) {
    return mask(bytes16::native::load(data + size - 16)) >> (16 - count);
  };

  // First count the separators, so that the list is sized once.
  std::size_t separatorCount = mask.count(data, size / 16);
  const std::size_t offset = size - size % 16;
  if (offset < size) {
    separatorCount += static_cast<std::size_t>(bytes16::countBits(lastMarks(size - offset)));
  }
  PieceList pieces(separatorCount + 1);

  // Then cut piece by piece: each search starts where its piece starts, so
  // with short pieces it ends in its first sixteen bytes and takes the same
  // branches every time, however the pieces fall across the words.
  std::size_t first = 0;
  for (std::size_t k = 0; k < separatorCount; ++k) {
    std::size_t pos = first;
    std::uint32_t marks;
    for (;;) {
      if (size - pos < 16) {
        marks = lastMarks(size - pos);  // a separator is still ahead, so not 0
        break;
      }
      marks = mask(bytes16::native::load(data + pos));
      if (marks != 0) {
        break;
      }
      pos += 16;
    }
    const std::size_t at = pos + static_cast<std::size_t>(__builtin_ctz(marks));
    pieces.set(k, {data + first, at - first});
    first = at + 1;
  }
  pieces.set(separatorCount, {data + first, size - first});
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

template <bool Searched, class... Caller>
[[gnu::always_inline]] inline PieceList splitBody(std::string_view text,
                                                  const SeparatorSet& separators,
                                                  const Caller&... caller) {
  // The frame's line stays 0: split cannot fail.
  const FrameGuard frame{"split", __FILE_NAME__, caller...};
  // A long text of many pieces through the vector search, when the path in
  // use has one.
  if constexpr (Searched) {
    if (text.size() >= 64 && separators.size() >= 1 &&
        separators.size() <= SeparatorSet::kMaxListed) {
      const SearchedPieces searched =
          searchedPieces(text, separators.size(), membersOf(separators));
      if (searched.pieces != nullptr) {
        return {searched.pieces, searched.count};
      }
    }
  }
  switch (separators.size()) {
    case 1:
      return splitListed<1>(text, separators);
    case 2:
      return splitListed<2>(text, separators);
    case 3:
      return splitListed<3>(text, separators);
    case 4:
      return splitListed<4>(text, separators);
    default:
      return splitWith(text, SeparatorMarker<0>(separators));
  }
}

}  // namespace

PieceList split(std::string_view text, const SeparatorSet& separators) {
  return splitBody<true>(text, separators);
}

PieceList split(std::string_view text, const SeparatorSet& separators, const FrameGuard& caller) {
  return splitBody<true>(text, separators, caller);
}

PieceList portableSplit(std::string_view text, const SeparatorSet& separators) {
  return splitBody<false>(text, separators);
}

}  // namespace strcalc
