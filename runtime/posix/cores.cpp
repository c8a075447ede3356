// The processors this process may use: its affinity mask where the system
// has one (Linux), else the processors online.
#include <sched.h>
#include <unistd.h>

#include "runtime/platform.hpp"

namespace strcalc {

unsigned platform::usableCores() noexcept {
#if defined(__linux__)
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0) {
    const int count = CPU_COUNT(&set);
    if (count > 0) {
      return static_cast<unsigned>(count);
    }
  }
#endif
  const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? static_cast<unsigned>(online) : 1;
}

}  // namespace strcalc
