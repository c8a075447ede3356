// A fixed-buffer writer for the fatal stops. Signal-safe: no allocation, no
// stdio, no locks, no library call; it writes with platform::writeFromStop.
#pragma once

#include <cstddef>
#include <string_view>

namespace strcalc {

class FdWriter {
 public:
  constexpr explicit FdWriter(int fd) noexcept : fd_(fd) {}
  FdWriter(const FdWriter&) = delete;
  FdWriter& operator=(const FdWriter&) = delete;

  // Copies the text into the buffer, writing the buffer out whenever it fills.
  // Never inlined: a caller that took in its write (and the system's) would
  // hold that stack for its whole run, and the depth stop has little.
  [[gnu::noinline]] void append(std::string_view text) noexcept;

  // Writes out what is buffered. Returns false if any write failed so far.
  bool flush() noexcept;

  // Drops what is buffered, unwritten, and forgets earlier failures.
  void discard() noexcept {
    size_ = 0;
    failed_ = false;
  }

 private:
  static constexpr std::size_t kCapacity = 4096;
  int fd_;
  bool failed_ = false;
  std::size_t size_ = 0;
  char buffer_[kCapacity];
};

}  // namespace strcalc
