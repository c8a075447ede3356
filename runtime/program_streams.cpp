#include "runtime/program_streams.hpp"

#include <cstdio>
#include <ios>
#include <istream>
#include <ostream>

#include "runtime/platform.hpp"

// The standard C++ streams, declared as <iostream> declares them. That header
// also gives every file that includes it an initialiser of the streams, which
// would run at the start of every program linked with the library (locales
// and eight stream objects, a fair part of a short run's instructions); here
// they are made ready only when a report needs them flushed.
namespace std {  // NOLINT(cert-dcl58-cpp): the same declarations as <iostream>'s
extern ostream cout;
extern ostream clog;

}  // namespace std

namespace strcalc {
namespace {

// Flushes the C stream and the C++ streams that write through it (directly,
// or through buffers of their own once the program has turned the streams'
// synchronisation with C off), within the C stream's lock, if it is free.
void flushUnlessHeld(std::FILE* stream, std::ostream& narrow) noexcept {
  if (!platform::tryLockStream(stream)) {
    return;
  }
  try {
    narrow.flush();
  } catch (...) {  // a stream that throws on failure: the report comes all the same
  }
  (void)std::fflush(stream);
  platform::unlockStream(stream);
}

}  // namespace

void flushProgramStreams() noexcept {
  // Output that cannot leave is lost, but the process still ends with the
  // report and status 1, not by the signal of a broken pipe.
  platform::failWritesToBrokenPipes();
  try {
    // Constructs the C++ streams if nothing has yet; otherwise only counts.
    const std::ios_base::Init streams;
    flushUnlessHeld(stdout, std::cout);
    flushUnlessHeld(stderr, std::clog);
  } catch (...) {  // the streams could not be made: nothing was written to them
  }
}

}  // namespace strcalc
