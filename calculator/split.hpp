// Cutting a text into pieces at every byte of a separator set.
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>

#include "calculator/separator_set.hpp"

namespace strcalc {

// An ordered list of pieces, each a view into the text that was split: 16
// bytes a piece, sized once. One or two pieces (every inner call of the
// calculator) live inside the list itself, so they cost no allocation.
class PieceList {
 public:
  explicit PieceList(std::size_t count)
      : size_(count), heap_(count > kInline ? new Piece[count] : nullptr) {}

  std::size_t size() const noexcept { return size_; }
  std::string_view operator[](std::size_t i) const noexcept {
    const Piece& piece = data()[i];
    return {piece.begin, piece.size};
  }
  void set(std::size_t i, std::string_view piece) noexcept {
    data()[i] = {piece.data(), piece.size()};
  }

 private:
  // Trivial, so a large list is not cleared before it is filled.
  struct Piece {
    const char* begin;
    std::size_t size;
  };
  static constexpr std::size_t kInline = 2;

  Piece* data() noexcept { return heap_ ? heap_.get() : inline_; }
  const Piece* data() const noexcept { return heap_ ? heap_.get() : inline_; }

  std::size_t size_;
  Piece inline_[kInline];
  std::unique_ptr<Piece[]> heap_;
};

// Cuts `text` at every byte in `separators`. A text with k separator bytes
// yields k+1 pieces: the empty text yields one empty piece, and a leading,
// trailing or doubled separator yields an empty piece in its place. The pieces
// view `text`, which must outlive them. Never raises. Registers "split".
PieceList split(std::string_view text, const SeparatorSet& separators);

}  // namespace strcalc
