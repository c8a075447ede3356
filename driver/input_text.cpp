#include "driver/input_text.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

namespace strcalc::driver {
namespace {

// A stream is read in blocks of this size: large enough that the reads cost
// little beside the sum, small enough to stay in the processor's cache.
constexpr std::size_t kStreamBlock = std::size_t{256} << 10;
// Blocks read ahead of the sum.
constexpr std::size_t kStreamSlots = 4;

// FileText's code for a read that found the file's size changed.
constexpr int kChanged = -1;
// How often a sum that may be cancelled looks at its flag while it waits.
constexpr std::chrono::milliseconds kCancelCheck{20};

// The blocks between the thread that reads a stream and the one that sums
// it: the reader fills slots in turn while fewer than all are full, the
// summer empties them in the same order. Shared by the two threads, so that a
// reader still blocked in a read when the sum has failed (a terminal, a pipe
// whose writer waits) can be left behind: the run ends with the report.
struct StreamBlocks {
  StreamBlocks() = default;
  StreamBlocks(const StreamBlocks&) = delete;
  StreamBlocks& operator=(const StreamBlocks&) = delete;
  // The file is closed when the last of the two threads is done with it,
  // never while the reader may still read it.
  ~StreamBlocks() {
    if (closes) {
      platform::closeInput(file);
    }
  }
  platform::InputFile file;
  bool closes = false;
  std::mutex lock;
  std::condition_variable changed;
  std::array<std::unique_ptr<char[]>, kStreamSlots> blocks;
  std::array<std::size_t, kStreamSlots> sizes{};
  std::uint64_t filled = 0;  // blocks read so far
  std::uint64_t summed = 0;  // blocks summed so far
  bool ended = false;        // the reader is done: the end, or a failed read
  int error = 0;             // the failed read's code, or 0
  bool stop = false;         // the summer wants no more
};

void readBlocks(const platform::InputFile& file, StreamBlocks& shared) {
  for (;;) {
    char* block = nullptr;
    {
      std::unique_lock<std::mutex> held(shared.lock);
      shared.changed.wait(
          held, [&] { return shared.stop || shared.filled - shared.summed < kStreamSlots; });
      if (shared.stop) {
        return;
      }
      block = shared.blocks[shared.filled % kStreamSlots].get();
    }
    // The slot is the reader's until `filled` counts it.
    int error = 0;
    const std::ptrdiff_t got = platform::readNext(file, block, kStreamBlock, error);
    {
      const std::lock_guard<std::mutex> held(shared.lock);
      if (got > 0) {
        shared.sizes[shared.filled % kStreamSlots] = static_cast<std::size_t>(got);
        ++shared.filled;
      } else {
        shared.ended = true;
        shared.error = got < 0 ? error : 0;
      }
    }
    shared.changed.notify_all();
    if (got <= 0) {
      return;
    }
  }
}

bool cancelled(const FileReading* reading) noexcept {
  return reading != nullptr && reading->cancel != nullptr &&
         reading->cancel->load(std::memory_order_relaxed);
}

Error cancellation() { return Error{"Cancelled", "the sum was cancelled", {}}; }

// An IOError for the failed read's `error`, which `reading` learns.
Error readFailure(std::string_view name, int error, FileReading* reading) {
  if (reading != nullptr) {
    reading->error = error;
  }
  return Error{"IOError", ioMessage(name, "read error: ", error), {}};
}

// The end of a stream's sum: its result, and where its failing piece starts.
AddResult finishStream(StreamSum& sum, TextPosition& where) {
  AddResult result = sum.finish();
  if (!result.ok()) {
    where = sum.errorPosition();
  }
  return result;
}

// The streaming sum as a sink of blocks.
class StreamSumSink final : public BlockSink {
 public:
  bool feed(std::string_view block) override { return sum.feed(block); }
  StreamSum sum;
};

// The streaming sum of a text that `read(sink)` reads in order into the
// sink, returning the error of a read that fails.
template <class Read>
AddResult sumInOrder(Read read, TextPosition& where) {
  StreamSumSink sink;
  if (std::optional<Error> failed = read(sink)) {
    return std::move(*failed);
  }
  return finishStream(sink.sum, where);
}

// A text read on the calling thread alone, block by block into `block` (of
// kStreamBlock bytes) by `readBlock(block, error)`, which returns what
// platform::readNext does.
template <class ReadBlock>
std::optional<Error> readInTurn(ReadBlock readBlock, std::string_view name, char* block,
                                std::atomic<std::uint64_t>& done, BlockSink& sink,
                                FileReading* reading) {
  for (;;) {
    if (cancelled(reading)) {
      return cancellation();
    }
    int error = 0;
    const std::ptrdiff_t got = readBlock(block, error);
    if (got < 0) {
      return readFailure(name, error, reading);
    }
    if (got == 0) {
      break;
    }
    done.fetch_add(static_cast<std::uint64_t>(got), std::memory_order_relaxed);
    if (!sink.feed({block, static_cast<std::size_t>(got)})) {
      break;
    }
  }
  return std::nullopt;
}

}  // namespace

std::ptrdiff_t FileText::readAt(std::uint64_t offset, char* buffer, std::size_t count) noexcept {
  // A read may return fewer bytes than asked before the end; only the end
  // may be short here.
  std::size_t got = 0;
  while (got < count) {
    int error = 0;
    const std::ptrdiff_t part =
        platform::readAt(file_, offset + got, buffer + got, count - got, error);
    if (part < 0) {
      int none = 0;
      error_.compare_exchange_strong(none, error);
      return -1;
    }
    if (part == 0) {
      break;
    }
    got += static_cast<std::size_t>(part);
  }
  const std::uint64_t size = file_.size;
  const std::uint64_t expected = offset < size ? std::min<std::uint64_t>(count, size - offset) : 0;
  if (got != expected) {
    int none = 0;
    error_.compare_exchange_strong(none, kChanged);
  }
  return static_cast<std::ptrdiff_t>(got);
}

bool FileText::disagreedWithSize() const noexcept { return error_.load() == kChanged; }

int FileText::readError() const noexcept {
  const int error = error_.load();
  return error == kChanged ? 0 : error;
}

std::string FileText::failure() const {
  const int error = error_.load();
  return error == kChanged ? changedMessage(name_) : ioMessage(name_, "read error: ", error);
}

OffsetReads checkOffsetReads(const platform::InputFile& file, const FileText& text) noexcept {
  // What was read is the file's text only if nothing wrote to it meanwhile.
  if (!platform::unchangedSinceOpened(file)) {
    return OffsetReads::kChanged;
  }
  return text.disagreedWithSize() ? OffsetReads::kReadAgain : OffsetReads::kAsOpened;
}

std::string changedMessage(std::string_view name) {
  return std::string(name) + ": file changed as we read it";
}

std::string ioMessage(std::string_view name, std::string_view doing, int error) {
  return std::string(name) + ": " + std::string(doing) + platform::errorText(error);
}

std::optional<Error> readFileToEnd(const platform::InputFile& file, std::string_view name,
                                   std::atomic<std::uint64_t>& done, BlockSink& sink,
                                   FileReading* reading) {
  const auto block = std::make_unique<char[]>(kStreamBlock);
  std::uint64_t offset = 0;
  const auto readBlock = [&file, &offset](char* into, int& error) {
    const std::ptrdiff_t got = platform::readAt(file, offset, into, kStreamBlock, error);
    offset += got > 0 ? static_cast<std::uint64_t>(got) : 0;
    return got;
  };
  return readInTurn(readBlock, name, block.get(), done, sink, reading);
}

// One thread reads while this one sums the block before, so the copy out of
// the pipe and the sum overlap; when no thread can be started, this one does
// both in turn. A failed read is reported only once every block before it is
// summed: an earlier bad piece comes first, as it would in one pass.
std::optional<Error> readStream(const platform::InputFile& file, std::string_view name,
                                std::atomic<std::uint64_t>& done, BlockSink& sink,
                                FileReading* reading, bool closes) {
  const auto shared = std::make_shared<StreamBlocks>();
  shared->file = file;
  shared->closes = closes;
  for (std::unique_ptr<char[]>& block : shared->blocks) {
    block = std::make_unique<char[]>(kStreamBlock);
  }
  std::thread reader;
  try {
    reader = std::thread([shared, file] { readBlocks(file, *shared); });
  } catch (const std::system_error&) {
    // No thread to read ahead: this one reads, then sums, in turn.
    const auto readBlock = [&file](char* block, int& error) {
      return platform::readNext(file, block, kStreamBlock, error);
    };
    return readInTurn(readBlock, name, shared->blocks[0].get(), done, sink, reading);
  }
  bool failed = false;
  bool stopped = false;  // cancelled
  const auto ready = [&shared] { return shared->summed < shared->filled || shared->ended; };
  for (;;) {
    const char* block = nullptr;
    std::size_t size = 0;
    {
      std::unique_lock<std::mutex> held(shared->lock);
      if (reading != nullptr && reading->cancel != nullptr) {
        // Looks at the cancel flag now and then while the reader waits.
        while (!ready() && !cancelled(reading)) {
          shared->changed.wait_for(held, kCancelCheck);
        }
        stopped = cancelled(reading);
      } else {
        shared->changed.wait(held, ready);
      }
      if (stopped) {
        shared->stop = true;
        break;
      }
      if (shared->summed == shared->filled) {
        break;  // ended, and everything read is summed
      }
      block = shared->blocks[shared->summed % kStreamSlots].get();
      size = shared->sizes[shared->summed % kStreamSlots];
    }
    done.fetch_add(size, std::memory_order_relaxed);
    failed = !sink.feed({block, size});
    {
      const std::lock_guard<std::mutex> held(shared->lock);
      ++shared->summed;
      shared->stop = failed;
    }
    shared->changed.notify_all();
    if (failed) {
      break;
    }
  }
  if (failed || stopped) {
    // The reader may wait in a read that never returns; it stops at its
    // next look (and closes the file when it is the file's last user), and
    // the run ends with this text's report meanwhile.
    shared->changed.notify_all();
    reader.detach();
    if (stopped) {
      return cancellation();
    }
  } else {
    reader.join();
    if (shared->error != 0) {
      return readFailure(name, shared->error, reading);
    }
  }
  return std::nullopt;
}

AddResult sumFileToEnd(const platform::InputFile& file, std::string_view name,
                       std::atomic<std::uint64_t>& done, TextPosition& where,
                       FileReading* reading) {
  return sumInOrder([&](BlockSink& sink) { return readFileToEnd(file, name, done, sink, reading); },
                    where);
}

AddResult sumStream(const platform::InputFile& file, std::string_view name,
                    std::atomic<std::uint64_t>& done, TextPosition& where, FileReading* reading,
                    bool closes) {
  return sumInOrder(
      [&](BlockSink& sink) { return readStream(file, name, done, sink, reading, closes); }, where);
}

AddResult sumInputFile(platform::InputFile file, std::string_view name,
                       const ParallelSumOptions& options, TextPosition& where,
                       FileReading* reading) {
  // A regular file of size 0 may still have bytes (those of /proc and other
  // pseudo-filesystems, made as they are read): it is read to its end.
  if (!file.regular || file.size == 0) {
    return sumStream(file, name, *options.bytesDone, where, reading, true);
  }
  FileText text(file, name);
  AddResult result = sumParallel(text, options, &where);
  const OffsetReads read = checkOffsetReads(file, text);
  if (read == OffsetReads::kChanged) {
    result = Error{"IOError", changedMessage(name), {}};
    if (reading != nullptr) {
      reading->changed = true;
    }
  } else if (read == OffsetReads::kReadAgain) {
    options.bytesDone->store(0, std::memory_order_relaxed);
    where = {};
    result = sumFileToEnd(file, name, *options.bytesDone, where, reading);
  } else if (!result.ok() && result.error().name == "IOError" && reading != nullptr) {
    reading->error = text.readError();
  }
  platform::closeInput(file);
  return result;
}

}  // namespace strcalc::driver
