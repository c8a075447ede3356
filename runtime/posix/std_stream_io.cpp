// The standard streams on POSIX: whole texts and result lines written by
// length, and no text mode to switch off.
//
// Result lines and everything a stop writes go straight to the kernel (see
// direct_syscall.hpp), so the out-of-memory stop and the fatal stops call
// nothing that is bound on first use. The report of a raised error is no
// stop: it runs with the raising thread's stack and heap, and goes through
// the C library's write(2), which a program may put its own in front of.
#include <pthread.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>

#include "runtime/platform.hpp"
#include "runtime/posix/direct_syscall.hpp"
#include "runtime/std_streams.hpp"

namespace strcalc {
namespace {

// Writes the whole vector, resuming after partial writes and EINTR. The
// entries are consumed as they are written. Returns 0, or the error number of
// the write that failed. May run in any handler.
int writeAllVector(int fd, iovec* iov, int count) noexcept {
  while (count > 0) {
    const long written = posix::writev(fd, iov, count);
    if (written < 0) {
      if (written == -EINTR) {
        continue;
      }
      return static_cast<int>(-written);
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
  return 0;
}

}  // namespace

// For reports, not for the stops: the C library's write may be bound on first
// use.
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

// May run in any handler.
bool platform::writeFromStop(int fd, const char* data, std::size_t size) noexcept {
  iovec whole{const_cast<char*>(data), size};
  return writeAllVector(fd, &whole, 1) == 0;
}

int platform::writeLine(int fd, std::initializer_list<std::string_view> pieces) noexcept {
  // Pieces go out in batches through one fixed vector; the line feed rides
  // with the last batch, so a typical line is a single system call.
  constexpr int kBatch = 16;
  static_assert(kBatch <= IOV_MAX);
  iovec iov[kBatch];
  int count = 0;
  int error = 0;  // the first failure's
  const auto flush = [&] {
    const int failed = writeAllVector(fd, iov, count);
    error = error != 0 ? error : failed;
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
  return error;
}

// The signal a write to a broken pipe raises stays blocked, and pending, on
// this thread until the process ends.
void platform::failWritesToBrokenPipes() noexcept {
  sigset_t brokenPipe;
  sigemptyset(&brokenPipe);
  sigaddset(&brokenPipe, SIGPIPE);
  ::pthread_sigmask(SIG_BLOCK, &brokenPipe, nullptr);
}

bool platform::tryLockStream(std::FILE* stream) noexcept { return ::ftrylockfile(stream) == 0; }

void platform::unlockStream(std::FILE* stream) noexcept { ::funlockfile(stream); }

// POSIX streams never translate line feeds.
void platform::useBinaryStreams() noexcept {}

}  // namespace strcalc
