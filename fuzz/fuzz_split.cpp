// split against the oracle, and against the portable search. The first byte
// gives how many of the next bytes form the separator set (so sets of every
// size are tried, including empty ones and ones of more members than are
// compared a word at a time); the rest is the text.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "calculator/split.hpp"
#include "oracle.hpp"
#include "raise_to_throw.hpp"

namespace {

using strcalc::fuzzing::check;

strcalc::SeparatorSet makeSet(std::string_view members) {
  // The set has no incremental interface; build it from up to eight members.
  unsigned char bytes[8] = {};
  for (std::size_t i = 0; i < members.size(); ++i) {
    bytes[i] = static_cast<unsigned char>(members[i]);
  }
  switch (members.size()) {
    case 0:
      return strcalc::SeparatorSet{};
    case 1:
      return strcalc::SeparatorSet{bytes[0]};
    case 2:
      return strcalc::SeparatorSet{bytes[0], bytes[1]};
    case 3:
      return strcalc::SeparatorSet{bytes[0], bytes[1], bytes[2]};
    case 4:
      return strcalc::SeparatorSet{bytes[0], bytes[1], bytes[2], bytes[3]};
    case 5:
      return strcalc::SeparatorSet{bytes[0], bytes[1], bytes[2], bytes[3], bytes[4]};
    case 6:
      return strcalc::SeparatorSet{bytes[0], bytes[1], bytes[2], bytes[3], bytes[4], bytes[5]};
    case 7:
      return strcalc::SeparatorSet{bytes[0], bytes[1], bytes[2], bytes[3],
                                   bytes[4], bytes[5], bytes[6]};
    default:
      return strcalc::SeparatorSet{bytes[0], bytes[1], bytes[2], bytes[3],
                                   bytes[4], bytes[5], bytes[6], bytes[7]};
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) {
    return 0;
  }
  const std::string input(reinterpret_cast<const char*>(data), size);
  const std::size_t memberCount = std::min<std::size_t>(data[0] % 9, size - 1);
  const std::string_view members(input.data() + 1, memberCount);
  // A copy of exactly the text, so that reading past it is caught.
  const std::string text = input.substr(1 + memberCount);
  const strcalc::SeparatorSet set = makeSet(members);

  const strcalc::PieceList pieces = strcalc::split(text, set);
  const auto expected = strcalc::oracle::pieces(text, members);

  std::size_t separators = 0;
  for (const char byte : text) {
    separators += members.find(byte) != std::string_view::npos ? 1 : 0;
  }
  check(pieces.size() == separators + 1, "not one piece more than separators");
  check(pieces.size() == expected.size(), "piece count differs from the oracle");
  std::string joined;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    check(pieces[i] == expected[i], "piece differs from the oracle");
    check(pieces[i].find_first_of(members) == std::string_view::npos, "a piece holds a separator");
    if (i > 0) {
      joined += text[joined.size()];  // the separator between the pieces
    }
    joined += pieces[i];
  }
  check(joined == text, "pieces and separators do not join back to the text");

  // The path's vector search, when it takes the text, cuts as the portable one.
  const strcalc::PieceList portable = strcalc::portableSplit(text, set);
  check(portable.size() == pieces.size(), "piece count differs from the portable search");
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    check(pieces[i].data() == portable[i].data() && pieces[i].size() == portable[i].size(),
          "piece differs from the portable search");
  }
  return 0;
}
