#include "support/trace_shape.hpp"

#include <algorithm>
#include <regex>

namespace strcalc::testing {

std::string normalizeTraceLines(std::string_view text) {
  static const std::regex kTraceLine(
      R"(^([A-Za-z0-9_]+\.[a-z]+)(\([0-9]+\))?( +)([A-Za-z0-9_]+)$)");
  std::string out;
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t end = text.find('\n', begin);
    const bool hasLineFeed = end != std::string_view::npos;
    if (!hasLineFeed) {
      end = text.size();
    }
    const std::string line(text.substr(begin, end - begin));
    std::smatch m;
    if (std::regex_match(line, m, kTraceLine)) {
      const std::size_t width = m.length(1) + m.length(2);
      const std::size_t padding = width < 25 ? 25 - width : 1;
      if (static_cast<std::size_t>(m.length(3)) == padding) {
        out += m.str(1) + (m.length(2) > 0 ? "(*)" : "") + " " + m.str(4);
      } else {
        out += line;
      }
    } else {
      out += line;
    }
    if (hasLineFeed) {
      out += '\n';
    }
    begin = end + 1;
  }
  return out;
}

}  // namespace strcalc::testing
