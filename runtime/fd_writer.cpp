#include "runtime/fd_writer.hpp"

#include <cstring>

#include "runtime/std_streams.hpp"

namespace strcalc {

void FdWriter::append(std::string_view text) noexcept {
  while (!text.empty()) {
    if (size_ == kCapacity) {
      flush();
    }
    const std::size_t chunk = text.size() < kCapacity - size_ ? text.size() : kCapacity - size_;
    std::memcpy(buffer_ + size_, text.data(), chunk);
    size_ += chunk;
    text.remove_prefix(chunk);
  }
}

bool FdWriter::flush() noexcept {
  if (size_ > 0 && !writeAll(fd_, buffer_, size_)) {
    failed_ = true;
  }
  size_ = 0;
  return !failed_;
}

}  // namespace strcalc
