// The interface of split's vector searches over a long text (one file per
// path: split_search_sse41.cpp, split_search_avx512.cpp), chosen once per
// process with the streaming sum's path (calculator/sum_path.hpp). Each marks
// a text's separators 64 bytes at a time, one bit per byte, and so counts
// them and cuts the pieces at them: the same pieces as the portable search in
// split.cpp, which every other path and every text under 64 bytes takes.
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
  // The number of separators among the `size` (at least 64) bytes from `data`;
  // `members` lists the set's members, one entry per member.
  using Count = std::size_t (*)(const char* data, std::size_t size,
                                const unsigned char* members) noexcept;
  // Cuts `text` (at least 64 bytes) into `pieces`, one entry per separator
  // and one more.
  using Cut = void (*)(std::string_view text, const unsigned char* members,
                       PieceList::Piece* pieces) noexcept;

  // By the number of members, less one.
  Count count[SeparatorSet::kMaxListed];
  Cut cut[SeparatorSet::kMaxListed];
};

// The search of the path in use; null for the portable one.
[[nodiscard]] const SplitSearch* activeSplitSearch() noexcept;

// The pieces that the separator marks `marks` (bit k for the byte at
// `offset + k`) close: each from `first` to its separator, stored from entry
// `count` on; `first` and `count` then name the piece after them.
[[gnu::always_inline]] inline void cutAtMarks(const char* data, std::size_t offset,
                                              std::uint64_t marks, PieceList::Piece* pieces,
                                              std::size_t& first, std::size_t& count) noexcept {
  for (; marks != 0; marks &= marks - 1) {
    const std::size_t at = offset + static_cast<std::size_t>(__builtin_ctzll(marks));
    pieces[count++] = {data + first, at - first};
    first = at + 1;
  }
}

}  // namespace strcalc::detail
