// How the fuzzers feed a text to a streaming sum: in parts of a size the
// input chooses, so that every cut of a piece, a quote or a line end between
// two calls is tried.
#pragma once

#include <cstddef>
#include <string_view>

namespace strcalc::fuzzing {

// Feeds `text` to `sum` (a StreamSum or a FieldStreamSum) `partSize` bytes
// at a time, until its end or until the sum wants no more.
template <class Sum>
void feedInParts(Sum& sum, std::string_view text, std::size_t partSize) {
  for (std::size_t at = 0; at < text.size(); at += partSize) {
    if (!sum.feed(text.substr(at, partSize))) {
      break;
    }
  }
}

}  // namespace strcalc::fuzzing
