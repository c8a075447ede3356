#include "runtime/std_streams.hpp"

#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "runtime/call_frames.hpp"
#include "runtime/error.hpp"

namespace strcalc {
namespace {

bool stdoutFailed = false;
bool stderrFailed = false;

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

void echoBinSafe(std::initializer_list<std::string_view> pieces) noexcept {
  const FrameGuard frame{"echoBinSafe", __FILE_NAME__};
  // Pieces go out in batches through one fixed vector; the line feed rides
  // with the last batch, so a typical line is a single system call.
  constexpr int kBatch = 16;
  static_assert(kBatch <= IOV_MAX);
  iovec iov[kBatch];
  int count = 0;
  bool ok = true;
  const auto flush = [&] {
    ok = writeAllVector(kStdoutFd, iov, count) && ok;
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
  if (!ok) {
    stdoutFailed = true;
  }
}

void checkOut() {
  FrameGuard frame{"checkOut", __FILE_NAME__};
  if (stdoutFailed) {
    stdoutFailed = false;
    frame.step([] { raiseEIO(); });
  }
}

void writeErr(std::string_view text) {
  if (!writeAll(kStderrFd, text.data(), text.size())) {
    stderrFailed = true;
  }
  checkErr();
}

void checkErr() {
  FrameGuard frame{"checkErr", __FILE_NAME__};
  if (stderrFailed) {
    stderrFailed = false;
    frame.step([] { raiseEIO(); });
  }
}

void raiseEIO() {
  FrameGuard frame{"raiseEIO", __FILE_NAME__};
  frame.step([] { sysFatal("IOError", "Unknown IO Error"); });
  __builtin_unreachable();  // sysFatal does not return
}

}  // namespace strcalc
