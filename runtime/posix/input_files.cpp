// Files for the program on POSIX: descriptors read with read(2) and pread(2).
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>

#include "runtime/platform.hpp"

// A file of 2 GiB or more opens and reads at any offset on a 32-bit system
// too: the build asks for 64-bit offsets everywhere.
static_assert(sizeof(off_t) == 8, "build with _FILE_OFFSET_BITS=64");

namespace strcalc::platform {
namespace {

// A single read asks for no more than this, which every system accepts.
constexpr std::size_t kMaxRead = std::size_t{1} << 30;

int descriptorOf(const InputFile& file) noexcept { return static_cast<int>(file.handle); }

std::int64_t nanoseconds(const timespec& time) noexcept {
  return static_cast<std::int64_t>(time.tv_sec) * 1000000000 + time.tv_nsec;
}

// Blocks until the descriptor has input (or its end, or an error) to read:
// for one left not blocking by whoever shares it. False, with the code, when
// the poll itself fails.
bool awaitInput(int fd, int& error) noexcept {
  pollfd wanted{fd, POLLIN, 0};
  while (::poll(&wanted, 1, -1) < 0) {
    if (errno != EINTR) {
      error = errno;
      return false;
    }
  }
  return true;
}

}  // namespace

bool openInput(const char* path, InputFile& file, int& error) noexcept {
  int fd = -1;
  do {
    fd = ::open(path, O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    error = errno;
    return false;
  }
  struct stat status {};
  if (::fstat(fd, &status) != 0) {
    error = errno;
    ::close(fd);
    return false;
  }
  if (S_ISDIR(status.st_mode)) {
    error = EISDIR;
    ::close(fd);
    return false;
  }
  file.handle = fd;
  file.regular = S_ISREG(status.st_mode);
  file.size = file.regular ? static_cast<std::uint64_t>(status.st_size) : 0;
  file.modified = nanoseconds(status.st_mtim);
  file.changed = nanoseconds(status.st_ctim);
  return true;
}

bool unchangedSinceOpened(const InputFile& file) noexcept {
  struct stat status {};
  return ::fstat(descriptorOf(file), &status) == 0 &&
         static_cast<std::uint64_t>(status.st_size) == file.size &&
         nanoseconds(status.st_mtim) == file.modified &&
         nanoseconds(status.st_ctim) == file.changed;
}

InputFile standardInput() noexcept {
#if defined(F_SETPIPE_SZ)
  // A pipe of 1 MiB in place of the usual 64 KiB: each read takes a whole
  // block, so the reader wakes a quarter as often. Best effort: a pipe that
  // cannot grow stays as it is.
  struct stat status {};
  if (::fstat(STDIN_FILENO, &status) == 0 && S_ISFIFO(status.st_mode)) {
    ::fcntl(STDIN_FILENO, F_SETPIPE_SZ, 1 << 20);
  }
#endif
  InputFile file;
  file.handle = STDIN_FILENO;
  return file;
}

std::ptrdiff_t readNext(const InputFile& file, char* buffer, std::size_t count,
                        int& error) noexcept {
  const std::size_t ask = count < kMaxRead ? count : kMaxRead;
  for (;;) {
    const ssize_t got = ::read(descriptorOf(file), buffer, ask);
    if (got >= 0) {
      return got;
    }
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      if (!awaitInput(descriptorOf(file), error)) {
        return -1;
      }
    } else if (errno != EINTR) {
      error = errno;
      return -1;
    }
  }
}

std::ptrdiff_t readAt(const InputFile& file, std::uint64_t offset, char* buffer, std::size_t count,
                      int& error) noexcept {
  const std::size_t ask = count < kMaxRead ? count : kMaxRead;
  for (;;) {
    const ssize_t got = ::pread(descriptorOf(file), buffer, ask, static_cast<off_t>(offset));
    if (got >= 0) {
      return got;
    }
    if (errno != EINTR) {
      error = errno;
      return -1;
    }
  }
}

void closeInput(InputFile& file) noexcept {
  if (file.handle >= 0) {
    ::close(descriptorOf(file));
    file.handle = -1;
  }
}

std::string errorText(int error) {
  // strerror's buffer may be shared by the threads of the process.
  static std::mutex lock;
  const std::lock_guard<std::mutex> held(lock);
  return std::strerror(error);  // NOLINT(concurrency-mt-unsafe): serialised above
}

bool isTerminal(int fd) noexcept { return ::isatty(fd) == 1; }

bool isTerminal(const InputFile& file) noexcept { return ::isatty(descriptorOf(file)) == 1; }

}  // namespace strcalc::platform
