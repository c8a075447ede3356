// A thread whose stack the probe knows the end of, so that a mode can use it
// up to a given margin. One implementation per platform.
#pragma once

#include <cstddef>

// Runs `body` on a new thread with a stack of `size` bytes and waits for it.
void runOnOwnStack(std::size_t size, void (*body)());

// Bytes of stack left below the caller, on a thread that runOnOwnStack
// started: how far the stack may still grow before it faults.
std::size_t stackRoomHere();
