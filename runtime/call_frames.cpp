#include <strcalc/call_frames.hpp>

#include "runtime/platform.hpp"

namespace strcalc {

thread_local constinit ThreadChain detail::threadChain;

void detail::prepareThread(ThreadChain& chain) noexcept {
  chain.prepared = true;
  platform::prepareThreadForStops(chain);
}

}  // namespace strcalc
