// Summing one operand: a file, standard input or a text given on the command
// line, with exactly Add's rules, and printing its line.
#pragma once

#include "driver/command_line.hpp"
#include "driver/progress.hpp"

namespace strcalc::driver {

// Sums `operand` and writes its sum in decimal as one line on standard
// output. A failure raises its error: a ValueError or OverflowError whose
// message starts with "NAME:LINE:COLUMN: " (where the failing piece starts),
// or an IOError "NAME: <the system's reason>" for a file that cannot be
// read; nothing is printed for it. A regular file is summed on `threads`
// threads (0: the library's choice, the processors this process may use).
void sumOperand(const Operand& operand, unsigned threads, Progress& progress);

}  // namespace strcalc::driver
