// The standard streams: whole writes by length, the console line writer for
// standard output and the checked writer for standard error.
//
// Each stream keeps an error indicator, set when a write fails and cleared by
// its check. Output is not buffered by the process: every line and every
// report leaves with its own write calls, so nothing is pending at exit.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <string_view>

namespace strcalc {

inline constexpr int kStdoutFd = 1;
inline constexpr int kStderrFd = 2;

// Writes all `size` bytes to `fd` (standard output or error), resuming after
// partial writes. Defined by the platform layer. Returns false when the
// descriptor refuses a write. For reports; the stops use
// platform::writeFromStop.
bool writeAll(int fd, const char* data, std::size_t size) noexcept;

// Writes each piece by its length (any byte, NUL included), then one line
// feed, so the line leaves the process at once. Does not look at the outcome:
// a failure only sets standard output's error indicator. Allocates nothing.
// Registers the frame "echoBinSafe".
void echoBinSafe(std::initializer_list<std::string_view> pieces) noexcept;

// If a write to standard output failed since the last check, clears the
// indicator and raises IOError "Unknown IO Error". Registers "checkOut".
void checkOut();

// The same, with the system's reason for the first failed write in the
// message: IOError "standard output: write error: REASON" ("No space left on
// device"). Registers "checkOut".
void checkOutWithReason();

// Writes the text whole to standard error, then runs `checkErr`.
void writeErr(std::string_view text);

// If a write to standard error failed since the last check, clears the
// indicator and raises IOError "Unknown IO Error" through `raiseEIO`.
// Registers "checkErr".
void checkErr();

// Raises IOError "Unknown IO Error" through sysFatal. Registers "raiseEIO".
[[noreturn]] void raiseEIO();

}  // namespace strcalc
