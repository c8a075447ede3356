// The live traceback: a thread's frame chain as it stands right now, outermost
// call first, at most 128 lines. Printed by the fatal stops, which have no error
// record to copy the chain into.
#pragma once

#include "runtime/fd_writer.hpp"

namespace strcalc {

struct CallFrame;

// Appends "Traceback (most recent call last)" and the lines of the chain
// whose innermost frame is `innermost`, or "No stack traceback available"
// when that is nullptr (no frame active). Past 128 frames it
// lists the 31 outermost, one "(N calls omitted) ..." line and the 96
// innermost. Signal-safe: reads the chain without changing it, walks it
// without recursion and formats into fixed buffers. Not reentrant: only the
// fatal stop that holds the report calls it.
void appendLiveTraceback(FdWriter& out, const CallFrame* innermost) noexcept;

}  // namespace strcalc
