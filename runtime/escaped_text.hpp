// Bytes from the input or from a name, made safe to show on a terminal:
// printable ASCII and valid UTF-8 stay byte for byte; a carriage return, line
// feed, tab, NUL and backslash become \r, \n, \t, \0 and \\; every other
// control byte (C0, DEL, and the C1 controls U+0080..U+009F, byte by byte)
// and every byte that is not part of valid UTF-8 becomes \xHH (two lowercase
// hexadecimal digits). Nothing of such bytes reaches the terminal raw: no
// escape sequence, no line overwritten by a carriage return, no NUL.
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
// not a C1 control): 1 to 4; 0 for an empty text or a byte to escape.
// Signal-safe.
std::size_t keptCharLength(std::string_view bytes) noexcept;

}  // namespace strcalc
