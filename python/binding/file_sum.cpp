#include "python/binding/file_sum.hpp"

#include <strcalc/stream_sum.hpp>

#include <cerrno>
#include <cstdint>

#include "driver/input_text.hpp"
#include "runtime/platform.hpp"

namespace strcalc::python {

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

}  // namespace strcalc::python
