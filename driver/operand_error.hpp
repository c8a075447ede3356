// How the program ends when an operand fails: the text of a file, standard
// input or -e that is no valid input, or a file that cannot be read. Such an
// error is the user's, not the program's, so by default it is one line on
// standard error, as the tools users know write theirs:
//
//   strcalc: data.txt:3:4: invalid integer: 4x
//   strcalc: nope.txt: No such file or directory
//
// With --trace it is the runtime's full report instead, the trace of the
// program's active calls and "Error: unhandled exception: MESSAGE [KIND]",
// as every other raise has. Either way the status is 1. Every mode of the
// program that sums operands ends its operand errors here.
#pragma once

#include <strcalc/error.hpp>
#include <strcalc/stream_sum.hpp>

#include <cstdint>
#include <string>
#include <string_view>

namespace strcalc::driver {

// How an operand's error is shown.
enum class ErrorForm {
  kOneLine,  // "strcalc: NAME:LINE:COLUMN: MESSAGE", or "strcalc: MESSAGE"
  kReport,   // the runtime's report (--trace)
};

// One operand's failure. The message and the piece are raw bytes (of the
// input, of names); they are shown escaped.
struct OperandError {
  std::string_view kind;  // "ValueError", "OverflowError" or "IOError"
  std::string_view name;  // the operand's name in messages ("-e", "(standard input)", a file)
  // Where the failing text starts, from 1 (the column in bytes); a line of 0
  // gives no place, for a message that names the operand itself.
  std::uint64_t line = 0;
  std::uint64_t column = 0;
  // What failed ("invalid integer: "), and the bytes of the input it is
  // about, which the message ends with; `cut` when only their start is
  // given, shown as "...".
  std::string_view message;
  std::string_view piece;
  bool cut = false;
};

// The error's message as the report shows it (still raw):
// "NAME:LINE:COLUMN: MESSAGEPIECE" (and "..." when cut), or without the
// place "MESSAGEPIECE".
std::string fullMessage(const OperandError& error);

// The one line of standard error for it, escaped, with its line feed:
// "strcalc: " and the full message. A piece that starts or ends with a blank
// (U+0020, which shows as nothing there) gets a note after it:
// " (starts with a blank)", " (ends with a blank)", " (starts and ends with
// a blank)", or " (only blanks)".
std::string oneLineMessage(const OperandError& error);

// Ends the run for the error, in `form`: the one line and status 1, or the
// report of a raise of the error from the calling thread's frames.
[[noreturn]] void endWithOperandError(const OperandError& error, ErrorForm form);

// An error of Add's rules or of a read, for operand `name`, failing at
// `where` (unused for an IOError, whose message names the operand already):
// the piece of an "invalid integer: " message is taken apart from its words.
// Views into `error`.
OperandError operandErrorOf(const Error& error, std::string_view name, const TextPosition& where);

}  // namespace strcalc::driver
