#include <windows.h>

#include <cstdint>
#include <stdexcept>

#include "own_stack.hpp"

namespace {

// Below this many bytes over its reserved base a thread's stack overflows:
// the guard pages (measured under Wine: the overflow comes 8 KiB above it).
constexpr std::uintptr_t kUnusable = 8192;

DWORD WINAPI trampoline(void* body) {
  reinterpret_cast<void (*)()>(body)();
  return 0;
}

}  // namespace

void runOnOwnStack(std::size_t size, void (*body)()) {
  HANDLE thread = ::CreateThread(nullptr, size, trampoline, reinterpret_cast<void*>(body),
                                 STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  if (thread == nullptr) {
    throw std::runtime_error("no thread");
  }
  ::WaitForSingleObject(thread, INFINITE);
}

std::size_t stackRoomHere() {
  ULONG_PTR low = 0;
  ULONG_PTR high = 0;
  ::GetCurrentThreadStackLimits(&low, &high);
  const char here = 0;
  return static_cast<std::size_t>(reinterpret_cast<std::uintptr_t>(&here) - low - kUnusable);
}
