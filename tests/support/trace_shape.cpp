/*
 * Splits a text at its line feeds, takes each line apart with parseTraceLine and rewrites it only
 * when the spaces found equal what paddingFor computes. Anything else is copied byte for byte, and
 * a last line without a line feed gains none. The parsed pieces are views into the caller's text.
 */
#include "support/trace_shape.hpp"

#include <algorithm>
#include <cctype>

namespace strcalc::testing {
namespace {

// The cast matters: isalnum is undefined for a negative char, which a non-ASCII byte can be.
bool isWordByte(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_'; }

// A trace line, taken apart: "file.ext", an optional "(digits)", one or more
// spaces, a procedure name.
struct TraceLine {
  std::string_view file;
  std::string_view lineNumber;  // with its parentheses, or empty
  std::size_t spaces = 0;
  std::string_view procname;
};

// Scans once from left to right. On false `out` may be partly filled, and an absent "(digits)"
// leaves lineNumber untouched, so the caller passes a fresh TraceLine for each line.
bool parseTraceLine(std::string_view text, TraceLine& out) {
  std::size_t i = 0;
  while (i < text.size() && isWordByte(text[i])) {
    ++i;
  }
  if (i == 0 || i == text.size() || text[i] != '.') {
    return false;
  }
  const std::size_t dot = i++;
  while (i < text.size() && std::islower(static_cast<unsigned char>(text[i])) != 0) {
    ++i;
  }
  if (i == dot + 1) {
    return false;
  }
  out.file = text.substr(0, i);
  if (i < text.size() && text[i] == '(') {
    const std::size_t open = i++;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])) != 0) {
      ++i;
    }
    if (i == open + 1 || i == text.size() || text[i] != ')') {
      return false;
    }
    // The increment steps past the closing parenthesis first: in "a.nim(12)" open is 5 and i goes
    // from 8 to 9, giving the 4 bytes "(12)".
    out.lineNumber = text.substr(open, ++i - open);
  }
  const std::size_t spacesBegin = i;
  while (i < text.size() && text[i] == ' ') {
    ++i;
  }
  out.spaces = i - spacesBegin;
  out.procname = text.substr(i);
  return out.spaces > 0 && !out.procname.empty() &&
         std::all_of(out.procname.begin(), out.procname.end(), isWordByte);
}

// The padding the report rule asks for: up to column 26, at least one space.
std::size_t paddingFor(const TraceLine& line) {
  // For example, "add.nim(12)" is 11 wide and needs 14 spaces.
  const std::size_t width = line.file.size() + line.lineNumber.size();
  return width < 25 ? 25 - width : 1;
}

}  // namespace

std::string normalizeTraceLines(std::string_view text) {
  std::string out;
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t end = text.find('\n', begin);
    const bool hasLineFeed = end != std::string_view::npos;
    if (!hasLineFeed) {
      end = text.size();
    }
    const std::string_view line = text.substr(begin, end - begin);
    TraceLine parsed;
    if (parseTraceLine(line, parsed) && parsed.spaces == paddingFor(parsed)) {
      out.append(parsed.file);
      out.append(parsed.lineNumber.empty() ? "" : "(*)");
      out.append(" ");
      out.append(parsed.procname);
    } else {
      out.append(line);
    }
    if (hasLineFeed) {
      out += '\n';
    }
    begin = end + 1;
  }
  return out;
}

}  // namespace strcalc::testing
