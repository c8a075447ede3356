#include "python/binding/file_sum.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <vector>

namespace strcalc::python {
namespace {

// How often a read that waits (a pipe) looks at the cancel flag.
constexpr int kPollMilliseconds = 20;
// The block that the streaming sum is fed at a time.
constexpr std::size_t kStreamBlock = std::size_t{1} << 20;

// A descriptor closed when it goes.
class Descriptor {
 public:
  explicit Descriptor(int fd) noexcept : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) {
      ::close(fd_);
    }
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  [[nodiscard]] int get() const noexcept { return fd_; }

 private:
  int fd_;
};

// A regular file read with pread(2), from several threads at once. A read
// asked for after `cancel` is set fails, so that the parallel sum stops
// within the read it is waiting for, not only between its blocks.
class FileText final : public RandomAccessText {
 public:
  FileText(int fd, std::uint64_t size, const std::atomic<bool>& cancel) noexcept
      : fd_(fd), size_(size), cancel_(cancel) {}

  [[nodiscard]] std::uint64_t size() const noexcept override { return size_; }

  std::ptrdiff_t readAt(std::uint64_t offset, char* buffer, std::size_t count) noexcept override {
    if (cancel_.load(std::memory_order_relaxed)) {
      return fail(ECANCELED);
    }
    for (;;) {
      const ssize_t got = ::pread(fd_, buffer, count, static_cast<off_t>(offset));
      if (got >= 0) {
        return got;
      }
      if (errno != EINTR) {
        return fail(errno);
      }
    }
  }

  [[nodiscard]] std::string failure() const override { return std::strerror(error()); }

  // The errno of the first failed read; 0 when none failed.
  [[nodiscard]] int error() const noexcept { return error_.load(std::memory_order_relaxed); }

 private:
  std::ptrdiff_t fail(int error) noexcept {
    int none = 0;
    error_.compare_exchange_strong(none, error, std::memory_order_relaxed);
    return -1;
  }

  int fd_;
  std::uint64_t size_;
  const std::atomic<bool>& cancel_;
  std::atomic<int> error_{0};
};

// Reads up to `count` bytes, waiting in steps so that a pipe with no data
// does not hold the cancel flag off. Returns what read(2) returns; -1 with
// errno ECANCELED once cancelled.
ssize_t readWhenReady(int fd, char* buffer, std::size_t count, const std::atomic<bool>& cancel) {
  for (;;) {
    if (cancel.load(std::memory_order_relaxed)) {
      errno = ECANCELED;
      return -1;
    }
    pollfd ready{fd, POLLIN, 0};
    const int polled = ::poll(&ready, 1, kPollMilliseconds);
    if (polled == 0 || (polled < 0 && errno == EINTR)) {
      continue;
    }
    // A descriptor that cannot be polled is read directly.
    const ssize_t got = ::read(fd, buffer, count);
    if (got >= 0 || errno != EINTR) {
      return got;
    }
  }
}

SumOutcome sumInOrder(int fd, const std::atomic<bool>& cancel) {
  SumOutcome outcome;
  StreamSum sum;
  std::vector<char> block(kStreamBlock);
  for (;;) {
    const ssize_t got = readWhenReady(fd, block.data(), block.size(), cancel);
    if (got < 0) {
      outcome.systemError = errno;
      return outcome;
    }
    if (got == 0 || !sum.feed(std::string_view(block.data(), static_cast<std::size_t>(got)))) {
      break;
    }
  }
  outcome.result = sum.finish();
  outcome.position = sum.errorPosition();
  return outcome;
}

}  // namespace

SumOutcome sumFile(const std::string& path, unsigned threads, const std::atomic<bool>& cancel) {
  SumOutcome outcome;
  const Descriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  struct stat status {};
  if (file.get() < 0 || ::fstat(file.get(), &status) != 0) {
    outcome.systemError = errno;
    return outcome;
  }
  if (S_ISDIR(status.st_mode)) {
    outcome.systemError = EISDIR;
    return outcome;
  }
  if (!S_ISREG(status.st_mode) || status.st_size <= 0) {
    return sumInOrder(file.get(), cancel);
  }
  FileText text(file.get(), static_cast<std::uint64_t>(status.st_size), cancel);
  ParallelSumOptions options;
  options.threads = threads;
  options.cancel = &cancel;
  outcome.result = sumParallel(text, options, &outcome.position);
  if (!outcome.result.ok() && outcome.result.error().name == "IOError") {
    outcome.systemError = text.error() != 0 ? text.error() : EIO;
  }
  return outcome;
}

}  // namespace strcalc::python
