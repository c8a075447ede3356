// strcalc._strcalc, the compiled part of the Python package: the library's
// sums on Python's texts and files. Every sum runs with the GIL released;
// a long one runs on a thread of its own, so that Ctrl-C interrupts it. The
// library's runtime is never set up here (no initRuntime): Python keeps its
// own signal handlers and its own handling of exhausted memory.
#include <strcalc/stream_sum.hpp>
#include <strcalc/try_add.hpp>

#include "calculator/stream_sum_internals.hpp"

#include <pybind11/pybind11.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "calculator/sum_path.hpp"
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

// The failing piece's length: the bytes from where it starts to the next
// separator or the text's end. The message holds only its first bytes; this
// tells where the whole of it lies in the caller's text.
std::optional<std::uint64_t> pieceLength(const SumOutcome& outcome, std::string_view text) {
  if (outcome.result.ok() || outcome.position.offset > text.size()) {
    return std::nullopt;
  }
  const std::string_view rest = text.substr(static_cast<std::size_t>(outcome.position.offset));
  return std::min(rest.find_first_of(",\n"), rest.size());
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
  return toPython(outcome, py::none(), pieceLength(outcome, bytes));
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

  // The state as bytes, for pickle: a sum checkpointed in one process and
  // resumed in another gives what the one sum would have given.
  py::bytes checkpoint() {
    const std::lock_guard<std::mutex> lock(mutex_);
    std::string state = detail::StreamSumAccess::checkpoint(sum_);
    state += finished_ ? '\1' : '\0';
    return {state};
  }

  static std::unique_ptr<SharedStreamSum> restore(const py::bytes& state) {
    const std::string_view bytes(state);
    auto made = std::make_unique<SharedStreamSum>();
    if (bytes.empty() || static_cast<unsigned char>(bytes.back()) > 1 ||
        !detail::StreamSumAccess::restore(made->sum_, bytes.substr(0, bytes.size() - 1))) {
      throw py::value_error("not the state of a strcalc.StreamSum");
    }
    made->finished_ = bytes.back() == '\1';
    return made;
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
  // Each docstring starts with the call as Python users write it; the
  // generated signatures would show pybind11's own types ("handle").
  py::options options;
  options.disable_function_signatures();
  module.def("add", &add, py::arg("text"),
             "add(text) -> int\n\nThe sum of `text` (str as UTF-8, or bytes-like); raises "
             "strcalc.InvalidInteger or strcalc.Overflow.");
  module.def("sum_file", &sumFileFromPython, py::arg("path"), py::arg("threads"),
             py::arg("filename"),
             "sum_file(path, threads, filename) -> int\n\n"
             "The sum of the file at `path` (bytes, the system's name) on `threads` threads "
             "(0: the processors this process may use); errors name it `filename`.");
  module.def("usable_threads", &strcalc::usableThreads, "The processors this process may run on.");
  module.def(
      "_escaped", [](const py::bytes& bytes) { return escapedForPython(std::string_view(bytes)); },
      py::arg("data"),
      "`data` as the program shows bytes: every byte that is not plain text escaped.");
  module.def(
      "_sum_path", [] { return strcalc::detail::sumPathDescription(); },
      "_sum_path() -> str\n\nThe vector path the sums take on this processor, as the program's "
      "--version names it.");
  module.def("_reference_add", &referenceAdd, py::arg("text"),
             "_reference_add(text) -> int | tuple\n\nAdd's own outcome on `text`: the value, or "
             "(kind, message bytes). For the tests.");
  py::class_<SharedStreamSum>(module, "StreamSum", R"(StreamSum()

A text that arrives in parts (a socket, a decompressor), summed with the
same rules as strcalc.add: feed the parts in order, cut anywhere, then
finish. One StreamSum may be shared between threads: each call takes its
lock, so each part is taken whole. It pickles: a sum checkpointed in one
process and resumed in another gives what the one sum would have given.)")
      .def(py::init<>(), "StreamSum()\n\nA sum of no parts yet.")
      .def("feed", &SharedStreamSum::feed, py::arg("data"),
           R"(feed(data) -> bool

Takes the next part of the text (str as UTF-8, or bytes-like). Returns
False once the text is known to fail; the rest need not be fed, and more
parts are ignored. Raises RuntimeError after finish().)")
      .def("finish", &SharedStreamSum::finish,
           R"(finish() -> int

Ends the text: its sum, or raises its first error (strcalc.InvalidInteger
or strcalc.Overflow) with its position. Call once; again raises
RuntimeError.)")
      .def(py::pickle([](SharedStreamSum& sum) { return py::make_tuple(sum.checkpoint()); },
                      [](const py::tuple& state) {
                        if (state.size() != 1 || !py::isinstance<py::bytes>(state[0])) {
                          throw py::value_error("not the state of a strcalc.StreamSum");
                        }
                        return SharedStreamSum::restore(state[0].cast<py::bytes>());
                      }));
  defineSummaries(module);
  defineFieldSums(module);
}
