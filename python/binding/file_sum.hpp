// The sum of a file, read by this module itself: a regular file whose size
// is known at offsets on several threads (the library's parallel sum), any
// other file (a pipe, a character device, a file whose size reads as 0, as
// many in /proc do) in order through the streaming sum.
#pragma once

#include <strcalc/block_summary.hpp>

#include "python/binding/sum_outcome.hpp"

#include <atomic>
#include <string>
#include <vector>

namespace strcalc::python {

// Opens and sums the file at `path` on up to `threads` threads (0: the
// processors this process may use), stopping soon after `cancel` is set.
// A failed open, status or read comes back as its errno; a directory as
// EISDIR; a file that changed as it was read as EIO with `changed` set.
[[nodiscard]] SumOutcome sumFile(const std::string& path, unsigned threads,
                                 const std::atomic<bool>& cancel);

// The summaries of the bytes [offset, offset + length) of the regular file
// at `path`, in consecutive pieces of at most 1 MiB (an empty range has
// none), read by the program's reading of a file at offsets.
struct RangeOutcome {
  std::vector<BlockSummary> summaries;
  int systemError = 0;   // errno of a failed open or read; then `summaries` mean nothing
  bool changed = false;  // with systemError: the file no longer holds those bytes as they were
};
[[nodiscard]] RangeOutcome summarizeFileRange(const std::string& path, std::uint64_t offset,
                                              std::uint64_t length);

}  // namespace strcalc::python
