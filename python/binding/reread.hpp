// The reread callback that the library's combinations take, through a
// Python function: called with the GIL released, it takes the GIL for the
// call and keeps the exception the function raised, for the caller to raise
// again once the combination returns.
#pragma once

#include <pybind11/pybind11.h>

#include <cstdint>
#include <optional>
#include <string>

namespace strcalc::python {

// What the callback reaches: the caller's function, and the exception it
// raised.
struct Reread {
  pybind11::object function;
  std::optional<pybind11::error_already_set> failure;
};

// `context` is a Reread: the bytes [offset, offset + length) as the function
// gives them (any bytes-like object) into `bytes`; false once it raised.
bool rereadThroughPython(void* context, std::uint64_t offset, std::uint64_t length,
                         std::string& bytes);

}  // namespace strcalc::python
