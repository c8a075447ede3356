// The interface of split's vector searches over a long text (one file per
// path: split_search_sse41.cpp, split_search_avx512.cpp), chosen once per
// process with the streaming sum's path (calculator/sum_path.hpp). Each marks
// a text's separators 64 bytes at a time, one bit per byte; the count and the
// cut at those marks are shared (split_search.cpp), and give the same pieces
// as the portable search in split.cpp, which every other path and every text
// under 64 bytes takes.
//
// A search reads only the text's own bytes: whole blocks of 64 from its
// start, and for the bytes after them the last 64 bytes of the text, whose
// marks before those bytes are dropped. It compares every byte with each
// listed member of the set, so it serves sets of 1 to SeparatorSet::kMaxListed
// members; larger sets are searched by the portable path.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "calculator/split.hpp"

namespace strcalc::detail {

struct SplitSearch {
  // Marks the separators of the `blocks` blocks of 64 bytes from `data`, one
  // word a block (bit k for its byte k), into `marks`, and gives how many
  // there are; `members` lists the set's members, one entry per member.
  using Mark = std::size_t (*)(const char* data, std::size_t blocks, const unsigned char* members,
                               std::uint64_t* marks) noexcept;

  // By the number of members, less one.
  Mark mark[SeparatorSet::kMaxListed];
};

// The search of the path in use; null for the portable one.
[[nodiscard]] const SplitSearch* activeSplitSearch() noexcept;

// The number of separators among the `size` (at least 64) bytes from `data`,
// by a path's `mark`.
std::size_t countSeparators(SplitSearch::Mark mark, const char* data, std::size_t size,
                            const unsigned char* members) noexcept;

// Cuts `text` (at least 64 bytes) into `pieces`, one entry per separator and
// one more, by a path's `mark`.
void cutPieces(SplitSearch::Mark mark, std::string_view text, const unsigned char* members,
               PieceList::Piece* pieces) noexcept;

}  // namespace strcalc::detail
