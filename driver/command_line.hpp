// The program's command line: strcalc [OPTION]... OPERAND...
//
// Options and operands may come in any order, as GNU tools take them; the
// operands keep theirs. "--" ends the options: every later argument is an
// operand, "-" still standard input. A long option may be shortened to any
// prefix that names only it.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "driver/field_options.hpp"

namespace strcalc::driver {

struct Operand {
  enum class Kind { kFile, kStandardInput, kText };
  Kind kind = Kind::kFile;
  std::string_view value;  // the file name or the text, from the argument vector
};

struct CommandLine {
  enum class Action { kSevenCases, kSum, kHelp, kVersion, kUsageError };
  Action action = Action::kSevenCases;
  std::vector<Operand> operands;
  unsigned threads = 0;     // 0: not given
  bool total = false;       // --total: a last line with the sum of all operands
  bool trace = false;       // --trace: an operand's error as the runtime's full report
  std::string problem;      // for kUsageError: the first line of its message, without "strcalc: "
  FieldModeOptions fields;  // the field mode's, when -f is given
};

// The largest thread count that -j accepts.
inline constexpr unsigned kMaxThreads = 1024;

// Reads the arguments after the program name. No argument at all is the
// seven cases; --help (-h) and --version act where they stand, once the
// arguments before them are read; the first problem is a usage error. The
// field mode's options other than -f are usage errors without it.
CommandLine parseCommandLine(std::span<const char* const> args);

}  // namespace strcalc::driver
