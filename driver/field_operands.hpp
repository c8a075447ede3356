// The field mode's run: the selected fields of each operand's records summed
// exactly in decimal, one line per operand.
#pragma once

#include "driver/command_line.hpp"
#include "driver/progress.hpp"

namespace strcalc::driver {

// Sums the fields that `line.fields` selects of each operand in turn and
// writes one line of sums per operand (with --header, a line of the fields'
// names first, once; with --total, a last line of each field's sum over all
// operands). Returns the exit status: 0 when every operand summed, 2 after a
// usage error for a selection that an operand's header does not allow. The
// first operand that fails ends the run as the integer mode's do, with
// status 1: one line, "strcalc: NAME:LINE:COLUMN: field N: MESSAGE" (or
// "strcalc: NAME: REASON" for a file that cannot be read), or with --trace
// the runtime's report. A line that cannot be written raises the IOError.
int sumFieldOperands(const CommandLine& line, Progress& progress);

}  // namespace strcalc::driver
