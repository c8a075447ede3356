// Files for the program on POSIX: descriptors read with read(2) and pread(2).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>

#include "runtime/platform.hpp"

namespace strcalc::platform {
namespace {

// A single read asks for no more than this, which every system accepts.
constexpr std::size_t kMaxRead = std::size_t{1} << 30;

int descriptorOf(const InputFile& file) noexcept { return static_cast<int>(file.handle); }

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
  return true;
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
  return InputFile{STDIN_FILENO, false, 0};
}

std::ptrdiff_t readNext(const InputFile& file, char* buffer, std::size_t count,
                        int& error) noexcept {
  const std::size_t ask = count < kMaxRead ? count : kMaxRead;
  for (;;) {
    const ssize_t got = ::read(descriptorOf(file), buffer, ask);
    if (got >= 0) {
      return got;
    }
    if (errno != EINTR) {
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
