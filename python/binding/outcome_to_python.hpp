// A sum's outcome as Python sees it: an int, or the exception of the
// package's own classes (strcalc.InvalidInteger, strcalc.Overflow) with the
// failing piece's position and the file's name, or an OSError of the errno.
#pragma once

#include "python/binding/sum_outcome.hpp"

#include <pybind11/pybind11.h>

#include <optional>

namespace strcalc::python {

// The value, or raises. `position` is left out (None) when the error's
// position is not known; `filename` is None for a text that is not a file's.
pybind11::int_ toPython(const AddResult& result, const std::optional<TextPosition>& position,
                        pybind11::handle filename);
pybind11::int_ toPython(const SumOutcome& outcome, pybind11::handle filename);

}  // namespace strcalc::python
