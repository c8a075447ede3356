// The texts of files and streams, read in blocks for the streaming sum.
#pragma once

#include <strcalc/result.hpp>
#include <strcalc/stream_sum.hpp>

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/platform.hpp"

namespace strcalc::driver {

// A regular file as a text that several threads read at any offset: its
// bytes up to the size it had when opened. A read that ends before that size
// or finds bytes past it means the file changed meanwhile, which failure()
// then tells.
class FileText final : public RandomAccessText {
 public:
  FileText(const platform::InputFile& file, std::string_view name) noexcept
      : file_(file), name_(name) {}

  [[nodiscard]] std::uint64_t size() const noexcept override { return file_.size; }
  std::ptrdiff_t readAt(std::uint64_t offset, char* buffer, std::size_t count) noexcept override;
  [[nodiscard]] std::string failure() const override;
  // Whether a read ended before the size or found bytes past it.
  [[nodiscard]] bool disagreedWithSize() const noexcept;
  // The system's code of the first failed read; 0 when none failed.
  [[nodiscard]] int readError() const noexcept;

 private:
  platform::InputFile file_;
  std::string_view name_;
  std::atomic<int> error_{0};  // the first failed read's code, or kChanged
};

// What a regular file's reads at offsets came to, once a sum of them is
// done: the file's text as it was opened; a file that changed meanwhile
// (an IOError, changedMessage); or one whose reads and size disagree while
// it stays as it was (a /sys file says 4096 bytes whatever it holds), to be
// read again, to its end (readFileToEnd).
enum class OffsetReads { kAsOpened, kChanged, kReadAgain };
OffsetReads checkOffsetReads(const platform::InputFile& file, const FileText& text) noexcept;

// The message of an IOError for a file that changed while it was read:
// "NAME: file changed as we read it".
std::string changedMessage(std::string_view name);

// The message of an IOError for `name`: "NAME: <the system's reason>", with
// `doing` ("read error: ") between them when given.
std::string ioMessage(std::string_view name, std::string_view doing, int error);

// What a caller other than the program (the Python module) asks of a file's
// sum and learns of how its reading failed.
struct FileReading {
  // When set, the sum stops soon after, with an error of kind "Cancelled":
  // between the blocks of a stream, as the parallel sum does between its own.
  const std::atomic<bool>* cancel = nullptr;
  // Filled in: the system's code of a failed read (0: none), and whether the
  // file changed as it was read; either comes with an IOError.
  int error = 0;
  bool changed = false;
};

// Sums a file that openInput opened, as the program sums a file operand,
// and closes it (once no thread of the sum reads it any longer): a regular
// file with a size on the threads of `options` (whose bytesDone must be
// set), then checked to be unchanged, and read again to its end where its
// reads and its size disagree (a /sys file); any other (a pipe, a device, a
// file whose size reads as 0, as in /proc) in order, as sumStream. A failure
// to read is an IOError named `name`.
AddResult sumInputFile(platform::InputFile file, std::string_view name,
                       const ParallelSumOptions& options, TextPosition& where,
                       FileReading* reading = nullptr);

// Where the blocks of a text read in order go: a streaming sum. feed
// returns false once the text is known to fail, and no more is read.
class BlockSink {
 public:
  BlockSink() = default;
  BlockSink(const BlockSink&) = delete;
  BlockSink& operator=(const BlockSink&) = delete;
  virtual bool feed(std::string_view block) = 0;

 protected:
  ~BlockSink() = default;
};

// Reads a regular file at offsets from 0 on, to its end whatever its size
// says, into `sink`, on the calling thread; `done` counts the bytes read.
// Returns the IOError of a read that fails.
std::optional<Error> readFileToEnd(const platform::InputFile& file, std::string_view name,
                                   std::atomic<std::uint64_t>& done, BlockSink& sink,
                                   FileReading* reading = nullptr);

// Reads a stream (standard input, a pipe, a device, a file whose size reads
// as 0) block by block into `sink` until its end or until the sink wants no
// more, reading ahead on a thread of its own when one can be started;
// `done` counts the bytes read. Returns the IOError, named `name`, of a read
// that fails, once every block before it is fed. With `closes`, the file is
// closed at the end, once no thread reads it (a reader left in a read that
// waits closes it when it returns); otherwise it stays open.
std::optional<Error> readStream(const platform::InputFile& file, std::string_view name,
                                std::atomic<std::uint64_t>& done, BlockSink& sink,
                                FileReading* reading = nullptr, bool closes = false);

// Reads a regular file at offsets from 0 on, to its end whatever its size
// says, into the streaming sum, on the calling thread; as sumStream.
AddResult sumFileToEnd(const platform::InputFile& file, std::string_view name,
                       std::atomic<std::uint64_t>& done, TextPosition& where,
                       FileReading* reading = nullptr);

// Reads a stream (standard input, a pipe, a device, a file whose size reads
// as 0) block by block into the streaming sum until its end or until the
// text is known to fail, reading ahead on a thread of its own when one can
// be started; `done` counts the bytes read. A read that fails is an IOError
// named `name`.
AddResult sumStream(const platform::InputFile& file, std::string_view name,
                    std::atomic<std::uint64_t>& done, TextPosition& where,
                    FileReading* reading = nullptr, bool closes = false);

}  // namespace strcalc::driver
