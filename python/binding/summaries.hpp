// strcalc.Summary, strcalc.summarize and strcalc.combine: the library's block
// summaries, which engines move between processes (they pickle as their
// serialized bytes), and their exact combination.
#pragma once

#include <pybind11/pybind11.h>

namespace strcalc::python {

void defineSummaries(pybind11::module_& module);

}  // namespace strcalc::python
