// Error records and raising. By default nothing handles an error: the first
// raise captures the thread's frame chain into the error, writes the
// unhandled-error report to standard error and ends the process with status 1.
// strcalc::tryAdd (<strcalc/try_add.hpp>) returns the error as a value
// instead. Within the scope of a `ThrowErrors` guard, a raise on that thread
// throws a `RaisedError` (a program compiled without exceptions cannot use
// these two):
//
//   const strcalc::ThrowErrors throwing;
//   try {
//     total = strcalc::Add(text);
//   } catch (const strcalc::RaisedError& raised) {
//     std::cerr << raised.what() << '\n';  // "invalid integer: x [ValueError]"
//   }
#pragma once

#include <strcalc/linkage.hpp>

#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace strcalc {

// One frame of the chain, copied at the raise point.
struct TraceEntry {
  std::string_view procname;  // static texts, as in the frame
  std::int64_t line;          // the frame's line at the raise; 0: none set
  std::string_view filename;
};

// A raised error: what Add raises, tryAdd returns and a report shows.
struct Error {
  std::string name;               // kind: "ValueError", "OverflowError" or "IOError"
  std::string msg;                // raw bytes, as given: see below
  std::vector<TraceEntry> trace;  // outermost call first; empty until raised
};

// An error's message holds every byte as it was given, NUL bytes included:
// for Add's ValueError, the piece of the text as it is. Shown on a terminal,
// such bytes could move the cursor, clear the screen or hide text, so the
// report that the process writes escapes the message and the kind (see
// escapeText); a program that shows a message itself should do the same.

// Sets the kind when the error has none and captures the calling thread's
// chain when the trace is empty. Then, within a ThrowErrors scope on this
// thread, throws RaisedError; otherwise writes the unhandled-error report and
// ends the process with status 1 (one report for the process: a raise on
// another thread meanwhile waits for it). Never returns.
[[noreturn]] STRCALC_API void raise(Error error, std::string_view kind);

// Raises a new error of `kind` with `message`. Registers the frame "sysFatal".
[[noreturn]] STRCALC_API void sysFatal(std::string_view kind, std::string_view message);

// The text of the unhandled-error report for `error`: one line per trace
// entry (the file name, "(line)" when the line is positive, padded so that
// the procedure name starts in column 26, then the procedure name), then
// "Error: unhandled exception: <msg> [<name>]" and a line feed. For an error
// from tryAdd or a caught RaisedError, so a program that handles an error can
// still show it as the process would have. This form keeps the bytes of the
// message and the kind as they are; ReportBytes::kEscaped gives, byte for
// byte, what the process writes.
[[nodiscard]] STRCALC_API std::string formatReport(const Error& error);

// How formatReport writes the message and the kind.
enum class ReportBytes {
  kAsGiven,  // every byte as it is in the error
  kEscaped,  // escaped as escapeText does: the process's report, byte for byte
};

// formatReport, with the message and the kind as `bytes` says.
[[nodiscard]] STRCALC_API std::string formatReport(const Error& error, ReportBytes bytes);

// `bytes` made safe to show on a terminal, as the process's messages show a
// text or a name: printable ASCII and valid UTF-8 stay byte for byte; a
// carriage return, line feed, tab, NUL and backslash become \r, \n, \t, \0
// and \\; every other control byte (C0, DEL, each byte of a C1 control
// U+0080..U+009F), every byte that is not part of valid UTF-8 and each byte
// of a character that shows as nothing or as a plain blank, or reorders the
// text (the format characters such as the byte-order mark U+FEFF, the
// zero-width ones and the bidi controls; every space and separator but
// U+0020, U+00A0 and U+3000 among them; the other characters a terminal
// ignores by default; private use) becomes \xHH, in lowercase hexadecimal.
// The bytes '1', CR, LF, ESC become the text 1\r\n\x1b; a byte-order mark
// and '1' become \xef\xbb\xbf1.
[[nodiscard]] STRCALC_API std::string escapeText(std::string_view bytes);

#if defined(__cpp_exceptions)

// What a raise throws within a ThrowErrors scope. The frames between the raise
// and the handler are popped as it passes, so the thread's chain is as it was
// where it is caught. Copies share one record, so copying cannot throw.
class STRCALC_API RaisedError : public std::exception {
 public:
  // Holds `error`, whose name and trace are already set, and its what() text.
  explicit RaisedError(Error error);

  // "<msg> [<name>]": the report's last line without its "Error: unhandled
  // exception: " lead, with the bytes as given (escapeText makes it safe to
  // show; a NUL in the message ends the C string here).
  const char* what() const noexcept override;

  // The kind, message and trace.
  const Error& error() const noexcept;

 private:
  struct Record;
  std::shared_ptr<const Record> record_;
};

// While a ThrowErrors lives, a raise on the thread that made it throws
// RaisedError instead of ending the process. Guards nest; other threads are
// not affected. Make and drop it on the same thread.
class STRCALC_API ThrowErrors {
 public:
  // Opens the scope on the calling thread; the destructor closes it.
  ThrowErrors() noexcept;
  ~ThrowErrors();
  ThrowErrors(const ThrowErrors&) = delete;
  ThrowErrors& operator=(const ThrowErrors&) = delete;
};

#else

// Compiled without exceptions (-fno-exceptions), a raise cannot be thrown, so
// a scope that asked for it could not keep its promise: these names stand for
// a type that fails to compile, with the reason, wherever it is used. Add
// still ends the process on an error; strcalc::tryAdd returns it as a value.
namespace detail {
template <class Name>
inline constexpr bool kNeverTrue = false;
template <class Name>
struct NeedsExceptions {
  static_assert(kNeverTrue<Name>,
                "strcalc::ThrowErrors and strcalc::RaisedError need C++ exceptions, which this "
                "translation unit is compiled without; use strcalc::tryAdd to get an error as a "
                "value");
};
}  // namespace detail
using RaisedError = detail::NeedsExceptions<struct RaisedErrorNeedsExceptions>;
using ThrowErrors = detail::NeedsExceptions<struct ThrowErrorsNeedsExceptions>;

#endif

}  // namespace strcalc
