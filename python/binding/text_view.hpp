// The bytes of a text given from Python: a str as its UTF-8 encoding, or any
// object that exports a contiguous buffer (bytes, bytearray, memoryview,
// mmap, an array). The view holds the object, and its buffer stays exported,
// so a bytearray cannot be resized, while the view lives (the GIL released
// too).
#pragma once

#include <pybind11/pybind11.h>

#include <string_view>

namespace strcalc::python {

class TextView {
 public:
  // Raises TypeError for an object that is neither, and UnicodeEncodeError for
  // a str that has no UTF-8 form (lone surrogates).
  explicit TextView(pybind11::handle text);
  ~TextView();
  TextView(const TextView&) = delete;
  TextView& operator=(const TextView&) = delete;

  [[nodiscard]] std::string_view bytes() const noexcept { return bytes_; }

 private:
  pybind11::object owner_;
  Py_buffer buffer_{};
  bool exported_ = false;
  std::string_view bytes_;
};

}  // namespace strcalc::python
