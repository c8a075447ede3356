// On Windows the probe stands its own WriteFile in for the system's: it
// points the probe's import of WriteFile, through which the library writes,
// at a wrapper that fails the next writes to standard error.
#include <windows.h>

#include <atomic>

#include "flaky_stderr.hpp"

// The probe's import address table entry for WriteFile, by its symbol: on
// x86-32 the name of a WINAPI function carries a leading underscore and the
// size of its arguments.
#if defined(__i386__)
extern "C" decltype(&::WriteFile) importedWriteFile asm("__imp__WriteFile@20");
#else
extern "C" decltype(&::WriteFile) importedWriteFile asm("__imp_WriteFile");
#endif

namespace {

decltype(&::WriteFile) systemWriteFile = nullptr;
std::atomic<int> stderrFailuresLeft{0};

// May run in any handler, like the WriteFile it stands in for.
BOOL WINAPI flakyWriteFile(HANDLE file, LPCVOID data, DWORD size, LPDWORD written,
                           LPOVERLAPPED overlapped) {
  if (file == ::GetStdHandle(STD_ERROR_HANDLE) && stderrFailuresLeft.load() > 0) {
    stderrFailuresLeft.fetch_sub(1);
    ::SetLastError(ERROR_WRITE_FAULT);
    return FALSE;
  }
  return systemWriteFile(file, data, size, written, overlapped);
}

}  // namespace

void failNextStderrWrites(int count) {
  stderrFailuresLeft = count;
  if (systemWriteFile != nullptr) {
    return;
  }
  systemWriteFile = importedWriteFile;
  DWORD protection = 0;
  ::VirtualProtect(reinterpret_cast<void*>(&importedWriteFile), sizeof importedWriteFile,
                   PAGE_READWRITE, &protection);
  importedWriteFile = flakyWriteFile;
  ::VirtualProtect(reinterpret_cast<void*>(&importedWriteFile), sizeof importedWriteFile,
                   protection, &protection);
}
