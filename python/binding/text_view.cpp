/*
 * Pins a Python object's bytes for C++ to read without copying them out of the object.
 */
#include "python/binding/text_view.hpp"

#include <cstddef>

namespace strcalc::python {

TextView::TextView(pybind11::handle text)
    : owner_(pybind11::reinterpret_borrow<pybind11::object>(text)) {
  if (PyUnicode_Check(text.ptr()) != 0) {
    Py_ssize_t size = 0;
    // The str caches this UTF-8 form itself, so holding `owner_` keeps the pointer valid and there
    // is nothing to release.
    const char* data = PyUnicode_AsUTF8AndSize(text.ptr(), &size);
    if (data == nullptr) {
      throw pybind11::error_already_set();
    }
    bytes_ = std::string_view(data, static_cast<std::size_t>(size));
    return;
  }
  if (PyObject_GetBuffer(text.ptr(), &buffer_, PyBUF_SIMPLE) != 0) {
    throw pybind11::error_already_set();
  }
  exported_ = true;
  bytes_ = std::string_view(static_cast<const char*>(buffer_.buf),
                            static_cast<std::size_t>(buffer_.len));
}

TextView::~TextView() {
  if (exported_) {
    PyBuffer_Release(&buffer_);
  }
}

}  // namespace strcalc::python
