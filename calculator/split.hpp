// Cutting a text into pieces at every byte of a separator set.
#pragma once

#include <cstddef>
#include <string_view>
#include <utility>

#include <strcalc/call_frames.hpp>
#include "calculator/separator_set.hpp"

namespace strcalc {

// An ordered list of pieces, each a view into the text that was split: 16
// bytes a piece, sized once. One or two pieces (every inner call of the
// calculator) live inside the list itself, so they cost no allocation.
class PieceList {
 public:
  explicit PieceList(std::size_t count)
      : size_(count), heap_(count > kInline ? new Piece[count] : nullptr) {}
  // Always inline, also where an exception would run it: a destructor called
  // out of line would take the list's address.
  [[gnu::always_inline]] ~PieceList() {
    if (onHeap()) {
      delete[] heap_;
    }
  }
  PieceList(PieceList&& other) noexcept
      : size_(other.size_), first_(other.first_), second_(other.second_), heap_(other.heap_) {
    if (onHeap()) {
      other.size_ = 0;
    }
  }
  PieceList(const PieceList&) = delete;
  PieceList& operator=(const PieceList&) = delete;
  PieceList& operator=(PieceList&&) = delete;

  std::size_t size() const noexcept { return size_; }
  // Each inline piece is named, never reached through a pointer or reference
  // (see below).
  std::string_view operator[](std::size_t i) const noexcept {
    if (onHeap()) {
      return heap_[i].view();
    }
    return i == 0 ? first_.view() : second_.view();
  }
  void set(std::size_t i, std::string_view piece) noexcept {
    const Piece value{piece.data(), piece.size()};
    if (onHeap()) {
      heap_[i] = value;
    } else if (i == 0) {
      first_ = value;
    } else {
      second_ = value;
    }
  }

  // A piece as the list holds it. Trivial, so a large list is not cleared
  // before it is filled.
  struct Piece {
    const char* begin;
    std::size_t size;
    std::string_view view() const noexcept { return {begin, size}; }
  };
  static constexpr std::size_t kInline = 2;

  // A list of `count` (more than kInline) pieces already cut into `pieces`,
  // allocated as the list allocates them, which the list then owns.
  PieceList(Piece* pieces, std::size_t count) noexcept : size_(count), heap_(pieces) {}

 private:
  // Where the pieces are follows from the size, and the inline ones are two
  // members rather than an array: nothing takes the list's address, so the
  // compiler may keep a list of one piece (every inner call) in registers
  // instead of writing it out and reading it back after the frame pops. A
  // moved-from list has size 0.
  bool onHeap() const noexcept { return size_ > kInline; }

  std::size_t size_;
  Piece first_{};  // cleared, so that a move never copies unset pieces
  Piece second_{};
  Piece* heap_;  // the pieces when there are more than kInline
};

// Cuts `text` at every byte in `separators`. A text with k separator bytes
// yields k+1 pieces: the empty text yields one empty piece, and a leading,
// trailing or doubled separator yields an empty piece in its place. The pieces
// view `text`, which must outlive them. Never raises. Registers "split".
PieceList split(std::string_view text, const SeparatorSet& separators);

// The same, called by a procedure whose frame `caller` is the chain head.
PieceList split(std::string_view text, const SeparatorSet& separators, const FrameGuard& caller);

// The same by the portable search alone, whatever the path in use: what the
// tests hold each path's search against.
PieceList portableSplit(std::string_view text, const SeparatorSet& separators);

}  // namespace strcalc
