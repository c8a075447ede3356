#include <strcalc/call_frames.hpp>
#include <strcalc/runtime.hpp>

#include <new>

#include "runtime/fatal_stops.hpp"
#include "runtime/platform.hpp"

namespace strcalc {

void initRuntime(const RuntimeOptions& options) {
  if (options.binaryStreams) {
    platform::useBinaryStreams();
  }
  if (options.fatalSignals) {
    installFatalSignalHandlers();
  }
  if (options.outOfMemoryStop) {
    std::set_new_handler(outOfMemoryStop);
  }
  // The thread that runs the program is ready for the stops before its first
  // push, as every other thread is from its own first push on, and stays
  // ready while the static destructors run at its exit.
  if (options.fatalSignals && !detail::threadChain.prepared) {
    detail::prepareThread(detail::threadChain);
  }
  if (options.fatalSignals) {
    platform::keepThreadPreparedForGood();
  }
}

void initRuntime() { initRuntime(RuntimeOptions{}); }

}  // namespace strcalc
