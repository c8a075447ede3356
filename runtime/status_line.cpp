// The status line and the claim of the process's end (fatal_stops.cpp).
//
// Invariant: no byte of the status line is written once a report has begun.
// A draw or an erasure takes the line's turn (one thread at a time), then
// checks the claim, and writes only if nothing has claimed; the claimer, once
// it has claimed, waits until no other thread holds the turn before it erases
// the line and writes its report. Both the turn's compare-and-swap and the
// claim's, and the loads after them, are sequentially consistent, so a draw
// either sees the claim and writes nothing, or is seen by the claimer, which
// waits for it to end. A thread whose draw a signal interrupts may take the
// turn again in its handler (it holds it already) and gives it up before it
// waits for another thread's report (abandonStatusLineDrawHere), so no two
// threads ever wait for each other.
//
// Everything but drawStatusLine may run in a handler: atomics, the platform's
// stop writes and pauses, and spaces from a constant text.
#include "runtime/status_line.hpp"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

#include "runtime/fatal_report.hpp"
#include "runtime/platform.hpp"
#include "runtime/std_streams.hpp"

namespace strcalc {
namespace {

// The width of the line on the terminal; 0 while none is shown. Changed by
// the holder of the turn, and by the claimer of a report.
std::atomic<std::size_t> shownWidth{0};
static_assert(std::atomic<std::size_t>::is_always_lock_free,
              "a stop reads the status line's width");

// The token of the thread that holds the turn to write the line, 0 when none.
std::atomic<std::uint64_t> lineWriter{0};
static_assert(std::atomic<std::uint64_t>::is_always_lock_free,
              "a stop reads who writes the status line");

// Set once a handler has erased the line for good. A word, as some processors
// (riscv64) exchange no byte atomically.
std::atomic<int> lineClosed{0};

// How many pauses a handler's erasure waits for another thread's draw.
constexpr int kHandlerPatience = 500;

// True when `writer` is a thread of this process other than `self`: a turn
// inherited through fork belongs to no thread here.
bool heldElsewhere(std::uint64_t writer, std::uint64_t self) noexcept {
  return writer != 0 && writer != self && platform::madeInThisProcess(writer);
}

// Takes the turn, waiting while another thread holds it, at most `patience`
// pauses (negative: for as long as it takes). Returns false, holding nothing,
// when the wait ran out; otherwise `previous` is what to give back: `self`
// when this thread held the turn already (a handler on the drawing thread).
bool takeTurn(std::uint64_t self, int patience, std::uint64_t& previous) noexcept {
  std::uint64_t writer = lineWriter.load(std::memory_order_seq_cst);
  for (;;) {
    if (heldElsewhere(writer, self)) {
      if (patience == 0) {
        return false;
      }
      patience -= patience > 0 ? 1 : 0;
      platform::pauseBriefly();
      writer = lineWriter.load(std::memory_order_seq_cst);
      continue;
    }
    if (lineWriter.compare_exchange_weak(writer, self, std::memory_order_seq_cst)) {
      previous = writer == self ? self : 0;
      return true;
    }
  }
}

void giveTurnBack(std::uint64_t previous) noexcept {
  lineWriter.store(previous, std::memory_order_seq_cst);
}

// Whether the line may still be written: nothing has claimed the process's
// end and no handler has erased it for good. Read with the turn held.
bool lineOpen() noexcept {
  return lineClosed.load(std::memory_order_seq_cst) == 0 && !processEndClaimed();
}

// Writes a carriage return, `width` spaces and a carriage return, from a
// constant text. Signal-safe.
void blank(std::size_t width) noexcept {
  static constexpr char kSpaces[] =
      "\r                                                               ";
  constexpr std::size_t kRun = sizeof kSpaces - 2;  // the spaces after the return
  (void)platform::writeFromStop(kStderrFd, kSpaces, 1);
  while (width > 0) {
    const std::size_t run = width < kRun ? width : kRun;
    (void)platform::writeFromStop(kStderrFd, kSpaces + 1, run);
    width -= run;
  }
  (void)platform::writeFromStop(kStderrFd, kSpaces, 1);
}

// Erases the line, if one is shown and it may still be written, with the turn
// held. Signal-safe.
void eraseWithTurn() noexcept {
  if (lineOpen()) {
    const std::size_t width = shownWidth.exchange(0, std::memory_order_seq_cst);
    if (width != 0) {
      blank(width);
    }
  }
}

}  // namespace

void drawStatusLine(std::string_view line) {
  // Everything that may take a while (the allocation) comes before the turn:
  // a report claimed meanwhile finds no draw to wait for, and this one sees
  // its claim. Only this thread draws, so the width cannot grow meanwhile.
  const std::size_t shown = shownWidth.load(std::memory_order_seq_cst);
  std::string text = "\r";
  text.append(line);
  if (line.size() < shown) {
    text.append(shown - line.size(), ' ');  // covers the longer line before it
  }
  const std::uint64_t self = platform::currentThreadToken();
  std::uint64_t previous = 0;
  (void)takeTurn(self, -1, previous);
  if (lineOpen()) {
    // Recorded first: a stop that comes while the line is written erases all
    // of it.
    shownWidth.store(line.size() > shown ? line.size() : shown, std::memory_order_seq_cst);
    (void)writeAll(kStderrFd, text.data(), text.size());
  }
  giveTurnBack(previous);
}

void eraseStatusLine() noexcept {
  const std::uint64_t self = platform::currentThreadToken();
  std::uint64_t previous = 0;
  (void)takeTurn(self, -1, previous);
  eraseWithTurn();
  giveTurnBack(previous);
}

void eraseStatusLineFromHandler() noexcept {
  // Closed first: a draw that takes the turn from now on writes nothing.
  lineClosed.store(1, std::memory_order_seq_cst);
  const std::uint64_t self = platform::currentThreadToken();
  std::uint64_t previous = 0;
  if (takeTurn(self, kHandlerPatience, previous)) {
    if (!processEndClaimed()) {
      const std::size_t width = shownWidth.exchange(0, std::memory_order_seq_cst);
      if (width != 0) {
        blank(width);
      }
    }
    giveTurnBack(previous);
  }
}

void forgetStatusLine() noexcept { shownWidth.store(0, std::memory_order_relaxed); }

void eraseStatusLineForReport() noexcept {
  const std::uint64_t self = platform::currentThreadToken();
  while (heldElsewhere(lineWriter.load(std::memory_order_seq_cst), self)) {
    platform::pauseBriefly();
  }
  const std::size_t width = shownWidth.exchange(0, std::memory_order_seq_cst);
  if (width != 0) {
    blank(width);
  }
}

void abandonStatusLineDrawHere() noexcept {
  abandonStatusLineDrawOf(platform::currentThreadToken());
}

void abandonStatusLineDrawOf(std::uint64_t token) noexcept {
  (void)lineWriter.compare_exchange_strong(token, 0, std::memory_order_seq_cst);
}

}  // namespace strcalc
