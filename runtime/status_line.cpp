#include "runtime/status_line.hpp"

#include <atomic>
#include <cstddef>
#include <string>

#include "runtime/fatal_report.hpp"
#include "runtime/platform.hpp"
#include "runtime/std_streams.hpp"

namespace strcalc {
namespace {

// The width of the line on the terminal; 0 while none is shown. A stop may
// read it at any instruction.
std::atomic<std::size_t> shownWidth{0};
static_assert(std::atomic<std::size_t>::is_always_lock_free,
              "a stop reads the status line's width");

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

}  // namespace

void drawStatusLine(std::string_view line) {
  if (reportUnderWay()) {
    return;
  }
  const std::size_t shown = shownWidth.load(std::memory_order_relaxed);
  std::string text = "\r";
  text.append(line);
  if (line.size() < shown) {
    text.append(shown - line.size(), ' ');  // covers the longer line before it
  }
  // Recorded first: a stop that comes while the line is written erases all
  // of it.
  shownWidth.store(line.size() > shown ? line.size() : shown, std::memory_order_relaxed);
  (void)writeAll(kStderrFd, text.data(), text.size());
}

void eraseStatusLine() noexcept {
  const std::size_t width = shownWidth.exchange(0, std::memory_order_relaxed);
  if (width != 0 && !reportUnderWay()) {
    blank(width);
  }
}

void forgetStatusLine() noexcept { shownWidth.store(0, std::memory_order_relaxed); }

void eraseStatusLineForReport() noexcept {
  const std::size_t width = shownWidth.exchange(0, std::memory_order_relaxed);
  if (width != 0) {
    blank(width);
  }
}

}  // namespace strcalc
