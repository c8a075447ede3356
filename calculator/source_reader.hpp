// A random-access text read into a buffer of the reading thread's own, as
// the parallel sums read files and other sources.
#pragma once

#include <strcalc/stream_sum.hpp>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace strcalc::detail {

// The words of a source's failure when it has none of its own.
inline constexpr std::string_view kReadFailed = "read error";
inline constexpr std::string_view kEndedEarly =
    "text changed as we read it: it ends before its size";
inline constexpr std::string_view kHoldsMore =
    "text changed as we read it: it holds more than its size";

// Only the bytes [0, size) are read, where size is the text's size when the
// sum began; a text that ends before it (cut short meanwhile) fails as a
// failed read does there, and holdsMore() tells one that has grown.
class SourceReader {
 public:
  SourceReader(RandomAccessText& text, std::uint64_t size, std::size_t chunk)
      : text_(text), size_(size), buffer_(chunk) {}
  [[nodiscard]] std::uint64_t size() const noexcept { return size_; }
  [[nodiscard]] std::size_t chunk() const noexcept { return buffer_.size(); }
  // Fills the view with up to `count` bytes of [offset, size) (fewer only
  // just before a failure); false when the read fails, or the text ends
  // before its size.
  bool read(std::uint64_t offset, std::size_t count, std::string_view& got) noexcept {
    count = static_cast<std::size_t>(
        std::min<std::uint64_t>(std::min(count, buffer_.size()), size_ - std::min(offset, size_)));
    std::size_t filled = 0;
    while (filled < count) {
      const std::ptrdiff_t read =
          text_.readAt(offset + filled, buffer_.data() + filled, count - filled);
      if (read <= 0) {
        // The bytes before the failure are still the text's; the next read
        // meets the failure again.
        endedEarly_ = endedEarly_ || read == 0;
        if (filled == 0) {
          return false;
        }
        break;
      }
      filled += static_cast<std::size_t>(read);
    }
    got = {buffer_.data(), filled};
    return true;
  }
  // Gives the bytes [from, to) (within the size) to `take(p, n)` a buffer at
  // a time, until it returns false; false when a read fails.
  template <class Take>
  bool each(std::uint64_t from, std::uint64_t to, Take take) {
    while (from < to) {
      std::string_view got;
      if (!read(from, static_cast<std::size_t>(std::min<std::uint64_t>(chunk(), to - from)), got) ||
          got.empty()) {
        return false;
      }
      if (!take(got.data(), got.size())) {
        return true;
      }
      from += got.size();
    }
    return true;
  }
  // Whether the text has a byte at its size: it grew while read. A read
  // that fails there says nothing of the sort.
  bool holdsMore() noexcept {
    char byte = 0;
    holdsMore_ = text_.readAt(size_, &byte, 1) > 0;
    return holdsMore_;
  }
  // The source's own words, or the library's when it has none.
  [[nodiscard]] std::string failure() const {
    std::string words = text_.failure();
    if (words.empty()) {
      words = holdsMore_ ? kHoldsMore : endedEarly_ ? kEndedEarly : kReadFailed;
    }
    return words;
  }

 private:
  RandomAccessText& text_;
  std::uint64_t size_;
  std::vector<char> buffer_;
  bool endedEarly_ = false;
  bool holdsMore_ = false;
};

}  // namespace strcalc::detail
