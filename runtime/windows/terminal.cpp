// The program's console on Windows: its width. A console has no process
// groups that keep a background process from it, nor signals that end a
// process on request, so the rest does nothing.
#include <windows.h>

#include "runtime/platform.hpp"

namespace strcalc::platform {

bool inForeground(int /*fd*/) noexcept { return true; }

unsigned terminalWidth(int fd) noexcept {
  const DWORD which = fd == 0 ? STD_INPUT_HANDLE : fd == 1 ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE;
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (::GetConsoleScreenBufferInfo(::GetStdHandle(which), &info) == FALSE ||
      info.srWindow.Right < info.srWindow.Left) {
    return 0;
  }
  return static_cast<unsigned>(info.srWindow.Right - info.srWindow.Left + 1);
}

void holdTerminalStops() noexcept {}

void releaseTerminalStops() noexcept {}

void eraseStatusLineOnTermination() noexcept {}

}  // namespace strcalc::platform
