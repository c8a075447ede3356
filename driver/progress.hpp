// The progress line on standard error, for long runs: when standard error is
// a terminal and the run has lasted about a second, a line with the name of
// the current operand (escaped), the bytes read of it, the rate and, when its
// size is known, the percent, redrawn a few times a second. It is drawn only
// while the process is in the terminal's foreground process group (a job in
// the background leaves the shell's lines alone and is never stopped for
// writing), never for an operand read from a terminal (where someone types),
// and never wider than the terminal, read at each redraw; a SIGTERM, SIGHUP
// or SIGQUIT erases it before the process ends. Nothing when standard error
// is not a terminal.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace strcalc::driver {

class Progress {
 public:
  // Starts the drawing thread when standard error is a terminal.
  Progress();
  // Erases the line and stops the thread.
  ~Progress();
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  // Shows operand `name` of `size` bytes (0: not known) as `done` advances,
  // unless it is `typed` (read from a terminal). `done` outlives the
  // tracking (until clear()).
  void track(std::string_view name, std::uint64_t size, const std::atomic<std::uint64_t>& done,
             bool typed);

  // Erases the line and draws nothing until the next track(). Called before
  // any result line or report is written.
  void clear();

 private:
  void draw();
  void erase();
  void loop();

  std::mutex lock_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::chrono::steady_clock::time_point runStart_;
  std::chrono::steady_clock::time_point trackStart_;
  std::string name_;
  std::uint64_t size_ = 0;
  bool typed_ = false;
  const std::atomic<std::uint64_t>* done_ = nullptr;
  bool shown_ = false;          // a line is on the terminal
  std::size_t shownWidth_ = 0;  // the widest line drawn since it was last erased
  std::thread thread_;
};

}  // namespace strcalc::driver
