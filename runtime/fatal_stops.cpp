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

#include <strcalc/error.hpp>

#include <atomic>
#include <cstdint>
#include <cstdlib>

#include "runtime/escaped_text.hpp"
#include "runtime/fatal_report.hpp"
#include "runtime/fd_writer.hpp"
#include "runtime/live_traceback.hpp"
#include "runtime/platform.hpp"
#include "runtime/status_line.hpp"
#include "runtime/std_streams.hpp"
#include "runtime/trace_line.hpp"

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
  std::uint64_t owner = reportOwner.load(std::memory_order_acquire);
  for (;;) {
    if (owner == self) {
      return false;
    }
    if (owner != 0 && platform::madeInThisProcess(owner)) {
      platform::awaitOtherStop();
    }
    // Free, or held by a thread of the process this one was forked from,
    // which will never end this one: taken over, with whatever that thread
    // had left in the buffer dropped.
    if (reportOwner.compare_exchange_weak(owner, self, std::memory_order_acq_rel)) {
      if (owner != 0) {
        reportWriter.discard();
      }
      eraseStatusLineForReport();
      return true;
    }
  }
}

void claimFatalStop() noexcept {
  if (!claimProcessReport()) {
    platform::endProcess();  // a fault or a stop inside this thread's own report
  }
}

bool fatalStopClaimedHere() noexcept {
  return reportOwner.load(std::memory_order_acquire) == platform::currentThreadToken();
}

bool reportUnderWay() noexcept {
  const std::uint64_t owner = reportOwner.load(std::memory_order_acquire);
  return owner != 0 && platform::madeInThisProcess(owner);
}

void writeTracebackAndExit(const CallFrame* innermost, std::string_view message) noexcept {
  appendLiveTraceback(reportWriter, innermost);
  reportWriter.append(message);
  reportWriter.flush();
  platform::endProcess();
}

namespace {

// Appends `bytes` escaped, as the report built in memory has them, a few at
// a time through a small buffer on the stack.
void appendEscaped(FdWriter& writer, std::string_view bytes) noexcept {
  char chunk[64];
  while (!bytes.empty()) {
    const EscapeProgress step = escapeInto(bytes, chunk, sizeof chunk);
    writer.append({chunk, step.written});
    bytes.remove_prefix(step.read);
  }
}

}  // namespace

void writeUnbuiltReportAndExit(const TraceEntry* trace, std::size_t entries,
                               const CallFrame* innermost, std::string_view msg,
                               std::string_view kind) noexcept {
  if (entries == 0) {
    appendLiveTraceback(reportWriter, innermost);
  }
  for (std::size_t i = 0; i < entries; ++i) {
    appendTraceLine(reportWriter, trace[i].filename, trace[i].line, trace[i].procname);
  }
  reportWriter.append("Error: unhandled exception: ");
  appendEscaped(reportWriter, msg);
  reportWriter.append(" [");
  appendEscaped(reportWriter, kind);
  reportWriter.append("]\n");
  reportWriter.flush();
  platform::endProcess();
}

namespace {

// Run by exit on the thread that ends the process normally. A report that
// another thread of this process is writing ends the process itself, with
// status 1, once it is whole; until then this thread waits. A claim inherited
// through fork belongs to no thread here and holds nothing up.
void awaitReportUnderWay() {
  const std::uint64_t owner = reportOwner.load(std::memory_order_acquire);
  if (owner != 0 && owner != platform::currentThreadToken() && platform::madeInThisProcess(owner)) {
    platform::awaitOtherStop();
  }
}

}  // namespace

void holdNormalExitDuringReports() noexcept { (void)std::atexit(awaitReportUnderWay); }

void installFatalSignalHandlers() noexcept { platform::installFatalStops(); }

// Not a handler, but handler-safe all the same: it runs from a frame push,
// possibly deep in a failing computation with little stack left.
void detail::stackOverflowStop() noexcept {
  claimFatalStop();
  writeTracebackAndExit(thisThreadsHead(), "Stack overflow\n");
}

// Pushes no frame: the stop may come at any depth, the limit's included, and
// its line needs none.
void outOfMemoryStop() noexcept {
  claimFatalStop();
  (void)platform::writeLine(kStdoutFd, {"out of memory"});
  platform::endProcess();
}

}  // namespace strcalc
