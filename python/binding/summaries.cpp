#include "python/binding/summaries.hpp"

namespace strcalc::python {

void defineSummaries(pybind11::module_& /*module*/) {}

}  // namespace strcalc::python
