/*
 * Answers the command line when there is nothing to sum: the help and version texts go to standard
 * output, a wrong command line is explained on standard error. The two standard output texts are
 * constants handed to echoBinSafe and then checked with checkOutWithReason, so a failed write ends
 * the run. The usage error takes another path: it is built as one string, written straight to the
 * standard error descriptor, and its status is returned for the caller to end with.
 */
#include "driver/usage.hpp"

#include <string>

#include "calculator/sum_path.hpp"
#include "runtime/escaped_text.hpp"
#include "runtime/std_streams.hpp"

#ifndef STRCALC_VERSION
#error "the build defines STRCALC_VERSION"
#endif

namespace strcalc::driver {
namespace {

// Without its last line feed, which echoBinSafe adds.
constexpr std::string_view kHelp =
    "Usage: strcalc [OPTION]... OPERAND...\n"
    "  or:  strcalc -f LIST [OPTION]... OPERAND...\n"
    "Sum the integers in each OPERAND exactly and print one line per operand: its\n"
    "sum in decimal. Integers are separated by commas or line feeds; an empty piece\n"
    "is 0; every other piece is an optional sign, a digit, then digits and\n"
    "underscores; every step of the sum is checked against the signed 64-bit range,\n"
    "so a result is never rounded, wrapped or made of skipped pieces.\n"
    "With no operand and no option, print the seven results of the fixed texts.\n"
    "\n"
    "An OPERAND is a FILE, '-' for standard input, or a text given with -e.\n"
    "\n"
    "  -e, --text=TEXT     sum TEXT itself, as an operand in its place\n"
    "  -j, --threads=N     sum a regular file on N threads (1 to 1024; default:\n"
    "                        the processors this process may use)\n"
    "      --total         print a last line with the sum of all operands, each\n"
    "                        step of it checked as well\n"
    "      --trace         report an operand's error with the runtime's trace of\n"
    "                        the program's calls, not in one line\n"
    "\n"
    "Field mode, for CSV and TSV: sum the selected fields of each record, exactly,\n"
    "in decimal (a value is [+-]digits[.digits]; an empty field is 0):\n"
    "  -f, --fields=LIST   sum the fields of LIST: numbers from 1 and ranges, as\n"
    "                        in 3, 2,4 or 2-4, or names with -H; printed in the\n"
    "                        order named, separated by the delimiter\n"
    "  -d, --delimiter=C   fields are separated by the byte C (default ',')\n"
    "      --tsv           fields are separated by tabs\n"
    "  -H, --header        each operand's first record names its fields; their\n"
    "                        names are printed first, once\n"
    "      --na=TEXT       TEXT in a field counts as empty (may be repeated)\n"
    "      --decimal-comma  values are written 12,50 (needs another delimiter)\n"
    "      --thousands=C   values may group their digits by three with C\n"
    "\n"
    "  -h, --help          display this help and exit\n"
    "      --version       output version information and exit\n"
    "      --              end the options: every later argument is an operand\n"
    "\n"
    "The first operand that fails ends the run: one line on standard error says\n"
    "where its failing piece starts and why, 'strcalc: NAME:LINE:COLUMN: MESSAGE'\n"
    "('strcalc: NAME: REASON' for a file that cannot be read); lines of earlier\n"
    "operands stay on standard output. Bytes that would not show are escaped.\n"
    "\n"
    "Exit status:\n"
    " 0  every operand summed and its line written\n"
    " 1  an operand failed (ValueError, OverflowError, IOError) or a stop ended\n"
    "    the run\n"
    " 2  the command line is wrong\n"
    "\n"
    "Examples:\n"
    "  strcalc numbers.txt       the sum of the integers in numbers.txt\n"
    "  strcalc -e 1,2 -e 3,4     3, then 7\n"
    "  strcalc --total jan.txt feb.txt   each file's sum, then both together\n"
    "  cut -d' ' -f3 log | strcalc -  the sum of the third fields of log\n"
    "  strcalc -H -f price,qty orders.csv  the sums of the fields price and qty";

// STRCALC_VERSION must be a string literal, since it is joined to its neighbours at compile time.
// The line feed right after it is what printVersion searches for, so it has to stay. Like the
// help, the text leaves out its last line feed.
constexpr std::string_view kVersion =
    "strcalc " STRCALC_VERSION
    "\n"
    "Copyright (c) 2026 The strcalc developers\n"
    "License MIT: <https://opensource.org/licenses/MIT>.\n"
    "This is free software: you are free to change and redistribute it.\n"
    "There is NO WARRANTY, to the extent permitted by law.";

// The text must come without its final line feed, or the output would end in an empty line.
void printText(std::string_view text) {
  echoBinSafe({text});
  // Comes after the echo, so that a failure to write the text is reported and does not pass for
  // success.
  checkOutWithReason();
}

}  // namespace

void printHelp() { printText(kHelp); }

void printVersion() {
  // The vector path after the first line, which tools read as the version.
  const std::size_t firstLine = kVersion.find('\n') + 1;
  // Needs its own line feed because it lands in the middle of the output; echoBinSafe adds one
  // only at the very end.
  const std::string path = strcalc::detail::sumPathDescription() + "\n";
  echoBinSafe({kVersion.substr(0, firstLine), path, kVersion.substr(firstLine)});
  checkOutWithReason();
}

// Does not end the run itself: the caller must pass the returned status on. Only the problem is
// escaped, as the line feeds around it have to reach the terminal unchanged.
int reportUsageError(std::string_view problem) {
  // The problem quotes arguments, which may hold any byte.
  const std::string message =
      "strcalc: " + escapedText(problem) + "\nTry 'strcalc --help' for more information.\n";
  // No line feed is added on this path, so the message carries its own.
  writeAll(kStderrFd, message.data(), message.size());
  return kUsageErrorStatus;
}

}  // namespace strcalc::driver
