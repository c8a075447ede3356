/*
 * Turns arbitrary bytes into displayable text, one character or escape at a time. keptCharLength
 * decides whether the front of the text stays as it is, and escapeInto copies that character or
 * escapes a single byte. The counts escapeInto returns let a caller resume where it stopped, so
 * text of any length passes through a small fixed buffer. appendEscaped runs that loop for a
 * string; no state outlives a call.
 */
#include "runtime/escaped_text.hpp"

namespace strcalc {
namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

bool isContinuation(unsigned char byte) noexcept { return (byte & 0xC0U) == 0x80U; }

// The escape of a byte that is not shown as it is, or 0 for one that needs
// \xHH.
char namedEscape(unsigned char byte) noexcept {
  switch (byte) {
    case '\r':
      return 'r';
    case '\n':
      return 'n';
    case '\t':
      return 't';
    case '\0':
      // The digit character, nonzero, so NUL stays distinct from the default's 0.
      return '0';
    case '\\':
      return '\\';
    default:
      return 0;
  }
}

}  // namespace

std::size_t keptCharLength(std::string_view bytes) noexcept {
  if (bytes.empty()) {
    return 0;
  }
  const auto lead = static_cast<unsigned char>(bytes[0]);
  if (lead < 0x80U) {
    return lead >= 0x20U && lead < 0x7FU && lead != '\\' ? 1 : 0;
  }
  // The range the second byte must lie in, which excludes overlong forms,
  // surrogates, code points above U+10FFFF and, after 0xC2, the C1 controls.
  std::size_t length = 0;
  unsigned char low = 0x80U;
  unsigned char high = 0xBFU;
  if (lead == 0xC2U) {
    length = 2;
    // U+0085 is C2 85: 0x85 falls below this bound, so both bytes end up escaped, as \xc2\x85.
    low = 0xA0U;
  } else if (lead >= 0xC3U && lead <= 0xDFU) {
    length = 2;
  } else if (lead == 0xE0U) {
    length = 3;
    low = 0xA0U;
  } else if (lead == 0xEDU) {
    length = 3;
    high = 0x9FU;
  } else if (lead >= 0xE1U && lead <= 0xEFU) {
    length = 3;
  } else if (lead == 0xF0U) {
    length = 4;
    low = 0x90U;
  } else if (lead >= 0xF1U && lead <= 0xF3U) {
    length = 4;
  } else if (lead == 0xF4U) {
    length = 4;
    high = 0x8FU;
  } else {
    return 0;  // a continuation byte, 0xC0, 0xC1 or 0xF5 and above
  }
  // Must precede the reads below: a character cut off by the end of the view counts as invalid.
  if (bytes.size() < length) {
    return 0;
  }
  const auto second = static_cast<unsigned char>(bytes[1]);
  if (second < low || second > high) {
    return 0;
  }
  for (std::size_t i = 2; i < length; ++i) {
    if (!isContinuation(static_cast<unsigned char>(bytes[i]))) {
      return 0;
    }
  }
  return length;
}

EscapeProgress escapeInto(std::string_view bytes, char* out, std::size_t room) noexcept {
  EscapeProgress progress;
  while (progress.read < bytes.size()) {
    const std::string_view rest = bytes.substr(progress.read);
    const std::size_t length = keptCharLength(rest);
    const auto byte = static_cast<unsigned char>(rest[0]);
    const char named = namedEscape(byte);
    const std::size_t need = length > 0 ? length : named != 0 ? 2 : 4;
    // written never exceeds room, so the subtraction cannot wrap. Testing before any store keeps a
    // step whole.
    if (room - progress.written < need) {
      break;
    }
    char* const to = out + progress.written;
    if (length > 0) {
      for (std::size_t i = 0; i < length; ++i) {
        to[i] = rest[i];
      }
      progress.read += length;
    } else {
      to[0] = '\\';
      if (named != 0) {
        to[1] = named;
      } else {
        to[1] = 'x';
        to[2] = kHexDigits[byte >> 4U];
        to[3] = kHexDigits[byte & 0xFU];
      }
      // Only one byte, even after a multibyte lead, so the next is judged afresh: E2 41 gives
      // \xe2A.
      progress.read += 1;
    }
    progress.written += need;
  }
  return progress;
}

void appendEscaped(std::string& text, std::string_view bytes) {
  char chunk[256];
  while (!bytes.empty()) {
    // The chunk exceeds the longest step, so every pass consumes something and the loop ends.
    const EscapeProgress step = escapeInto(bytes, chunk, sizeof chunk);
    text.append(chunk, step.written);
    bytes.remove_prefix(step.read);
  }
}

std::string escapedText(std::string_view bytes) {
  std::string text;
  // A lower bound, since escapes lengthen the text.
  text.reserve(bytes.size());
  appendEscaped(text, bytes);
  return text;
}

}  // namespace strcalc
