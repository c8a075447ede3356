// Work that runs long (a sum of a large text or file) on a thread of its
// own, while the thread that called from Python waits for it with the GIL
// released and checks for signals every few hundredths of a second. A Ctrl-C
// then raises KeyboardInterrupt within a fraction of a second: the wait sets
// the work's cancel flag, which the work checks between blocks, and the
// exception that Python's handler raised leaves at once.
#pragma once

#include <pybind11/pybind11.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

namespace strcalc::python {

// How the wait treats work that has not stopped a while after it was asked
// to: work that only reads memory always stops soon, and is waited for;
// work that may block in the system (opening a pipe that has no writer yet)
// is left to end on its own, holding everything it uses.
enum class OnCancel { Wait, Abandon };

// Runs `work(cancel)` on a new thread and returns what it returns, or raises
// what it threw. Called with the GIL held. `Result` must be movable.
template <class Result>
Result runInterruptibly(std::function<Result(const std::atomic<bool>& cancel)> work,
                        OnCancel onCancel) {
  struct Shared {
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;
    std::atomic<bool> cancel{false};
    std::optional<Result> result;
    std::exception_ptr failure;
  };
  auto shared = std::make_shared<Shared>();
  std::thread worker([shared, work = std::move(work)] {
    std::optional<Result> result;
    std::exception_ptr failure;
    try {
      result.emplace(work(shared->cancel));
    } catch (...) {
      failure = std::current_exception();
    }
    const std::lock_guard<std::mutex> lock(shared->mutex);
    shared->result = std::move(result);
    shared->failure = failure;
    shared->done = true;
    shared->ended.notify_all();
  });
  // Waits up to `limit` for the work to end; true when it has.
  const auto waitFor = [&shared](std::chrono::milliseconds limit) {
    const pybind11::gil_scoped_release released;
    std::unique_lock<std::mutex> lock(shared->mutex);
    return shared->ended.wait_for(lock, limit, [&shared] { return shared->done; });
  };
  constexpr std::chrono::milliseconds kSignalCheck{20};
  while (!waitFor(kSignalCheck)) {
    if (PyErr_CheckSignals() != 0) {
      shared->cancel.store(true, std::memory_order_relaxed);
      if (onCancel == OnCancel::Wait || waitFor(std::chrono::milliseconds{100})) {
        waitFor(std::chrono::hours{24 * 365});
        worker.join();
      } else {
        worker.detach();
      }
      throw pybind11::error_already_set();
    }
  }
  worker.join();
  if (shared->failure) {
    std::rethrow_exception(shared->failure);
  }
  return std::move(*shared->result);
}

}  // namespace strcalc::python
