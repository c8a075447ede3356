#include "runtime/std_streams.hpp"

#include <strcalc/call_frames.hpp>
#include <strcalc/error.hpp>

#include <atomic>

#include "runtime/platform.hpp"

namespace strcalc {
namespace {

// The streams' error indicators: standard output's holds the system's code
// of the first failed write since the last check. Any thread may write a
// line (the out-of-memory stop does), so they are atomic; words rather than
// bytes, as some processors (riscv64) exchange no byte atomically and the
// compiler would call a support library for it.
std::atomic<int> stdoutFailed{0};
std::atomic<int> stderrFailed{0};

}  // namespace

void echoBinSafe(std::initializer_list<std::string_view> pieces) noexcept {
  const FrameGuard frame{"echoBinSafe", __FILE_NAME__};
  if (const int error = platform::writeLine(kStdoutFd, pieces); error != 0) {
    int none = 0;
    stdoutFailed.compare_exchange_strong(none, error);
  }
}

void checkOut() {
  FrameGuard frame{"checkOut", __FILE_NAME__};
  if (stdoutFailed.exchange(0) != 0) {
    frame.step([] { raiseEIO(); });
  }
}

void checkOutWithReason() {
  FrameGuard frame{"checkOut", __FILE_NAME__};
  if (const int error = stdoutFailed.exchange(0); error != 0) {
    frame.step([error] {
      sysFatal("IOError", "standard output: write error: " + platform::errorText(error));
    });
  }
}

void writeErr(std::string_view text) {
  if (!writeAll(kStderrFd, text.data(), text.size())) {
    stderrFailed = 1;
  }
  checkErr();
}

void checkErr() {
  FrameGuard frame{"checkErr", __FILE_NAME__};
  if (stderrFailed.exchange(0) != 0) {
    frame.step([] { raiseEIO(); });
  }
}

void raiseEIO() {
  FrameGuard frame{"raiseEIO", __FILE_NAME__};
  frame.step([] { sysFatal("IOError", "Unknown IO Error"); });
  __builtin_unreachable();  // sysFatal does not return
}

}  // namespace strcalc
