// Decimal text of a signed 64-bit integer: the shortest base-10 form, "-"
// before negative values, no "+", no leading zeros, "0" for zero; exact over
// the whole range, the minimum included.
#pragma once

#include <cstdint>
#include <string_view>

#include <strcalc/call_frames.hpp>

namespace strcalc {

// Room for the longest form, "-9223372036854775808".
inline constexpr int kMaxDecimalLength = 20;

// The decimal text as a value that needs no heap: the digits sit right-aligned
// in the buffer and `begin` marks the first byte. Making one registers no
// frame and allocates nothing, so it is signal-safe; intToStr is the
// registering procedure.
class DecimalText {
 public:
  explicit DecimalText(std::int64_t n) noexcept;

  std::string_view view() const noexcept {
    return {buffer_ + begin_, static_cast<std::size_t>(kMaxDecimalLength - begin_)};
  }
  operator std::string_view() const noexcept { return view(); }  // NOLINT: a text, by design

 private:
  friend struct DecimalTextWriter;  // fills it, in decimal_text.cpp
  DecimalText() noexcept = default;

  char buffer_[kMaxDecimalLength];
  int begin_;
};

// The decimal text of `n`. Registers the call frame "intToStr".
DecimalText intToStr(std::int64_t n) noexcept;

// The same, called by a procedure whose frame `caller` is the chain head.
DecimalText intToStr(std::int64_t n, const FrameGuard& caller) noexcept;

}  // namespace strcalc
