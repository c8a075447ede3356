// A name as the program's messages show it.
#pragma once

#include <string>

namespace strcalc::testing {

// Every backslash (the separator of Windows paths) doubled, as messages
// escape it; the test's names hold no other byte that messages escape.
inline std::string shown(const std::string& name) {
  std::string text;
  for (const char c : name) {
    text += c;
    if (c == '\\') {
      text += '\\';
    }
  }
  return text;
}

}  // namespace strcalc::testing
