// The probe's modes with several threads, which show that each thread's
// pushes, raises and stops see only its own chain.
#pragma once

#include <cstddef>
#include <string_view>

// The width of the status line that "draw-during-report" begins to draw,
// and the length of its report's message.
inline constexpr std::size_t kStatusWidth = 4096;
inline constexpr std::size_t kLongMessage = std::size_t{300} * 1000;

// What runThreadMode returns for a mode it does not know.
inline constexpr int kUnknownMode = -1;

// Runs `mode` and returns the probe's exit status, or kUnknownMode.
int runThreadMode(std::string_view mode);
