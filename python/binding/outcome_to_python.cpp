#include "python/binding/outcome_to_python.hpp"

#include <cerrno>

namespace strcalc::python {

namespace py = pybind11;

py::int_ toPython(const AddResult& result, const std::optional<TextPosition>& position,
                  py::handle filename) {
  if (result.ok()) {
    return {result.value()};
  }
  const Error& error = result.error();
  const py::object none = py::none();
  const py::object made =
      py::module_::import("strcalc._errors")
          .attr("_from_library")(py::str(error.name), py::bytes(error.msg),
                                 position ? py::object(py::int_(position->offset)) : none,
                                 position ? py::object(py::int_(position->line)) : none,
                                 position ? py::object(py::int_(position->column)) : none,
                                 filename);
  PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(made.ptr())), made.ptr());
  throw py::error_already_set();
}

py::int_ toPython(const SumOutcome& outcome, py::handle filename) {
  if (outcome.changed) {
    // As the program says it: "file changed as we read it".
    const py::object error = py::reinterpret_borrow<py::object>(PyExc_OSError)(
        outcome.systemError, "file changed as we read it", filename);
    PyErr_SetObject(PyExc_OSError, error.ptr());
    throw py::error_already_set();
  }
  if (outcome.systemError != 0) {
    errno = outcome.systemError;
    PyErr_SetFromErrnoWithFilenameObject(PyExc_OSError, filename.ptr());
    throw py::error_already_set();
  }
  return toPython(outcome.result, outcome.position, filename);
}

}  // namespace strcalc::python
