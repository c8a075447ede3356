#include "driver/progress.hpp"

#include <cstdio>
#include <system_error>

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

// A name short enough that the line fits a narrow terminal, which would
// otherwise wrap it where a carriage return cannot erase it: a long one
// keeps its end.
std::string shortName(std::string_view name) {
  constexpr std::size_t kMost = 32;
  if (name.size() <= kMost) {
    return std::string(name);
  }
  return "..." + std::string(name.substr(name.size() - (kMost - 3)));
}

}  // namespace

Progress::Progress() : runStart_(Clock::now()) {
  if (platform::isTerminal(kStderrFd)) {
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
                     const std::atomic<std::uint64_t>& done) {
  const std::lock_guard<std::mutex> held(lock_);
  name_ = name;
  size_ = size;
  done_ = &done;
  trackStart_ = Clock::now();
}

void Progress::clear() {
  const std::lock_guard<std::mutex> held(lock_);
  erase();
  done_ = nullptr;
}

// With the lock held.
void Progress::erase() {
  if (shown_) {
    eraseStatusLine();
    shown_ = false;
  }
}

// With the lock held.
void Progress::draw() {
  const Clock::time_point now = Clock::now();
  if (done_ == nullptr || now - runStart_ < kQuietStart) {
    return;
  }
  const auto done = static_cast<double>(done_->load(std::memory_order_relaxed));
  const double seconds = std::chrono::duration<double>(now - trackStart_).count();
  std::string line = "strcalc: " + shortName(name_) + ": " + quantity(done) + " read";
  if (seconds > 0) {
    line += ", " + quantity(done / seconds) + "/s";
  }
  if (size_ > 0) {
    char percent[16];
    (void)std::snprintf(percent, sizeof percent, ", %.0f%%",
                        100 * done / static_cast<double>(size_));
    line += percent;
  }
  drawStatusLine(line);
  shown_ = true;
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
