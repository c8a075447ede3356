// strcalc._strcalc, the compiled part of the Python package: the library's
// sums on Python's texts and files. Every sum runs with the GIL released;
// a long one runs on a thread of its own, so that Ctrl-C interrupts it. The
// library's runtime is never set up here (no initRuntime): Python keeps its
// own signal handlers and its own handling of exhausted memory.
#include <strcalc/stream_sum.hpp>
#include <strcalc/try_add.hpp>

#include <pybind11/pybind11.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>

#include "python/binding/field_sums.hpp"
#include "python/binding/file_sum.hpp"
#include "python/binding/interruptible.hpp"
#include "python/binding/outcome_to_python.hpp"
#include "python/binding/summaries.hpp"
#include "python/binding/text_view.hpp"

namespace strcalc::python {
namespace {

namespace py = pybind11;

// A text this long is summed on a thread of its own, interruptibly; a
// shorter one takes a few milliseconds at most, and is summed in place.
constexpr std::size_t kInterruptibleFrom = std::size_t{8} << 20;
// What the streaming sum is fed at a time between looks at the cancel flag.
constexpr std::size_t kMemoryStep = std::size_t{4} << 20;
// A part this long is fed with the GIL released.
constexpr std::size_t kReleaseFrom = std::size_t{64} << 10;

SumOutcome sumInMemory(std::string_view text, const std::atomic<bool>& cancel) {
  StreamSum sum;
  for (std::size_t at = 0; at < text.size(); at += kMemoryStep) {
    if (cancel.load(std::memory_order_relaxed) || !sum.feed(text.substr(at, kMemoryStep))) {
      break;
    }
  }
  SumOutcome outcome;
  outcome.result = sum.finish();
  outcome.position = sum.errorPosition();
  return outcome;
}

// Add's own message for a bad piece holds the whole piece, where the
// streaming sum's is cut; the text in memory has the rest of it.
void restoreWholePiece(SumOutcome& outcome, std::string_view text) {
  if (outcome.result.ok() || outcome.result.error().name != "ValueError") {
    return;
  }
  const std::string_view rest = text.substr(static_cast<std::size_t>(outcome.position.offset));
  const std::string_view piece = rest.substr(0, std::min(rest.find(','), rest.find('\n')));
  Error error = std::move(outcome.result).takeError();
  error.msg = "invalid integer: ";
  error.msg.append(piece);
  outcome.result = AddResult(std::move(error));
}

py::int_ add(py::handle text) {
  const TextView view(text);
  const std::string_view bytes = view.bytes();
  SumOutcome outcome;
  if (bytes.size() < kInterruptibleFrom) {
    const py::gil_scoped_release released;
    const std::atomic<bool> never{false};
    outcome = sumInMemory(bytes, never);
  } else {
    outcome = runInterruptibly<SumOutcome>(
        [bytes](const std::atomic<bool>& cancel) { return sumInMemory(bytes, cancel); },
        OnCancel::Wait);
  }
  restoreWholePiece(outcome, bytes);
  return toPython(outcome, py::none());
}

// `path` is the file system's name for the file (os.fsencode), `filename`
// what the caller named it, for the errors.
py::int_ sumFileFromPython(const py::bytes& path, unsigned threads, py::handle filename) {
  std::string name = path;
  const auto outcome = runInterruptibly<SumOutcome>(
      [name = std::move(name), threads](const std::atomic<bool>& cancel) {
        return sumFile(name, threads, cancel);
      },
      OnCancel::Abandon);
  return toPython(outcome, filename);
}

// Add's own outcome on a text, through tryAdd: the reference for the tests.
py::object referenceAdd(py::handle text) {
  const TextView view(text);
  AddResult result = [&view] {
    const py::gil_scoped_release released;
    return tryAdd(view.bytes());
  }();
  if (result.ok()) {
    return py::int_(result.value());
  }
  return py::make_tuple(py::str(result.error().name), py::bytes(result.error().msg));
}

// strcalc.StreamSum: the streaming sum behind a lock, so threads may share
// one; feeding takes the lock with the GIL released.
class SharedStreamSum {
 public:
  bool feed(py::handle part) {
    const TextView view(part);
    if (view.bytes().size() < kReleaseFrom) {
      return feedLocked(view.bytes());
    }
    const py::gil_scoped_release released;
    return feedLocked(view.bytes());
  }

  py::int_ finish() {
    AddResult result{0};
    TextPosition position;
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      if (finished_) {
        throw std::runtime_error("StreamSum.finish() was called already");
      }
      finished_ = true;
      result = sum_.finish();
      position = sum_.errorPosition();
    }
    return toPython(result, position, py::none());
  }

 private:
  bool feedLocked(std::string_view part) {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (finished_) {
      throw std::runtime_error("StreamSum.feed() after finish()");
    }
    return sum_.feed(part);
  }

  std::mutex mutex_;
  StreamSum sum_;
  bool finished_ = false;
};

}  // namespace
}  // namespace strcalc::python

PYBIND11_MODULE(_strcalc, module) {
  namespace py = pybind11;
  using namespace strcalc::python;  // NOLINT(google-build-using-namespace)
  module.doc() = "The compiled part of strcalc: exact, overflow-checked sums.";
  module.def("add", &add, py::arg("text"));
  module.def("sum_file", &sumFileFromPython, py::arg("path"), py::arg("threads"),
             py::arg("filename"));
  module.def("usable_threads", &strcalc::usableThreads);
  module.def("_reference_add", &referenceAdd, py::arg("text"));
  py::class_<SharedStreamSum>(module, "StreamSum")
      .def(py::init<>())
      .def("feed", &SharedStreamSum::feed, py::arg("data"))
      .def("finish", &SharedStreamSum::finish);
  defineSummaries(module);
  defineFieldSums(module);
}
