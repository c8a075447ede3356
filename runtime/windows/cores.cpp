// The processors this process may use: the bits of its affinity mask, else
// the processors of the system.
#include <windows.h>

#include "runtime/platform.hpp"

namespace strcalc {

unsigned platform::usableCores() noexcept {
  DWORD_PTR process = 0;
  DWORD_PTR system = 0;
  if (::GetProcessAffinityMask(::GetCurrentProcess(), &process, &system) != FALSE) {
    unsigned count = 0;
    for (; process != 0; process &= process - 1) {
      ++count;
    }
    if (count > 0) {
      return count;
    }
  }
  SYSTEM_INFO info;
  ::GetSystemInfo(&info);
  return info.dwNumberOfProcessors > 0 ? static_cast<unsigned>(info.dwNumberOfProcessors) : 1;
}

}  // namespace strcalc
