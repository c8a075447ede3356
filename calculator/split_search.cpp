#include "calculator/split_search.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace strcalc::detail {
namespace {

// The blocks marked at once: their marks fit in a small buffer on the stack,
// and one call of the path's function takes 4 KiB of the text.
constexpr std::size_t kBlocksAtOnce = 64;

// The pieces that the separator marks `marks` (bit k for the byte at
// `offset + k`) close: each from `first` to its separator, stored from entry
// `count` on; `first` and `count` then name the piece after them.
void cutAtMarks(const char* data, std::size_t offset, std::uint64_t marks, PieceList::Piece* pieces,
                std::size_t& first, std::size_t& count) noexcept {
  for (; marks != 0; marks &= marks - 1) {
    const std::size_t at = offset + static_cast<std::size_t>(__builtin_ctzll(marks));
    pieces[count++] = {data + first, at - first};
    first = at + 1;
  }
}

// The marks of the bytes after the text's whole blocks, `rest` (1 to 63) of
// them: those of its last 64 bytes, the ones before them dropped.
std::uint64_t restMarks(SplitSearch::Mark mark, const char* data, std::size_t size,
                        std::size_t rest, const unsigned char* members) noexcept {
  std::uint64_t marks = 0;
  mark(data + size - 64, 1, members, &marks);
  return marks >> (64 - rest);
}

}  // namespace

std::size_t countSeparators(SplitSearch::Mark mark, const char* data, std::size_t size,
                            const unsigned char* members) noexcept {
  std::uint64_t marks[kBlocksAtOnce];
  std::size_t separators = 0;
  std::size_t offset = 0;
  while (size - offset >= 64) {
    const std::size_t blocks = std::min((size - offset) / 64, kBlocksAtOnce);
    separators += mark(data + offset, blocks, members, marks);
    offset += 64 * blocks;
  }
  if (offset < size) {
    const std::uint64_t rest = restMarks(mark, data, size, size - offset, members);
    separators += static_cast<std::size_t>(__builtin_popcountll(rest));
  }
  return separators;
}

void cutPieces(SplitSearch::Mark mark, std::string_view text, const unsigned char* members,
               PieceList::Piece* pieces) noexcept {
  const char* const data = text.data();
  const std::size_t size = text.size();
  std::uint64_t marks[kBlocksAtOnce];
  std::size_t first = 0;
  std::size_t count = 0;
  std::size_t offset = 0;
  while (size - offset >= 64) {
    const std::size_t blocks = std::min((size - offset) / 64, kBlocksAtOnce);
    mark(data + offset, blocks, members, marks);
    for (std::size_t k = 0; k < blocks; ++k) {
      cutAtMarks(data, offset + 64 * k, marks[k], pieces, first, count);
    }
    offset += 64 * blocks;
  }
  if (offset < size) {
    cutAtMarks(data, offset, restMarks(mark, data, size, size - offset, members), pieces, first,
               count);
  }
  pieces[count] = {data + first, size - first};
}

}  // namespace strcalc::detail
