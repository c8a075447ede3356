// The program's own buffered output: the C streams and the C++ streams over
// them. Internal to the runtime, which writes its own output unbuffered.
#pragma once

namespace strcalc {

// Writes out what the program has buffered in the C and C++ standard output
// and error streams, as exit would, before a raised error ends the process
// (the process then ends at once, with no exit of its own). A stream whose
// lock another thread holds is left as it is: that thread may be waiting for
// the very report under way. Failures change nothing: from here on a write
// of the calling thread to a broken pipe fails instead of raising SIGPIPE. Not signal-safe: the
// fatal stops never call it.
void flushProgramStreams() noexcept;

}  // namespace strcalc
