#include "runtime/runtime.hpp"

#include <new>

#include "runtime/fatal_stops.hpp"

namespace {

// Line feeds must leave as the single byte 10. POSIX streams never translate
// them, so there is nothing to switch here; a platform with text-mode streams
// switches stdin, stdout and stderr to binary at this point.
void useBinaryStreams() noexcept {}

}  // namespace

void initRuntime() {
  useBinaryStreams();
  strcalc::installFatalSignalHandlers();
  std::set_new_handler(strcalc::outOfMemoryStop);
}
