// Files for the program on Windows: handles read with ReadFile, at an offset
// through OVERLAPPED (64-bit offsets, so files of any size), and the
// system's own messages for its error codes.
#include <windows.h>

#include <string>

#include "runtime/platform.hpp"
#include "runtime/windows/wide_text.hpp"

namespace strcalc::platform {
namespace {

// A single ReadFile asks for no more than this (its count is a DWORD).
constexpr std::size_t kMaxRead = std::size_t{1} << 30;

HANDLE handleOf(const InputFile& file) noexcept {
  return reinterpret_cast<HANDLE>(file.handle);  // NOLINT(performance-no-int-to-ptr)
}

DWORD askFor(std::size_t count) noexcept {
  return static_cast<DWORD>(count < kMaxRead ? count : kMaxRead);
}

// A pipe whose writer has gone has simply ended.
std::ptrdiff_t readResult(BOOL done, DWORD got, int& error) noexcept {
  if (done != FALSE) {
    return static_cast<std::ptrdiff_t>(got);
  }
  const DWORD code = ::GetLastError();
  if (code == ERROR_BROKEN_PIPE || code == ERROR_HANDLE_EOF) {
    return 0;
  }
  error = static_cast<int>(code);
  return -1;
}

// The file's size and change times now; false when they cannot be read.
bool readState(HANDLE handle, std::uint64_t& size, std::int64_t& modified,
               std::int64_t& changed) noexcept {
  LARGE_INTEGER bytes{};
  FILE_BASIC_INFO times{};
  if (::GetFileSizeEx(handle, &bytes) == FALSE ||
      ::GetFileInformationByHandleEx(handle, FileBasicInfo, &times, sizeof times) == FALSE) {
    return false;
  }
  size = static_cast<std::uint64_t>(bytes.QuadPart);
  modified = times.LastWriteTime.QuadPart;
  changed = times.ChangeTime.QuadPart;
  return true;
}

}  // namespace

// `path` is UTF-8, as the program's arguments are: opened by its UTF-16 name,
// so that a name outside the ANSI code page opens too.
bool openInput(const char* path, InputFile& file, int& error) noexcept {
  std::wstring name;
  try {
    if (!wideFromUtf8(path, name)) {
      error = ERROR_INVALID_NAME;
      return false;
    }
  } catch (...) {  // no memory for the name
    error = ERROR_NOT_ENOUGH_MEMORY;
    return false;
  }
  HANDLE handle = ::CreateFileW(name.c_str(), GENERIC_READ,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    error = static_cast<int>(::GetLastError());
    return false;
  }
  file.handle = reinterpret_cast<std::intptr_t>(handle);
  file.regular = false;
  file.size = 0;
  if (::GetFileType(handle) == FILE_TYPE_DISK &&
      readState(handle, file.size, file.modified, file.changed)) {
    file.regular = true;
  }
  return true;
}

bool unchangedSinceOpened(const InputFile& file) noexcept {
  std::uint64_t size = 0;
  std::int64_t modified = 0;
  std::int64_t changed = 0;
  return readState(handleOf(file), size, modified, changed) && size == file.size &&
         modified == file.modified && changed == file.changed;
}

InputFile standardInput() noexcept {
  InputFile file;
  file.handle = reinterpret_cast<std::intptr_t>(::GetStdHandle(STD_INPUT_HANDLE));
  return file;
}

std::ptrdiff_t readNext(const InputFile& file, char* buffer, std::size_t count,
                        int& error) noexcept {
  HANDLE handle = handleOf(file);
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) {
    return 0;  // no standard input at all reads as an empty one
  }
  DWORD got = 0;
  const BOOL done = ::ReadFile(handle, buffer, askFor(count), &got, nullptr);
  return readResult(done, got, error);
}

std::ptrdiff_t readAt(const InputFile& file, std::uint64_t offset, char* buffer, std::size_t count,
                      int& error) noexcept {
  // On a handle opened for synchronous reads, the OVERLAPPED offset places
  // this read alone, so several threads can read the one handle at once.
  OVERLAPPED place{};
  place.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFU);
  place.OffsetHigh = static_cast<DWORD>(offset >> 32U);
  DWORD got = 0;
  const BOOL done = ::ReadFile(handleOf(file), buffer, askFor(count), &got, &place);
  return readResult(done, got, error);
}

void closeInput(InputFile& file) noexcept {
  if (file.handle != -1) {
    ::CloseHandle(handleOf(file));
    file.handle = -1;
  }
}

// In UTF-8, as every message is, whatever the language of the system.
std::string errorText(int error) {
  wchar_t* text = nullptr;
  const DWORD length = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, static_cast<DWORD>(error), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  if (length == 0 || text == nullptr) {
    return "error " + std::to_string(static_cast<unsigned long>(error));
  }
  std::string message = utf8FromWide(text);
  ::LocalFree(text);
  while (!message.empty() &&
         (message.back() == '\n' || message.back() == '\r' || message.back() == ' ')) {
    message.pop_back();
  }
  return message;
}

bool isTerminal(int fd) noexcept {
  const DWORD which = fd == 0 ? STD_INPUT_HANDLE : fd == 1 ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE;
  DWORD mode = 0;
  return ::GetConsoleMode(::GetStdHandle(which), &mode) != FALSE;
}

bool isTerminal(const InputFile& file) noexcept {
  DWORD mode = 0;
  return ::GetConsoleMode(handleOf(file), &mode) != FALSE;
}

}  // namespace strcalc::platform
