#include "driver/progress.hpp"

#include <algorithm>
#include <cstdio>
#include <system_error>
#include <vector>

#include "runtime/escaped_text.hpp"
#include "runtime/platform.hpp"
#include "runtime/status_line.hpp"
#include "runtime/std_streams.hpp"

namespace strcalc::driver {
namespace {

using Clock = std::chrono::steady_clock;

// A run shorter than this shows no line at all.
constexpr auto kQuietStart = std::chrono::milliseconds(1000);
// How often the line is redrawn.
constexpr auto kRedraw = std::chrono::milliseconds(250);

// Bytes as a short decimal quantity: "512 B", "12.3 MB", "1.25 GB".
std::string quantity(double bytes) {
  static constexpr const char* kUnits[] = {"B", "kB", "MB", "GB", "TB", "PB"};
  std::size_t unit = 0;
  while (bytes >= 1000 && unit + 1 < std::size(kUnits)) {
    bytes /= 1000;
    ++unit;
  }
  char text[32];
  if (unit == 0) {
    (void)std::snprintf(text, sizeof text, "%.0f %s", bytes, kUnits[unit]);
  } else {
    (void)std::snprintf(text, sizeof text, bytes < 100 ? "%.2f %s" : "%.1f %s", bytes,
                        kUnits[unit]);
  }
  return text;
}

// The width assumed for a terminal that does not tell its own.
constexpr unsigned kDefaultWidth = 80;

// `name` escaped (it may hold any byte), cut to at most `room` bytes when
// longer: "..." and the end of it, which tells files apart best. The cut
// falls between whole characters and escapes.
std::string fittedName(std::string_view name, std::size_t room) {
  std::string shown;
  std::vector<std::size_t> starts;  // where each escaped step of `shown` begins
  for (std::size_t at = 0; at < name.size();) {
    const std::size_t kept = keptCharLength(name.substr(at));
    const std::size_t step = kept > 0 ? kept : 1;
    starts.push_back(shown.size());
    appendEscaped(shown, name.substr(at, step));
    at += step;
  }
  if (shown.size() <= room) {
    return shown;
  }
  static constexpr std::string_view kCut = "...";
  for (const std::size_t start : starts) {
    if (kCut.size() + shown.size() - start <= room) {
      return std::string(kCut) + shown.substr(start);
    }
  }
  return std::string(kCut);
}

// "strcalc: NAME: FIGURES", at most `room` bytes: the name is cut first, then
// the line (all ASCII once the name is "..."). Every column holds at least
// one byte, so a line of `room` bytes takes at most `room` columns.
std::string fittedLine(std::string_view name, const std::string& figures, std::size_t room) {
  static constexpr std::string_view kLead = "strcalc: ";
  static constexpr std::string_view kBetween = ": ";
  const std::size_t rest = kLead.size() + kBetween.size() + figures.size();
  std::string line(kLead);
  line += fittedName(name, room > rest ? room - rest : 0);
  line += kBetween;
  line += figures;
  if (line.size() > room) {
    line.resize(room);
  }
  return line;
}

// Keeps a write to the terminal from stopping the process should the shell
// put it in the background between the look and the write.
class TerminalStopsHeld {
 public:
  TerminalStopsHeld() noexcept { platform::holdTerminalStops(); }
  ~TerminalStopsHeld() { platform::releaseTerminalStops(); }
  TerminalStopsHeld(const TerminalStopsHeld&) = delete;
  TerminalStopsHeld& operator=(const TerminalStopsHeld&) = delete;
};

}  // namespace

Progress::Progress() : runStart_(Clock::now()) {
  if (platform::isTerminal(kStderrFd)) {
    platform::eraseStatusLineOnTermination();
    try {
      thread_ = std::thread([this] { loop(); });
    } catch (const std::system_error&) {  // no thread to draw it: no line, the same run
    }
  }
}

Progress::~Progress() {
  if (thread_.joinable()) {
    {
      const std::lock_guard<std::mutex> held(lock_);
      stopping_ = true;
      erase();
      done_ = nullptr;
    }
    wake_.notify_one();
    thread_.join();
  }
}

void Progress::track(std::string_view name, std::uint64_t size,
                     const std::atomic<std::uint64_t>& done, bool typed) {
  const std::lock_guard<std::mutex> held(lock_);
  name_ = name;
  size_ = size;
  typed_ = typed;
  done_ = &done;
  trackStart_ = Clock::now();
}

void Progress::clear() {
  const std::lock_guard<std::mutex> held(lock_);
  erase();
  done_ = nullptr;
}

// With the lock held. A process that the shell has put in the background
// meanwhile writes nothing: the line is no longer on the terminal's last row.
void Progress::erase() {
  if (shown_) {
    const TerminalStopsHeld stops;
    if (platform::inForeground(kStderrFd)) {
      eraseStatusLine();
    } else {
      forgetStatusLine();
    }
    shown_ = false;
    shownWidth_ = 0;
  }
}

// With the lock held.
void Progress::draw() {
  const Clock::time_point now = Clock::now();
  if (done_ == nullptr || typed_ || now - runStart_ < kQuietStart) {
    return;
  }
  const TerminalStopsHeld stops;
  if (!platform::inForeground(kStderrFd)) {
    if (shown_) {
      forgetStatusLine();
      shown_ = false;
      shownWidth_ = 0;
    }
    return;
  }
  const auto done = static_cast<double>(done_->load(std::memory_order_relaxed));
  const double seconds = std::chrono::duration<double>(now - trackStart_).count();
  std::string figures = quantity(done) + " read";
  if (seconds > 0) {
    figures += ", " + quantity(done / seconds) + "/s";
  }
  if (size_ > 0) {
    char percent[16];
    (void)std::snprintf(percent, sizeof percent, ", %.0f%%",
                        100 * done / static_cast<double>(size_));
    figures += percent;
  }
  // One column short of the width: a line that fills the last column leaves
  // some terminals on the next row, where a carriage return cannot erase it.
  const unsigned told = platform::terminalWidth(kStderrFd);
  const unsigned width = told > 0 ? told : kDefaultWidth;
  if (width < 2) {
    return;
  }
  const std::size_t room = width - 1;
  std::string line = fittedLine(name_, figures, room);
  if (shownWidth_ > room) {
    // The terminal has narrowed: blanks over all of the longer line would
    // wrap, where a carriage return cannot reach them; blanks to the new
    // width cover what the row still shows of it.
    forgetStatusLine();
    line.resize(std::max(line.size(), room), ' ');
    shownWidth_ = 0;
  }
  drawStatusLine(line);
  shown_ = true;
  shownWidth_ = std::max(shownWidth_, line.size());
}

void Progress::loop() {
  std::unique_lock<std::mutex> held(lock_);
  while (!stopping_) {
    wake_.wait_for(held, kRedraw);
    if (!stopping_) {
      draw();
    }
  }
}

}  // namespace strcalc::driver
