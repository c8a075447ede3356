#include "runtime/runtime.hpp"

#include <new>

#include "runtime/fatal_stops.hpp"
#include "runtime/platform.hpp"

void initRuntime() {
  strcalc::platform::useBinaryStreams();
  strcalc::installFatalSignalHandlers();
  std::set_new_handler(strcalc::outOfMemoryStop);
}
