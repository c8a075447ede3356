/*
 * Defines the per-thread chain and its one-time setup, which marks the chain prepared before
 * calling the platform hook.
 */
#include <strcalc/call_frames.hpp>

#include "runtime/platform.hpp"

namespace strcalc {

thread_local constinit ThreadChain detail::threadChain;

void (*const detail::stackOverflowStopAtLimit)() noexcept = detail::stackOverflowStop;

void detail::prepareThread(ThreadChain& chain) noexcept {
  chain.prepared = true;
  platform::prepareThreadForStops(chain);
}

}  // namespace strcalc
