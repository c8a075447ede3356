#include "driver/input_text.hpp"

#include <memory>

namespace strcalc::driver {
namespace {

// The block a stream is read in: large enough that the reads cost little
// beside the sum, small enough to stay in the processor's cache.
constexpr std::size_t kStreamBlock = std::size_t{256} << 10;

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
  return static_cast<std::ptrdiff_t>(got);
}

std::string FileText::failure() const { return ioMessage(name_, "read error: ", error_.load()); }

std::string ioMessage(std::string_view name, std::string_view doing, int error) {
  return std::string(name) + ": " + std::string(doing) + platform::errorText(error);
}

AddResult sumStream(const platform::InputFile& file, std::string_view name,
                    std::atomic<std::uint64_t>& done, TextPosition& where) {
  const std::unique_ptr<char[]> block = std::make_unique<char[]>(kStreamBlock);
  StreamSum sum;
  for (;;) {
    int error = 0;
    const std::ptrdiff_t got = platform::readNext(file, block.get(), kStreamBlock, error);
    if (got < 0) {
      return Error{"IOError", ioMessage(name, "read error: ", error), {}};
    }
    if (got == 0) {
      break;
    }
    done.fetch_add(static_cast<std::uint64_t>(got), std::memory_order_relaxed);
    if (!sum.feed({block.get(), static_cast<std::size_t>(got)})) {
      break;
    }
  }
  AddResult result = sum.finish();
  if (!result.ok()) {
    where = sum.errorPosition();
  }
  return result;
}

}  // namespace strcalc::driver
