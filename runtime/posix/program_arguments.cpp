// The program's arguments on POSIX: argv as it is, bytes the system passes
// through unchanged. Compiled into the program only.
#include "runtime/platform.hpp"

namespace strcalc::platform {

std::vector<std::string> programArguments(int argc, char** argv) {
  std::vector<std::string> arguments;
  for (int i = 1; i < argc; ++i) {
    arguments.emplace_back(argv[i]);
  }
  return arguments;
}

}  // namespace strcalc::platform
