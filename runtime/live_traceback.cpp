#include "runtime/live_traceback.hpp"

#include <strcalc/call_frames.hpp>

#include <cstdint>

#include "runtime/plain_decimal.hpp"
#include "runtime/trace_line.hpp"

namespace strcalc {
namespace {

constexpr int kMaxLines = 128;
constexpr int kInnermostLines = 96;  // the rest of the lines show the outermost frames

// A frame's static text as a view. Measured byte by byte through a volatile
// read, so the compiler cannot make it a call of strlen, which in a
// dynamically linked program could be bound on first use.
std::string_view textOf(const char* text) noexcept {
  const volatile char* const bytes = text;
  std::size_t length = 0;
  while (bytes[length] != '\0') {
    ++length;
  }
  return {text, length};
}

void appendFrame(FdWriter& out, const CallFrame& frame) noexcept {
  appendTraceLine(out, textOf(frame.filename), frame.line.load(std::memory_order_relaxed),
                  textOf(frame.procname));
}

void appendOmission(FdWriter& out, std::int64_t skipped) noexcept {
  out.append("(");
  out.append(PlainDecimal{skipped}.view());
  out.append(" calls omitted) ...\n");
}

}  // namespace

void appendLiveTraceback(FdWriter& out, const CallFrame* innermost) noexcept {
  const CallFrame* frame = innermost;
  if (frame == nullptr) {
    out.append("No stack traceback available\n");
    return;
  }
  out.append("Traceback (most recent call last)\n");

  // Slots in the order they are taken, innermost first; nullptr marks the
  // omission line. Static, to keep the stops' stack needs small; only the
  // stop that holds the report runs this.
  static const CallFrame* slots[kMaxLines];
  int taken = 0;
  for (; frame != nullptr && taken < kInnermostLines; frame = frame->link) {
    slots[taken++] = frame;
  }
  std::int64_t total = taken;
  for (const CallFrame* rest = frame; rest != nullptr; rest = rest->link) {
    ++total;
  }
  std::int64_t skipped = 0;
  if (total > kMaxLines) {
    skipped = total - (kMaxLines - 1);
    for (std::int64_t i = 0; i < skipped; ++i) {
      frame = frame->link;
    }
    slots[taken++] = nullptr;
  }
  for (; frame != nullptr && taken < kMaxLines; frame = frame->link) {
    slots[taken++] = frame;
  }

  while (taken > 0) {
    const CallFrame* slot = slots[--taken];
    if (slot == nullptr) {
      appendOmission(out, skipped);
    } else {
      appendFrame(out, *slot);
    }
  }
}

}  // namespace strcalc
