// Summing one operand: a file, standard input or a text given on the command
// line, with exactly Add's rules, and printing its line.
#pragma once

#include <cstdint>
#include <string_view>

#include "driver/command_line.hpp"
#include "driver/operand_error.hpp"
#include "driver/progress.hpp"

namespace strcalc::driver {

// The operand's name in messages: the file name as given, "(standard
// input)" for "-", "-e" for a text given with -e.
std::string_view operandName(const Operand& operand);

// Sums `operand`, writes its sum in decimal as one line on standard output
// and returns it. A failure ends the run in `form` (operand_error.hpp),
// printing nothing for the operand: a ValueError or OverflowError at
// NAME:LINE:COLUMN (where the failing piece starts), or an IOError "NAME:
// <the system's reason>" for a file that cannot be read. A regular file is
// summed on `threads` threads (0: the library's choice, the processors this
// process may use).
std::int64_t sumOperand(const Operand& operand, unsigned threads, Progress& progress,
                        ErrorForm form);

}  // namespace strcalc::driver
