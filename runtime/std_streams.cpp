#include "runtime/std_streams.hpp"

#include "runtime/call_frames.hpp"
#include "runtime/error.hpp"
#include "runtime/platform.hpp"

namespace strcalc {
namespace {

bool stdoutFailed = false;
bool stderrFailed = false;

}  // namespace

void echoBinSafe(std::initializer_list<std::string_view> pieces) noexcept {
  const FrameGuard frame{"echoBinSafe", __FILE_NAME__};
  if (!platform::writeLine(kStdoutFd, pieces)) {
    stdoutFailed = true;
  }
}

void checkOut() {
  FrameGuard frame{"checkOut", __FILE_NAME__};
  if (stdoutFailed) {
    stdoutFailed = false;
    frame.step([] { raiseEIO(); });
  }
}

void writeErr(std::string_view text) {
  if (!writeAll(kStderrFd, text.data(), text.size())) {
    stderrFailed = true;
  }
  checkErr();
}

void checkErr() {
  FrameGuard frame{"checkErr", __FILE_NAME__};
  if (stderrFailed) {
    stderrFailed = false;
    frame.step([] { raiseEIO(); });
  }
}

void raiseEIO() {
  FrameGuard frame{"raiseEIO", __FILE_NAME__};
  frame.step([] { sysFatal("IOError", "Unknown IO Error"); });
  __builtin_unreachable();  // sysFatal does not return
}

}  // namespace strcalc
