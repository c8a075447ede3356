// The benchmark's input: random values below one billion (so most pieces have
// nine digits), a third of them negative and some with a "+", separated by
// commas and line feeds. Deterministic for a given seed.
#pragma once

#include <cstdint>
#include <random>
#include <string>

namespace strcalc::bench {

inline std::string randomPieces(std::size_t count, std::uint64_t seed = 20261222) {
  std::mt19937_64 random(seed);
  std::string text;
  text.reserve(count * 11);
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) {
      text += random() % 4 == 0 ? '\n' : ',';
    }
    const std::uint64_t draw = random();
    if (draw % 3 == 1) {
      text += '-';
    } else if (draw % 3 == 2 && draw % 5 == 0) {
      text += '+';
    }
    text += std::to_string((draw >> 8) % 1000000000);
  }
  return text;
}

}  // namespace strcalc::bench
