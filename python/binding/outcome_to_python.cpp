/*
 * Turns the outcome of a sum into a Python int or a raised Python exception. The SumOutcome
 * overload deals with a file failure first, then passes its result to the AddResult overload,
 * which has strcalc._errors build the exception object. A failing path sets Python's error
 * indicator and then throws error_already_set, which picks it up, so the GIL must be held here.
 */
#include "python/binding/outcome_to_python.hpp"

#include <cerrno>
#include <string>
#include <string_view>

#include "runtime/escaped_text.hpp"

namespace strcalc::python {
namespace {

namespace py = pybind11;

constexpr std::string_view kInvalidPrefix = "invalid integer: ";
constexpr std::string_view kCutMark = "...";

// The length of the piece in an invalid integer's message, when the message
// holds it whole: a cut one holds exactly its first kMessagePieceLimit bytes
// and "...", which no whole piece's message is as long as.
std::optional<std::uint64_t> lengthInMessage(std::string_view message) {
  if (!message.starts_with(kInvalidPrefix)) {
    return std::nullopt;
  }
  // For "invalid integer: 12x" the message has 20 bytes and the prefix 17, so the piece has 3.
  const std::size_t held = message.size() - kInvalidPrefix.size();
  if (held == kMessagePieceLimit + kCutMark.size() && message.ends_with(kCutMark)) {
    return std::nullopt;
  }
  return held;
}

}  // namespace

py::str escapedForPython(std::string_view bytes) { return {escapedText(bytes)}; }

py::int_ toPython(const AddResult& result, const std::optional<TextPosition>& position,
                  py::handle filename, std::optional<std::uint64_t> pieceLength) {
  if (result.ok()) {
    return {result.value()};
  }
  const Error& error = result.error();
  // A length given by the caller wins. Otherwise it is measured on the raw message, since the
  // escaping below can lengthen the text.
  if (!pieceLength && error.name == "ValueError") {
    pieceLength = lengthInMessage(error.msg);
  }
  const py::object none = py::none();
  const py::object made =
      py::module_::import("strcalc._errors")
          .attr("_from_library")(py::str(error.name), escapedForPython(error.msg),
                                 position ? py::object(py::int_(position->offset)) : none,
                                 position ? py::object(py::int_(position->line)) : none,
                                 position ? py::object(py::int_(position->column)) : none, filename,
                                 pieceLength ? py::object(py::int_(*pieceLength)) : none);
  // The class is read from the object itself, so _from_library decides which exception is raised.
  PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(made.ptr())), made.ptr());
  throw py::error_already_set();
}

void raiseFileError(int systemError, bool changed, py::handle filename) {
  if (changed) {
    // As the program says it: "file changed as we read it".
    const py::object error = py::reinterpret_borrow<py::object>(PyExc_OSError)(
        systemError, "file changed as we read it", filename);
    PyErr_SetObject(PyExc_OSError, error.ptr());
    throw py::error_already_set();
  }
  // The next call reads errno, so it is set immediately before.
  errno = systemError;
  PyErr_SetFromErrnoWithFilenameObject(PyExc_OSError, filename.ptr());
  throw py::error_already_set();
}

py::int_ toPython(const SumOutcome& outcome, py::handle filename,
                  std::optional<std::uint64_t> pieceLength) {
  // After a file failure `result` can still hold its initial 0, which would pass for a sum, so
  // this test comes first.
  if (outcome.changed || outcome.systemError != 0) {
    raiseFileError(outcome.systemError, outcome.changed, filename);
  }
  return toPython(outcome.result, outcome.position, filename, pieceLength);
}

}  // namespace strcalc::python
