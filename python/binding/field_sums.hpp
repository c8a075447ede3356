// The field sums of CSV and TSV texts and files for strcalc.sum_fields and
// strcalc.dask.sum_fields: sums of a text or a file, a text's header, and the
// block summaries that a Dask task makes and another combines.
#pragma once

#include <pybind11/pybind11.h>

namespace strcalc::python {

void defineFieldSums(pybind11::module_& module);

}  // namespace strcalc::python
