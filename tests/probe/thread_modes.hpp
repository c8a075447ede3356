// The probe's modes with several threads, which show that each thread's
// pushes, raises and stops see only its own chain.
#pragma once

#include <string_view>

// What runThreadMode returns for a mode it does not know.
inline constexpr int kUnknownMode = -1;

// Runs `mode` and returns the probe's exit status, or kUnknownMode.
int runThreadMode(std::string_view mode);
