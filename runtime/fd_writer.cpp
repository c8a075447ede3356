#include "runtime/fd_writer.hpp"

#include "runtime/platform.hpp"

namespace strcalc {
namespace {

// Copies byte by byte through a volatile destination, so the compiler cannot
// turn the loop into a call of memcpy: in a dynamically linked program that
// call could go through an entry bound on first use, which a stop must not
// need. Reports are short; the speed does not matter.
void copyBytes(char* to, const char* from, std::size_t count) noexcept {
  volatile char* const out = to;
  for (std::size_t i = 0; i < count; ++i) {
    out[i] = from[i];
  }
}

}  // namespace

void FdWriter::append(std::string_view text) noexcept {
  while (!text.empty()) {
    if (size_ == kCapacity) {
      flush();
    }
    const std::size_t chunk = text.size() < kCapacity - size_ ? text.size() : kCapacity - size_;
    copyBytes(buffer_ + size_, text.data(), chunk);
    size_ += chunk;
    text.remove_prefix(chunk);
  }
}

bool FdWriter::flush() noexcept {
  if (size_ > 0 && !platform::writeFromStop(fd_, buffer_, size_)) {
    failed_ = true;
  }
  size_ = 0;
  return !failed_;
}

}  // namespace strcalc
