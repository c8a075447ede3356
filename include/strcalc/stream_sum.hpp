// Summing a text that arrives in parts (a file read in blocks, a socket, a
// decompressor), with exactly Add's rules: feed the parts in order, cut
// anywhere, then finish, and the result is the value or the error that
// strcalc::Add gives on the whole text. Memory stays bounded whatever the
// text's size, a single piece of a gigabyte included.
//
//   strcalc::StreamSum sum;
//   while (sum.feed(nextBlock())) { if (atEnd()) break; }
//   const strcalc::AddResult result = sum.finish();
//   if (!result) report(sum.errorPosition(), result.error().msg);
//
// Errors are values here: nothing raises, throws or ends the process for a
// bad text (the fatal stops still apply). An error's message is Add's, except
// that the piece in "invalid integer: " is cut to its first 64 bytes followed
// by "..." when it is longer, and its trace is empty: raising it (strcalc::raise)
// captures the raiser's chain.
#pragma once

#include <strcalc/linkage.hpp>
#include <strcalc/result.hpp>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace strcalc {

namespace detail {
struct StreamSumAccess;
}

// Where a piece starts in a text.
struct TextPosition {
  std::uint64_t offset = 0;  // bytes before it, from 0
  std::uint64_t line = 1;    // from 1: line feeds before it, plus one
  std::uint64_t column = 1;  // from 1: bytes since the last line feed before it, plus one
};

// The longest piece text that an error message holds; a longer piece is cut
// to this and followed by "...".
inline constexpr std::size_t kMessagePieceLimit = 64;

class STRCALC_API StreamSum {
 public:
  StreamSum() noexcept;

  // Takes the next part of the text; any split of the text gives the same
  // result. Returns false as soon as the text is known to fail (a bad piece is
  // known after at most kMessagePieceLimit + 1 of its bytes, without reading
  // on to its end); the rest of the text need not be fed, and further parts
  // are ignored.
  bool feed(std::string_view part) noexcept;

  // Ends the text: its sum, or its first failing step's error. Call once.
  [[nodiscard]] AddResult finish();

  // True once the text is known to fail.
  [[nodiscard]] bool failed() const noexcept;
  // Where the failing piece starts; meaningful once failed() or finish() gave
  // an error.
  [[nodiscard]] TextPosition errorPosition() const noexcept;
  // The bytes fed so far that were taken (fewer than fed once failed).
  [[nodiscard]] std::uint64_t bytesTaken() const noexcept;

 private:
  friend struct detail::StreamSumAccess;

  // The piece in progress.
  struct Piece {
    TextPosition start;
    std::uint64_t length = 0;
    std::int64_t acc = 0;               // its digits so far, accumulated as a negative number
    bool sign = false;                  // a leading sign was read
    bool minus = false;                 // and it was "-"
    bool digits = false;                // a digit was read
    bool bad = false;                   // a byte that ends the integer text was read
    char head[kMessagePieceLimit + 1];  // its first bytes, for the message
  };

  // The parts of the text are taken through a fold, which receives each
  // piece's value in order: the checked sum of this object's own text, or the
  // range of a block's partial sums in the parallel sum. The fold's type is
  // the library's own; these are instantiated where they are defined.
  template <class Fold>
  bool feedWith(std::string_view part, Fold& fold) noexcept;
  template <class Fold>
  bool takeByte(char byte, Fold& fold) noexcept;
  template <class Fold>
  bool takePieceBytes(const char* from, const char* to, Fold& fold) noexcept;
  template <class Fold>
  bool endPiece(Fold& fold) noexcept;
  bool failValue() noexcept;
  bool failOverflow() noexcept;
  void startPiece() noexcept;

  std::int64_t sum_ = 0;  // the partial sum of the pieces before the current one
  TextPosition at_;       // where the next byte lies
  Piece piece_;
  int failure_ = 0;  // 0: none; 1: ValueError; 2: OverflowError
  bool finished_ = false;
};

// A text that can be read at any offset by several threads at once (a
// regular file), for the parallel sum.
class STRCALC_API RandomAccessText {
 public:
  virtual ~RandomAccessText() = default;
  // The text's size in bytes.
  [[nodiscard]] virtual std::uint64_t size() const noexcept = 0;
  // Reads up to `count` bytes at `offset` into `buffer` and returns how many
  // it read: fewer than `count` only at the end of the text, or just before a
  // failure; -1 when the read fails, which stops the sum with an IOError whose
  // message is failure() (unless a piece before that point fails first).
  // Called from several threads at once, each with its own buffer.
  virtual std::ptrdiff_t readAt(std::uint64_t offset, char* buffer, std::size_t count) noexcept = 0;
  // What went wrong in the failed read, as the IOError's message.
  [[nodiscard]] virtual std::string failure() const = 0;
};

// The number of threads sumParallel uses when asked for 0: the processors
// this process may run on.
[[nodiscard]] STRCALC_API unsigned usableThreads() noexcept;

struct ParallelSumOptions {
  unsigned threads = 0;                             // 0: the cores this process may use
  std::size_t blockSize = 0;                        // bytes per block; 0: the library's choice
                                                    // (for a huge text it takes larger ones)
  std::atomic<std::uint64_t>* bytesDone = nullptr;  // when set, advanced as blocks are summed
  // When set, read between blocks: once it is true the sum stops within a
  // block's work and gives an error of kind "Cancelled".
  const std::atomic<bool>* cancel = nullptr;
};

// Sums a whole text on several threads: blocks are summed in parallel and
// combined exactly, and the value or error is the one StreamSum (and Add)
// gives for the text, or an IOError (a read failed) or a Cancelled error
// (options.cancel was set; message "the sum was cancelled"). `where`, when not null, receives the
// failing piece's position on an error.
[[nodiscard]] STRCALC_API AddResult sumParallel(std::string_view text,
                                                const ParallelSumOptions& options = {},
                                                TextPosition* where = nullptr);
[[nodiscard]] STRCALC_API AddResult sumParallel(RandomAccessText& text,
                                                const ParallelSumOptions& options = {},
                                                TextPosition* where = nullptr);

}  // namespace strcalc
