#include "runtime/escaped_text.hpp"

namespace strcalc {
namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

bool isContinuation(unsigned char byte) noexcept { return (byte & 0xC0U) == 0x80U; }

// The characters that show as nothing, or as a blank that reads as a plain
// space, or that reorder or join what is around them: the format characters,
// every space and separator but U+0020, the characters a terminal ignores by
// default (fillers, variation selectors, tags) and the private-use ones,
// whose look is anyone's. Each is escaped byte by byte, as a byte that is no
// character is, so that a piece such as a byte-order mark and "1" never reads
// as "1". Sorted, not overlapping.
struct CodePointRange {
  char32_t first;
  char32_t last;
};

constexpr CodePointRange kHiddenCharacters[] = {
    {0x00A0, 0x00A0},     // no-break space
    {0x00AD, 0x00AD},     // soft hyphen
    {0x034F, 0x034F},     // combining grapheme joiner
    {0x0600, 0x0605},     // Arabic number signs
    {0x061C, 0x061C},     // Arabic letter mark
    {0x06DD, 0x06DD},     // Arabic end of ayah
    {0x070F, 0x070F},     // Syriac abbreviation mark
    {0x0890, 0x0891},     // Arabic pound and piastre marks above
    {0x08E2, 0x08E2},     // Arabic disputed end of ayah
    {0x115F, 0x1160},     // Hangul choseong and jungseong fillers
    {0x1680, 0x1680},     // Ogham space mark
    {0x17B4, 0x17B5},     // Khmer inherent vowels
    {0x180B, 0x180F},     // Mongolian variation selectors and vowel separator
    {0x2000, 0x200F},     // spaces of every width, zero-width ones, joiners, marks
    {0x2028, 0x202F},     // line and paragraph separators, bidi embeddings, narrow space
    {0x205F, 0x206F},     // math space, word joiner, invisible operators, bidi isolates
    {0x3000, 0x3000},     // ideographic space
    {0x3164, 0x3164},     // Hangul filler
    {0xE000, 0xF8FF},     // private use
    {0xFE00, 0xFE0F},     // variation selectors
    {0xFEFF, 0xFEFF},     // byte-order mark, zero-width no-break space
    {0xFFA0, 0xFFA0},     // halfwidth Hangul filler
    {0xFFF0, 0xFFFB},     // ignorable, interlinear annotation
    {0x110BD, 0x110BD},   // Kaithi number sign
    {0x110CD, 0x110CD},   // Kaithi number sign above
    {0x13430, 0x1343F},   // Egyptian hieroglyph format controls
    {0x1BCA0, 0x1BCA3},   // shorthand format controls
    {0x1D173, 0x1D17A},   // musical symbol format controls
    {0xE0000, 0xE0FFF},   // tags, variation selectors supplement, ignorable
    {0xF0000, 0x10FFFF},  // private use, planes 15 and 16
};

bool isHidden(char32_t codePoint) noexcept {
  for (const CodePointRange& range : kHiddenCharacters) {
    if (codePoint < range.first) {
      return false;
    }
    if (codePoint <= range.last) {
      return true;
    }
  }
  return false;
}

// The code point of a valid UTF-8 character of `length` bytes.
char32_t codePointOf(std::string_view bytes, std::size_t length) noexcept {
  constexpr unsigned char kLeadBits[] = {0, 0x7FU, 0x1FU, 0x0FU, 0x07U};
  auto codePoint = static_cast<char32_t>(static_cast<unsigned char>(bytes[0]) & kLeadBits[length]);
  for (std::size_t i = 1; i < length; ++i) {
    codePoint = (codePoint << 6U) | (static_cast<unsigned char>(bytes[i]) & 0x3FU);
  }
  return codePoint;
}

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

std::size_t charLength(std::string_view bytes) noexcept {
  if (bytes.empty()) {
    return 0;
  }
  const auto lead = static_cast<unsigned char>(bytes[0]);
  if (lead < 0x80U) {
    return 1;
  }
  // The range the second byte must lie in, which excludes overlong forms,
  // surrogates, code points above U+10FFFF and, after 0xC2, the C1 controls.
  std::size_t length = 0;
  unsigned char low = 0x80U;
  unsigned char high = 0xBFU;
  if (lead == 0xC2U) {
    length = 2;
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

std::size_t keptCharLength(std::string_view bytes) noexcept {
  const std::size_t length = charLength(bytes);
  if (length == 0) {
    return 0;
  }
  if (length == 1) {
    const auto byte = static_cast<unsigned char>(bytes[0]);
    return byte >= 0x20U && byte < 0x7FU && byte != '\\' ? 1 : 0;
  }
  return isHidden(codePointOf(bytes, length)) ? 0 : length;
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
