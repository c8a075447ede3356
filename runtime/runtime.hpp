// Runtime set-up: runs once, before anything else in the program.
#pragma once

// Puts the standard streams in binary mode, installs the fatal-signal handler
// and the out-of-memory stop. Not signal-safe.
void initRuntime();
