// Bytes from the input or from a name, made safe to show on a terminal:
// printable ASCII and valid UTF-8 stay byte for byte; a carriage return, line
// feed, tab, NUL and backslash become \r, \n, \t, \0 and \\; every other
// control byte (C0, DEL, and the C1 controls U+0080..U+009F, byte by byte),
// every byte that is not part of valid UTF-8, and each byte of a character
// that shows as nothing or as a plain blank or reorders the text around it
// becomes \xHH (two lowercase hexadecimal digits). Those characters are the
// format characters (the byte-order mark U+FEFF, the zero-width ones
// U+200B..U+200F and U+2060..U+2064, the soft hyphen U+00AD, the bidi
// controls U+202A..U+202E and U+2066..U+2069), every space and separator but
// U+0020 (U+00A0, U+1680, U+2000..U+200A, U+2028, U+2029, U+202F, U+205F,
// U+3000), the other characters a terminal ignores by default (fillers,
// variation selectors, tags) and the private-use ones (U+E000..U+F8FF,
// planes 15 and 16). Nothing of such bytes reaches the terminal raw: no
// escape sequence, no line overwritten by a carriage return, no NUL, and no
// piece that looks like another ("\xef\xbb\xbf1", not a "1" that seems
// rejected).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace strcalc {

// The most bytes that escapeInto writes for one step: an escape ("\xHH") or
// one UTF-8 character.
inline constexpr std::size_t kEscapeStepMost = 4;

// How far escapeInto got.
struct EscapeProgress {
  std::size_t read = 0;     // bytes of the text consumed
  std::size_t written = 0;  // bytes put into the buffer
};

// Escapes the start of `bytes` into `out`, which has room for `room` bytes,
// as far as it goes without splitting an escape or a character: with room
// for kEscapeStepMost or more, at least one byte is read. Allocates nothing
// and takes no lock: may run in any handler.
EscapeProgress escapeInto(std::string_view bytes, char* out, std::size_t room) noexcept;

// Appends `bytes`, escaped, to `text`.
void appendEscaped(std::string& text, std::string_view bytes);

// `bytes`, escaped.
std::string escapedText(std::string_view bytes);

// The length of the character that `bytes` starts with when it stays as it
// is (printable ASCII but the backslash, or a valid UTF-8 character that is
// neither a C1 control nor one of the hidden characters above): 1 to 4; 0
// for an empty text or a byte to escape.
// Signal-safe.
std::size_t keptCharLength(std::string_view bytes) noexcept;

// The length of the character that `bytes` starts with, kept or escaped: 1
// for an ASCII byte, 2 to 4 for a valid UTF-8 character that is not a C1
// control; 0 for an empty text or a byte that starts no such character.
// Signal-safe.
std::size_t charLength(std::string_view bytes) noexcept;

}  // namespace strcalc
