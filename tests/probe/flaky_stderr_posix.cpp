#include "flaky_stderr.hpp"

#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

namespace {

volatile std::sig_atomic_t stderrFailuresLeft = 0;

}  // namespace

void failNextStderrWrites(int count) { stderrFailuresLeft = count; }

// Signal-safe, like the write(2) it stands in for.
// NOLINTNEXTLINE(readability-inconsistent-declaration-parameter-name): the C library's names are
// reserved
extern "C" ssize_t write(int fd, const void* data, size_t size) {
  if (fd == 2 && stderrFailuresLeft > 0) {
    stderrFailuresLeft = stderrFailuresLeft - 1;
    errno = EIO;
    return -1;
  }
  return ::syscall(SYS_write, fd, data, size);
}
