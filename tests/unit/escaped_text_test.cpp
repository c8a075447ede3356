#include <gtest/gtest.h>

#include <strcalc/error.hpp>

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
      {"\xc2\xa0\xc3\xa9", "\xc2\xa0\xc3\xa9"},                     // U+00A0, é: kept
      {"日本.txt", "日本.txt"},                                     // three-byte characters
      {"\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"},                     // four bytes (U+1F600)
      {"\xef\xbf\xbf\xf4\x8f\xbf\xbf", "\xef\xbf\xbf\xf4\x8f\xbf\xbf"},  // U+FFFF, U+10FFFF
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
