/*
 * Runs a function on a thread whose stack is mapped here, so that the function can measure its
 * remaining room; the base is one global, so runs must not overlap.
 */
#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <stdexcept>

#include "own_stack.hpp"

namespace {

// The lowest usable byte of the stack; the page below it faults.
char* stackLow = nullptr;

void* trampoline(void* body) {
  reinterpret_cast<void (*)()>(body)();
  return nullptr;
}

}  // namespace

void runOnOwnStack(std::size_t size, void (*body)()) {
  const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  void* const block =
      ::mmap(nullptr, size + page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  // Stacks grow down, so the lowest page becomes the guard; pthreads adds none to a stack its
  // caller supplies.
  if (block == MAP_FAILED || ::mprotect(block, page, PROT_NONE) != 0) {
    throw std::runtime_error("no stack");
  }
  stackLow = static_cast<char*>(block) + page;
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstack(&attributes, stackLow, size);
  pthread_t thread;
  if (pthread_create(&thread, &attributes, trampoline, reinterpret_cast<void*>(body)) != 0) {
    throw std::runtime_error("no thread");
  }
  pthread_join(thread, nullptr);
}

std::size_t stackRoomHere() {
  // A local's address approximates the stack pointer: 5000 bytes above stackLow, it yields 5000.
  const char here = 0;
  return static_cast<std::size_t>(reinterpret_cast<std::uintptr_t>(&here) -
                                  reinterpret_cast<std::uintptr_t>(stackLow));
}
