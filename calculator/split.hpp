// Cutting a text into pieces at every byte of a separator set.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string_view>
#include <utility>

#include "calculator/separator_set.hpp"
#include "runtime/call_frames.hpp"

namespace strcalc {

// An ordered list of pieces, each a view into the text that was split: 16
// bytes a piece, sized once. One or two pieces (every inner call of the
// calculator) live inside the list itself, so they cost no allocation.
class PieceList {
 public:
  explicit PieceList(std::size_t count)
      : size_(count), data_(count > kInline ? new Piece[count] : inline_) {}
  ~PieceList() {
    if (data_ != inline_) {
      delete[] data_;
    }
  }
  PieceList(PieceList&& other) noexcept : size_(other.size_), data_(inline_) {
    if (other.data_ == other.inline_) {
      std::copy(other.inline_, other.inline_ + kInline, inline_);
    } else {
      data_ = std::exchange(other.data_, other.inline_);
      other.size_ = 0;
    }
  }
  PieceList(const PieceList&) = delete;
  PieceList& operator=(const PieceList&) = delete;
  PieceList& operator=(PieceList&&) = delete;

  std::size_t size() const noexcept { return size_; }
  std::string_view operator[](std::size_t i) const noexcept {
    return {data_[i].begin, data_[i].size};
  }
  void set(std::size_t i, std::string_view piece) noexcept {
    data_[i] = {piece.data(), piece.size()};
  }

 private:
  // Trivial, so a large list is not cleared before it is filled.
  struct Piece {
    const char* begin;
    std::size_t size;
  };
  static constexpr std::size_t kInline = 2;

  std::size_t size_;
  Piece inline_[kInline];
  Piece* data_;  // inline_, or the heap for more than kInline pieces
};

// Cuts `text` at every byte in `separators`. A text with k separator bytes
// yields k+1 pieces: the empty text yields one empty piece, and a leading,
// trailing or doubled separator yields an empty piece in its place. The pieces
// view `text`, which must outlive them. Never raises. Registers "split".
PieceList split(std::string_view text, const SeparatorSet& separators);

// The same, called by a procedure whose frame `caller` is the chain head.
PieceList split(std::string_view text, const SeparatorSet& separators, const FrameGuard& caller);

}  // namespace strcalc
