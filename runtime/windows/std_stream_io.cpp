// The standard streams on Windows: WriteFile on the process's standard
// handles, and the C runtime's three streams switched to binary mode.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <cstring>

#include "runtime/platform.hpp"
#include "runtime/std_streams.hpp"

namespace strcalc {
namespace {

// Signal-safe: reads the handle from the process parameters.
HANDLE handleFor(int fd) noexcept {
  return ::GetStdHandle(fd == kStdoutFd ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
}

}  // namespace

// May run in any handler. A stream with no handle (closed by the parent)
// refuses every write, as a closed descriptor does.
bool writeAll(int fd, const char* data, std::size_t size) noexcept {
  HANDLE handle = handleFor(fd);
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) {
    return false;
  }
  constexpr std::size_t kMaxChunk = std::size_t{1} << 30;
  while (size > 0) {
    const auto chunk = static_cast<DWORD>(size < kMaxChunk ? size : kMaxChunk);
    DWORD written = 0;
    if (::WriteFile(handle, data, chunk, &written, nullptr) == FALSE || written == 0) {
      return false;
    }
    data += written;
    size -= written;
  }
  return true;
}

// May run in any handler: WriteFile is imported, bound at load.
bool platform::writeFromStop(int fd, const char* data, std::size_t size) noexcept {
  return writeAll(fd, data, size);
}

int platform::writeLine(int fd, std::initializer_list<std::string_view> pieces) noexcept {
  // Pieces are gathered with the line feed into one fixed buffer, so a
  // typical line is a single WriteFile; longer ones go out as it fills.
  char buffer[512];
  std::size_t size = 0;
  int error = 0;  // the first failure's
  const auto flush = [&] {
    if (!writeAll(fd, buffer, size) && error == 0) {
      // A stream with no handle at all has none of the system's codes, nor
      // has a write that took nothing.
      HANDLE handle = handleFor(fd);
      const DWORD code = handle == nullptr || handle == INVALID_HANDLE_VALUE ? ERROR_INVALID_HANDLE
                                                                             : ::GetLastError();
      error = static_cast<int>(code != 0 ? code : ERROR_WRITE_FAULT);
    }
    size = 0;
  };
  const auto append = [&](std::string_view text) {
    while (!text.empty()) {
      if (size == sizeof buffer) {
        flush();
      }
      const std::size_t chunk =
          text.size() < sizeof buffer - size ? text.size() : sizeof buffer - size;
      std::memcpy(buffer + size, text.data(), chunk);
      size += chunk;
      text.remove_prefix(chunk);
    }
  };
  for (const std::string_view piece : pieces) {
    append(piece);
  }
  append("\n");
  flush();
  return error;
}

// A write to a pipe with no reader just fails here.
void platform::failWritesToBrokenPipes() noexcept {}

// The C runtime here has no way to try a stream's lock: it is taken, and a
// raise waits for a thread that holds it.
bool platform::tryLockStream(std::FILE* stream) noexcept {
  ::_lock_file(stream);
  return true;
}

void platform::unlockStream(std::FILE* stream) noexcept { ::_unlock_file(stream); }

// The runtime's own writes bypass the C runtime, but anything written
// through its streams must not gain a carriage return either.
void platform::useBinaryStreams() noexcept {
  ::_setmode(::_fileno(stdin), _O_BINARY);
  ::_setmode(::_fileno(stdout), _O_BINARY);
  ::_setmode(::_fileno(stderr), _O_BINARY);
}

}  // namespace strcalc
