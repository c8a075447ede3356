#include <gtest/gtest.h>

#include <strcalc/error.hpp>

#include <algorithm>
#include <iterator>
#include <string>
#include <string_view>

#include "runtime/escaped_text.hpp"

namespace strcalc {
namespace {

TEST(EscapedText, KeepsPrintableTextAndEscapesEveryOtherByte) {
  struct Case {
    std::string bytes;
    std::string shown;
  };
  const Case cases[] = {
      {"invalid integer: x", "invalid integer: x"},                 // printable ASCII
      {" ~", " ~"},                                                 // its first and last
      {"1\r\n2\t", R"(1\r\n2\t)"},                                  // named escapes
      {std::string("a\0b", 3), "a\\0b"},                            // NUL
      {"back\\slash", "back\\\\slash"},                             // the escape character itself
      {"\x1b]0;title\x07\x1b[2J", R"(\x1b]0;title\x07\x1b[2J)"},    // ESC, BEL
      {"\x01\x1f\x7f", R"(\x01\x1f\x7f)"},                          // other C0, DEL
      {"\xc2\x80\xc2\x9b\xc2\x9f", R"(\xc2\x80\xc2\x9b\xc2\x9f)"},  // C1 controls
      {"\xc2\xa1\xc3\xa9", "\xc2\xa1\xc3\xa9"},                     // ¡, é: kept
      {"日本.txt", "日本.txt"},                                     // three-byte characters
      {"\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"},                     // four bytes (U+1F600)
      {"\xef\xbf\xbf\xf3\xaf\xbf\xbf", "\xef\xbf\xbf\xf3\xaf\xbf\xbf"},  // U+FFFF, U+EFFFF
      {"\xff\xfe", "\\xff\\xfe"},                                        // never in UTF-8
      {"\x80x", "\\x80x"},                                               // a lone continuation byte
      {"\xc3", "\\xc3"},                                                 // cut at the end
      {"\xc3x", "\\xc3x"},                                               // cut before an ASCII byte
      {"\xe6\x97", "\\xe6\\x97"},                                        // three bytes cut to two
      {"\xc0\xaf\xc1\xbf", R"(\xc0\xaf\xc1\xbf)"},                       // overlong two bytes
      {"\xe0\x80\xaf", R"(\xe0\x80\xaf)"},                               // overlong three bytes
      {"\xf0\x80\x80\xaf", R"(\xf0\x80\x80\xaf)"},                       // overlong four bytes
      {"\xed\xa0\x80", R"(\xed\xa0\x80)"},                               // a surrogate (U+D800)
      {"\xf4\x90\x80\x80", R"(\xf4\x90\x80\x80)"},                       // above U+10FFFF
      {"\xf5\x80\x80\x80", R"(\xf5\x80\x80\x80)"},                       // no such lead byte
  };
  for (const Case& c : cases) {
    EXPECT_EQ(escapedText(c.bytes), c.shown) << testing::PrintToString(c.bytes);
    EXPECT_EQ(escapeText(c.bytes), c.shown) << testing::PrintToString(c.bytes);
  }
}

TEST(EscapedText, EveryByteAloneIsKeptOnlyWhenPrintableAscii) {
  for (int value = 0; value < 256; ++value) {
    const std::string byte(1, static_cast<char>(value));
    const std::string shown = escapedText(byte);
    if (value >= 0x20 && value < 0x7f && value != '\\') {
      EXPECT_EQ(shown, byte) << value;
    } else {
      EXPECT_EQ(shown.front(), '\\') << value;
      EXPECT_TRUE(shown.size() == 2 || shown.size() == 4) << value;
      for (const char c : shown) {
        EXPECT_TRUE(c >= 0x20 && c < 0x7f) << value;
      }
    }
  }
}

// The UTF-8 bytes of a code point.
std::string utf8(char32_t c) {
  std::string bytes;
  if (c < 0x80) {
    bytes += static_cast<char>(c);
  } else if (c < 0x800) {
    bytes += static_cast<char>(0xC0 | (c >> 6));
    bytes += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    bytes += static_cast<char>(0xE0 | (c >> 12));
    bytes += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    bytes += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    bytes += static_cast<char>(0xF0 | (c >> 18));
    bytes += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    bytes += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    bytes += static_cast<char>(0x80 | (c & 0x3F));
  }
  return bytes;
}

// Each byte as \xHH.
std::string hexBytes(const std::string& bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string shown;
  for (const char b : bytes) {
    const auto byte = static_cast<unsigned char>(b);
    shown += "\\x";
    shown += kDigits[byte >> 4];
    shown += kDigits[byte & 0xF];
  }
  return shown;
}

// Characters that show as nothing, as a plain blank, or reorder the text:
// each range's ends are escaped byte by byte, and the characters just outside
// them are kept.
TEST(EscapedText, EscapesCharactersThatHideOrLookLikeABlank) {
  struct Range {
    char32_t first;
    char32_t last;
  };
  const Range hidden[] = {
      {0x00A0, 0x00A0},     // no-break space
      {0x00AD, 0x00AD},     // soft hyphen
      {0x034F, 0x034F},     // combining grapheme joiner
      {0x0600, 0x0605},     // Arabic number signs
      {0x061C, 0x061C},     // Arabic letter mark
      {0x06DD, 0x06DD},     // Arabic end of ayah
      {0x070F, 0x070F},     // Syriac abbreviation mark
      {0x0890, 0x0891},     // Arabic pound and piastre marks
      {0x08E2, 0x08E2},     // Arabic disputed end of ayah
      {0x115F, 0x1160},     // Hangul fillers
      {0x1680, 0x1680},     // Ogham space mark
      {0x17B4, 0x17B5},     // Khmer inherent vowels
      {0x180B, 0x180F},     // Mongolian selectors and vowel separator
      {0x2000, 0x200F},     // en quad to right-to-left mark
      {0x2028, 0x202F},     // separators, bidi embeddings, narrow no-break space
      {0x205F, 0x206F},     // math space to nominal digit shapes
      {0x3000, 0x3000},     // ideographic space
      {0x3164, 0x3164},     // Hangul filler
      {0xE000, 0xF8FF},     // private use
      {0xFE00, 0xFE0F},     // variation selectors
      {0xFEFF, 0xFEFF},     // byte-order mark
      {0xFFA0, 0xFFA0},     // halfwidth Hangul filler
      {0xFFF0, 0xFFFB},     // ignorable, interlinear annotation
      {0x110BD, 0x110BD},   // Kaithi number sign
      {0x110CD, 0x110CD},   // Kaithi number sign above
      {0x13430, 0x1343F},   // Egyptian format controls
      {0x1BCA0, 0x1BCA3},   // shorthand format controls
      {0x1D173, 0x1D17A},   // musical format controls
      {0xE0000, 0xE0FFF},   // tags, variation selectors supplement
      {0xF0000, 0x10FFFF},  // private use, planes 15 and 16
  };
  for (const Range& range : hidden) {
    const char32_t middle = range.first + (range.last - range.first) / 2;
    for (const char32_t c : {range.first, range.last, middle}) {
      const std::string bytes = utf8(c);
      EXPECT_EQ(escapedText(bytes), hexBytes(bytes)) << std::hex << static_cast<unsigned>(c);
      EXPECT_EQ(keptCharLength(bytes), 0U) << std::hex << static_cast<unsigned>(c);
    }
    // Neighbours outside every range (and not surrogates): kept as they are.
    for (const char32_t c : {char32_t(range.first - 1), char32_t(range.last + 1)}) {
      const bool inAnother = std::any_of(std::begin(hidden), std::end(hidden), [c](const Range& r) {
        return c >= r.first && c <= r.last;
      });
      if (inAnother || c > 0x10FFFF || c < 0xA0 || (c >= 0xD800 && c <= 0xDFFF)) {
        continue;
      }
      const std::string bytes = utf8(c);
      EXPECT_EQ(escapedText(bytes), bytes) << std::hex << static_cast<unsigned>(c);
    }
  }
  // The last code point is a whole character, escaped; one past it is none.
  EXPECT_EQ(charLength("\xf4\x8f\xbf\xbf"), 4U);
  EXPECT_EQ(charLength("\xf4\x90\x80\x80"), 0U);
  EXPECT_EQ(charLength("\xef\xbb\xbf"
                       "1"),
            3U);
  // In a text, as a message shows a piece: a byte-order mark before "1" and
  // a no-break space after it.
  EXPECT_EQ(escapedText("invalid integer: \xef\xbb\xbf"
                        "1\xc2\xa0"),
            "invalid integer: \\xef\\xbb\\xbf1\\xc2\\xa0");
  // The ordinary space, and letters, digits and symbols of other scripts, stay.
  for (const char* kept : {" ", "\xe2\x80\x90", "\xe2\x82\xac", "\xd9\xa1", "\xef\xbc\x91"}) {
    EXPECT_EQ(escapedText(kept), kept) << kept;  // space, hyphen, euro, Arabic-Indic 1, fullwidth 1
  }
}

// A buffer of any size gets whole steps only, and the steps add up to the
// whole text's escape.
TEST(EscapedText, FillsASmallBufferWithWholeStepsOnly) {
  const std::string bytes = "a\x1b\xe6\x97\xa5\xc2\x9b\\\xff\xf0\x9f\x98\x80z";
  const std::string whole = escapedText(bytes);
  for (std::size_t room = kEscapeStepMost; room <= whole.size() + 1; ++room) {
    std::string joined;
    std::string_view rest = bytes;
    std::string buffer(room, '?');
    while (!rest.empty()) {
      const EscapeProgress step = escapeInto(rest, buffer.data(), room);
      ASSERT_GT(step.read, 0U) << room;
      ASSERT_LE(step.written, room);
      joined.append(buffer.data(), step.written);
      rest.remove_prefix(step.read);
    }
    EXPECT_EQ(joined, whole) << room;
  }
  char tiny[3];
  EXPECT_EQ(escapeInto("\x1b", tiny, sizeof tiny).read, 0U);  // "\x1b" needs four
  EXPECT_EQ(escapeInto("\n", tiny, sizeof tiny).written, 2U);
}

}  // namespace
}  // namespace strcalc
