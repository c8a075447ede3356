// The standard streams on POSIX: plain write(2) for whole texts, writev(2)
// for result lines, and no text mode to switch off.
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "runtime/platform.hpp"
#include "runtime/std_streams.hpp"

namespace strcalc {
namespace {

// Writes the whole vector, resuming after partial writes and EINTR. The
// entries are consumed as they are written. Not for the fatal stops: writev(2)
// is not among the async-signal-safe functions, so writeAll keeps to write(2).
bool writeAllVector(int fd, iovec* iov, int count) noexcept {
  while (count > 0) {
    const ssize_t written = ::writev(fd, iov, count);
    if (written < 0) {
      if (errno == EINTR) {
        continue;
      }
      return false;
    }
    auto left = static_cast<std::size_t>(written);
    while (count > 0 && left >= iov->iov_len) {
      left -= iov->iov_len;
      ++iov;
      --count;
    }
    if (count > 0) {
      iov->iov_base = static_cast<char*>(iov->iov_base) + left;
      iov->iov_len -= left;
    }
  }
  return true;
}

}  // namespace

// Signal-safe.
bool writeAll(int fd, const char* data, std::size_t size) noexcept {
  while (size > 0) {
    const ssize_t written = ::write(fd, data, size);
    if (written < 0) {
      if (errno == EINTR) {
        continue;
      }
      return false;
    }
    data += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

bool platform::writeLine(int fd, std::initializer_list<std::string_view> pieces) noexcept {
  // Pieces go out in batches through one fixed vector; the line feed rides
  // with the last batch, so a typical line is a single system call.
  constexpr int kBatch = 16;
  static_assert(kBatch <= IOV_MAX);
  iovec iov[kBatch];
  int count = 0;
  bool ok = true;
  const auto flush = [&] {
    ok = writeAllVector(fd, iov, count) && ok;
    count = 0;
  };
  for (const std::string_view piece : pieces) {
    if (piece.empty()) {
      continue;
    }
    if (count == kBatch) {
      flush();
    }
    iov[count++] = {const_cast<char*>(piece.data()), piece.size()};
  }
  if (count == kBatch) {
    flush();
  }
  static char lineFeed = '\n';
  iov[count++] = {&lineFeed, 1};
  flush();
  return ok;
}

// POSIX streams never translate line feeds.
void platform::useBinaryStreams() noexcept {}

}  // namespace strcalc
