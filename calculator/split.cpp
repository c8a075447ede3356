#include "calculator/split.hpp"

#include "runtime/call_frames.hpp"

namespace strcalc {

PieceList split(std::string_view text, const SeparatorSet& separators) {
  // The frame's line stays 0: split cannot fail.
  const FrameGuard frame{"split", __FILE_NAME__};
  std::size_t count = 1;
  for (const char byte : text) {
    count += separators.contains(byte) ? 1 : 0;
  }
  PieceList pieces(count);
  std::size_t first = 0;
  for (std::size_t i = 0; i + 1 < count; ++i) {
    std::size_t pos = first;
    while (!separators.contains(text[pos])) {
      ++pos;
    }
    pieces.set(i, text.substr(first, pos - first));
    first = pos + 1;
  }
  pieces.set(count - 1, text.substr(first));
  return pieces;
}

}  // namespace strcalc
