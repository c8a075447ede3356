// The standard allocation, in which the probes' own allocation functions
// end after their twist: a block from malloc (of one byte when none is asked
// for), the new-handler run while memory is short, and std::bad_alloc once
// there is no handler. Standard headers only: the public probe is built
// against the public headers alone.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <new>

inline void* plainAllocation(std::size_t size) {
  for (;;) {
    if (void* const block = std::malloc(size == 0 ? 1 : size)) {
      return block;
    }
    const std::new_handler handler = std::get_new_handler();
    if (handler == nullptr) {
      throw std::bad_alloc();
    }
    handler();
  }
}
