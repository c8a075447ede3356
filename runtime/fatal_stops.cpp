// Fatal stops: what they share on every platform. How a platform delivers its
// signals or exceptions lives in runtime/posix/ and runtime/windows/.
//
// Invariant: everything reachable from a handler is signal-safe. It allocates
// nothing, takes no lock, uses no stdio or iostreams and calls nothing that
// the dynamic linker binds on first use; it formats into a fixed buffer
// (FdWriter), writes with platform::writeFromStop and ends through
// platform::endProcess. Functions below say whether they may run in a handler.
//
// Threads: each stop reports the chain of the thread it stops.
//
// The claim: one word that says how the process ends, taken once by whichever
// comes first of
//   - a report: a fatal stop or an unhandled raise, on any thread, which then
//     writes the report and ends the process with status 1;
//   - the normal end: exit (a return from main too) or quick_exit, in the last
//     of its exit handlers, which the library registers as it is loaded,
//     before any static object of the program is made.
// Invariant: once a report has claimed, nothing ends the process before the
// report is whole but a fault inside the report's own writing (which ends it
// at once, status 1), or what no handler sees (_exit, SIGKILL):
//   - a stop or raise on another thread waits for the report to end the
//     process, and so does the normal end, from wherever it has got to (its
//     static and thread_local destructors, and exit handlers registered after
//     the library's, run meanwhile or have run);
//   - the reporting thread, and every thread that waits for it, holds back
//     every signal but a fault's, so no handler of the program's (one that
//     calls exit or quick_exit, say) runs on it; an interrupt or a signal
//     sent by kill that still lands there (a fault's, sent) is set aside and
//     the report goes on; a normal end that a fault's handler of the
//     program's begins there anyway ends the process at once with status 1;
//   - no status line is drawn: a draw and the claim exclude each other
//     (status_line.cpp), so a draw is either over before the report's first
//     byte, and erased by it, or never made.
// Once the normal end has claimed, a stop or raise takes the claim over and
// reports: on the ending thread itself as it comes; on another thread after
// stopping the ending thread where it is (platform::stopNormalEndThread), as
// the normal end may be waiting for that very thread (a library's destructor
// that joins it) and so can neither be waited for nor let end the process
// meanwhile. A claim inherited through fork belongs to no thread of the child
// and is taken over. No wait of the claim's is for a thread that may be
// waiting in its turn: a report waits for no one, and whoever waits, waits
// for a report.
#include "runtime/fatal_stops.hpp"

#include <strcalc/call_frames.hpp>

#include <strcalc/error.hpp>

#include <atomic>
#include <cstddef>
#include <cstdint>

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

// The token of the thread that holds the claim (with kNormalEnd for the
// normal end's), 0 while nothing has claimed.
std::atomic<std::uint64_t> reportOwner{0};
static_assert(std::atomic<std::uint64_t>::is_always_lock_free,
              "the claim must be a lock-free atomic on every target");

// Marks the normal end's claim; no thread token has this bit.
constexpr std::uint64_t kNormalEnd = std::uint64_t{1} << 63;

// The report's buffer. Static, so a stop needs only a few hundred bytes of
// the stack it runs on: the depth stop may come when the machine stack is
// nearly used up. Only the claimer of the report touches it.
FdWriter reportWriter{kStderrFd};

// True when `owner` is a claim of a thread of this process. May run in any
// handler.
bool heldInThisProcess(std::uint64_t owner) noexcept {
  return owner != 0 && platform::madeInThisProcess(owner & ~kNormalEnd);
}

}  // namespace

// The claim's compare-and-swap and the status line's draws are sequentially
// consistent: a draw that begins sees the claim, or the claimer sees the draw
// and waits for it (status_line.cpp).
bool claimProcessReport() noexcept {
  // Held back from here on: this thread either reports or waits for the
  // report, and the process ends either way.
  platform::holdSignalsForReport();
  const std::uint64_t self = platform::currentThreadToken();
  std::uint64_t owner = reportOwner.load(std::memory_order_seq_cst);
  for (;;) {
    if (owner == self) {
      return false;
    }
    // Another thread's report: this thread stays out of the way until that
    // ends the process. A draw of the status line that this thread had begun
    // (a handler interrupted it) is given up, so the report's claimer does not
    // wait for it.
    if ((owner & kNormalEnd) == 0 && heldInThisProcess(owner)) {
      abandonStatusLineDrawHere();
      platform::awaitOtherStop();
    }
    // Free, a normal end (this thread's or another's), or held by a thread of
    // the process this one was forked from, which will never end this one:
    // taken over, with whatever that thread had left in the buffer dropped.
    if (reportOwner.compare_exchange_weak(owner, self, std::memory_order_seq_cst)) {
      if (owner != 0) {
        reportWriter.discard();
      }
      // Another thread's normal end of this process: that thread is stopped
      // before it can end the process, and gives up any draw it had begun.
      if (owner != (self | kNormalEnd) && (owner & kNormalEnd) != 0 && heldInThisProcess(owner)) {
        platform::stopNormalEndThread();
        abandonStatusLineDrawOf(owner & ~kNormalEnd);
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

bool processEndClaimed() noexcept {
  return heldInThisProcess(reportOwner.load(std::memory_order_seq_cst));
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

// The last exit handler of a normal end, on the thread that ends the process.
// A report that another thread of this process has claimed ends the process
// itself, with status 1, once it is whole; until then this thread waits. A
// report of this thread's own is under way below a handler of the program's
// that began this end (only a fault's signal is not held back while it
// writes): it cannot go on, and the process ends at once with its status.
// Otherwise the normal end claims, and the process ends as exit or quick_exit
// ends it. Not signal-safe.
void holdTheNormalEnd() {
  const std::uint64_t self = platform::currentThreadToken();
  std::uint64_t owner = reportOwner.load(std::memory_order_seq_cst);
  for (;;) {
    if (owner == self) {
      platform::endProcess();
    }
    if (owner == (self | kNormalEnd)) {
      return;  // claimed already by this thread
    }
    if (heldInThisProcess(owner)) {
      platform::awaitOtherStop();
    }
    platform::noteNormalEndThread();
    if (reportOwner.compare_exchange_weak(owner, self | kNormalEnd, std::memory_order_seq_cst)) {
      return;
    }
  }
}

// Registered before the constructors of the program's static objects run
// (theirs have no priority, or a later one), so the hold runs after their
// destructors, and after every exit handler registered since. Not
// signal-safe; runs as the library is loaded.
__attribute__((constructor(101))) void registerTheHold() {
  platform::holdEveryNormalEnd(holdTheNormalEnd);
}

}  // namespace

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
