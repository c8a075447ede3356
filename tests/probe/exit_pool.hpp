// An ordinary shared library of a program's, apart from strcalc: a pool with
// one thread, made as the library is loaded and joined in its destructor, so
// as the process ends. What is queued on it runs when the pool is stopped (a
// last flush, say): on its thread, after main has returned.
#pragma once

namespace exit_pool {

// Queues `task` for the pool's thread, to run when the pool is stopped.
void runWhenStopped(void (*task)());

}  // namespace exit_pool
