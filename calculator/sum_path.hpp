// Which vector path sums whole 64-byte blocks of a text, and searches a long
// text's separators for split (calculator/split_search.hpp): chosen once per
// process, the first time a sum or a split asks, from what the processor and
// the operating system support; STRCALC_ISA (swar, sse41, avx512 or neon) in
// the environment forces a lower one. A path the build or the processor lacks is
// never used: asking for one gives the best path there is, and the path's
// description says so.
//
// Every path gives exactly the same values and errors: a vector path sums a
// block only when each of its pieces is of a shape it converts exactly, and
// leaves any other block to the exact path (calculator/block_kernel.hpp).
#pragma once

#include <string>

namespace strcalc::detail {

enum class SumPath : unsigned char {
  kSwar,    // the portable path: no vector path, every block on the exact path
  kSse41,   // x86-64 with SSE4.1 (x86-64-v2)
  kAvx512,  // x86-64 with AVX-512 F, BW, VL, VBMI and VBMI2, its state saved by the system
  kNeon,    // aarch64, little-endian
};

// The path in use.
[[nodiscard]] SumPath activeSumPath() noexcept;

// Its name, as STRCALC_ISA takes it.
[[nodiscard]] const char* sumPathName(SumPath path) noexcept;

// True when this build has the path and this processor and system run it.
[[nodiscard]] bool sumPathAvailable(SumPath path) noexcept;

// The path in use and why, for `strcalc --version`: its name, and what
// became of STRCALC_ISA when it asked for a path there is not.
[[nodiscard]] std::string sumPathDescription();

}  // namespace strcalc::detail
