// The program's arguments on Windows: from the wide command line, so that a
// name outside the ANSI code page arrives whole, converted to UTF-8. Compiled
// into the program only (its one user), which links shell32 for it.
#include <windows.h>

#include <shellapi.h>  // after windows.h, which it needs

#include "runtime/platform.hpp"
#include "runtime/windows/wide_text.hpp"

namespace strcalc::platform {

std::vector<std::string> programArguments(int argc, char** argv) {
  std::vector<std::string> arguments;
  int count = 0;
  LPWSTR* const words = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (words == nullptr) {  // no memory for it: what the C runtime read
    for (int i = 1; i < argc; ++i) {
      arguments.emplace_back(argv[i]);
    }
    return arguments;
  }
  for (int i = 1; i < count; ++i) {
    arguments.push_back(utf8FromWide(words[i]));
  }
  ::LocalFree(static_cast<HLOCAL>(words));
  return arguments;
}

}  // namespace strcalc::platform
