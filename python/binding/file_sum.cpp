#include "python/binding/file_sum.hpp"

#include <strcalc/stream_sum.hpp>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "driver/input_text.hpp"
#include "runtime/platform.hpp"

namespace strcalc::python {
namespace {

// The bytes of a range read and summarized at a time.
constexpr std::uint64_t kRangePiece = std::uint64_t{1} << 20;

}  // namespace

// The program's own reading of a file operand (driver/input_text.cpp): the
// same open, the parallel sum of a regular file checked to be unchanged at
// the end, the reread of a file whose size does not tell its length, and a
// stream read in order; only the cancel flag is this module's.
SumOutcome sumFile(const std::string& path, unsigned threads, const std::atomic<bool>& cancel) {
  SumOutcome outcome;
  platform::InputFile file;
  int error = 0;
  if (!platform::openInput(path.c_str(), file, error)) {
    outcome.systemError = error;
    return outcome;
  }
  std::atomic<std::uint64_t> done{0};
  ParallelSumOptions options;
  options.threads = threads;
  options.bytesDone = &done;
  options.cancel = &cancel;
  driver::FileReading reading;
  reading.cancel = &cancel;
  outcome.result = driver::sumInputFile(file, path, options, outcome.position, &reading);
  if (!outcome.result.ok() && outcome.result.error().name == "IOError") {
    outcome.changed = reading.changed;
    outcome.systemError = reading.error != 0 ? reading.error : EIO;
  }
  return outcome;
}

RangeOutcome summarizeFileRange(const std::string& path, std::uint64_t offset,
                                std::uint64_t length) {
  RangeOutcome outcome;
  platform::InputFile file;
  int error = 0;
  if (!platform::openInput(path.c_str(), file, error)) {
    outcome.systemError = error;
    return outcome;
  }
  const auto changed = [&outcome, &file] {
    platform::closeInput(file);
    outcome.systemError = EIO;
    outcome.changed = true;
    return outcome;
  };
  // The range lies in the file as it was when it was cut into ranges; a
  // file that is no longer regular or no longer that long has changed.
  if (!file.regular || offset > file.size || length > file.size - offset ||
      length > std::numeric_limits<std::size_t>::max()) {
    return changed();
  }
  // Read and summarized a piece at a time through one buffer that stays in
  // the processor's cache: each byte is brought from memory once.
  const auto pieceSize = static_cast<std::size_t>(std::min<std::uint64_t>(length, kRangePiece));
  std::vector<char> piece(pieceSize);
  driver::FileText text(file, path);
  for (std::uint64_t at = offset, end = offset + length; at < end;) {
    const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(pieceSize, end - at));
    const std::ptrdiff_t got = text.readAt(at, piece.data(), count);
    if (got < 0) {
      outcome.systemError = text.readError() != 0 ? text.readError() : EIO;
      platform::closeInput(file);
      return outcome;
    }
    if (static_cast<std::size_t>(got) != count) {
      return changed();
    }
    outcome.summaries.push_back(BlockSummary::summarize({piece.data(), count}, at));
    at += count;
  }
  if (!platform::unchangedSinceOpened(file)) {
    return changed();
  }
  platform::closeInput(file);
  return outcome;
}

}  // namespace strcalc::python
