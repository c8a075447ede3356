// Fatal stops: what they share on every platform. How a platform delivers its
// signals or exceptions lives in runtime/posix/ and runtime/windows/.
//
// Invariant: everything reachable from a handler is signal-safe. It allocates
// nothing, takes no lock, uses no stdio or iostreams and calls nothing that
// the dynamic linker binds on first use; it formats into a fixed buffer
// (FdWriter), writes with platform::writeFromStop and ends through
// platform::endProcess. Functions below say whether they may run in a handler.
//
// Threads: each stop reports the chain of the thread it stops. The first stop
// or raised error claims the one report of the process; a stop on any other
// thread waits for that one to end the process, so reports never interleave.
#include "runtime/fatal_stops.hpp"

#include <strcalc/call_frames.hpp>

#include <atomic>
#include <cstdint>

#include "runtime/fatal_report.hpp"
#include "runtime/fd_writer.hpp"
#include "runtime/live_traceback.hpp"
#include "runtime/platform.hpp"
#include "runtime/std_streams.hpp"

namespace strcalc {
namespace {

// The thread that holds the report, 0 while no report is under way.
std::atomic<std::uint64_t> reportOwner{0};
static_assert(std::atomic<std::uint64_t>::is_always_lock_free,
              "the claim must be a lock-free atomic on every target");

// The report's buffer. Static, so a stop needs only a few hundred bytes of
// the stack it runs on: the depth stop may come when the machine stack is
// nearly used up. Only the claimer of the report touches it.
FdWriter reportWriter{kStderrFd};

}  // namespace

bool claimProcessReport() noexcept {
  const std::uint64_t self = platform::currentThreadToken();
  std::uint64_t owner = 0;
  if (reportOwner.compare_exchange_strong(owner, self, std::memory_order_acq_rel)) {
    return true;
  }
  if (owner == self) {
    return false;
  }
  platform::awaitOtherStop();
}

void claimFatalStop() noexcept {
  if (!claimProcessReport()) {
    platform::endProcess();  // a fault or a stop inside this thread's own report
  }
}

bool fatalStopClaimedHere() noexcept {
  return reportOwner.load(std::memory_order_acquire) == platform::currentThreadToken();
}

void writeTracebackAndExit(const CallFrame* innermost, std::string_view message) noexcept {
  appendLiveTraceback(reportWriter, innermost);
  reportWriter.append(message);
  reportWriter.flush();
  platform::endProcess();
}

void installFatalSignalHandlers() noexcept { platform::installFatalStops(); }

// Not a handler, but handler-safe all the same: it runs from a frame push,
// possibly deep in a failing computation with little stack left.
void detail::stackOverflowStop() noexcept {
  claimFatalStop();
  writeTracebackAndExit(thisThreadsHead(), "Stack overflow\n");
}

void outOfMemoryStop() noexcept {
  claimFatalStop();
  const FrameGuard frame{"outOfMemory", __FILE_NAME__};
  echoBinSafe({"out of memory"});
  platform::endProcess();
}

}  // namespace strcalc
