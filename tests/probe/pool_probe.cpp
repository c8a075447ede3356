// A test-only program that uses the library through its public headers, as
// the public probe does, and also an ordinary shared library of its own with
// a thread pool (exit_pool.hpp), made as that library is loaded and joined by
// its destructor as the process ends. Its task, queued by main, runs on the
// pool's thread once main has returned and the pool is being stopped: it
// calls Add("1,x") in its frame "poolTask", an unhandled raise. main prints
// "returning" and returns 0.
#include <strcalc/add.hpp>
#include <strcalc/call_frames.hpp>
#include <strcalc/runtime.hpp>

#include <cstdio>

#include "exit_pool.hpp"

namespace {

void poolTask() {
  strcalc::FrameGuard frame{"poolTask", __FILE_NAME__};
  frame.step([] { return strcalc::Add("1,x"); });
}

}  // namespace

int main() {
  strcalc::initRuntime();
  exit_pool::runWhenStopped(poolTask);
  (void)std::fputs("returning\n", stdout);
  (void)std::fflush(stdout);
  return 0;
}
