/*
 * Gives Python the library's BlockSummary as strcalc.Summary, with functions that make summaries
 * from memory or from a file and one that combines them into a sum. Summarizing and combining run
 * with the GIL released: arguments are converted before that, and Python values or exceptions are
 * built after it is taken back. During a combination the GIL is taken again just for the calls to
 * the caller's reread function, whose exception waits in a Reread until the library returns.
 */
#include "python/binding/summaries.hpp"

#include <strcalc/block_summary.hpp>

#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "python/binding/file_sum.hpp"
#include "python/binding/outcome_to_python.hpp"
#include "python/binding/reread.hpp"
#include "python/binding/text_view.hpp"

namespace strcalc::python {
namespace {

namespace py = pybind11;

BlockSummary summarize(py::handle data, std::uint64_t offset) {
  const TextView view(data);
  // A range's end is an offset too: one past the largest could not be read
  // back from the summary's bytes, nor combined.
  if (view.bytes().size() > std::numeric_limits<std::uint64_t>::max() - offset) {
    throw py::value_error("a range of " + std::to_string(view.bytes().size()) +
                          " bytes at offset " + std::to_string(offset) +
                          " would end past the largest offset, 2**64 - 1");
  }
  // Declared after the view, so it is destroyed first: the GIL is back before the view gives up
  // its buffer.
  const py::gil_scoped_release released;
  return BlockSummary::summarize(view.bytes(), offset);
}

// The summaries of a range of a file, in consecutive pieces. `path` is the
// file system's name for the file (os.fsencode), `filename` what the caller
// named it, for the errors.
py::list summarizeFile(const py::bytes& path, std::uint64_t offset, std::uint64_t length,
                       py::handle filename) {
  // The same bound as in summarize, checked before the file is read. At offset 10 the largest
  // length that passes is 2**64 - 11.
  if (length > std::numeric_limits<std::uint64_t>::max() - offset) {
    throw py::value_error("a range that ends past the largest offset, 2**64 - 1");
  }
  // Copied out of the Python object while the GIL is held, so the reading below touches no Python
  // object.
  std::string name = path;
  RangeOutcome outcome;
  {
    const py::gil_scoped_release released;
    outcome = summarizeFileRange(name, offset, length);
  }
  if (outcome.systemError != 0) {
    SumOutcome failure;
    failure.systemError = outcome.systemError;
    failure.changed = outcome.changed;
    // This does not return: systemError is nonzero here, so toPython raises the OSError and no
    // list is built.
    toPython(failure, filename);
  }
  py::list summaries;
  for (const BlockSummary& summary : outcome.summaries) {
    // The cast copies the summary into an object that Python owns, so it outlives `outcome`.
    summaries.append(py::cast(summary));
  }
  return summaries;
}

// Any bytes-like object, as every other entry point takes; a str is not
// the bytes of a summary.
BlockSummary fromBytes(py::handle data) {
  // TextView would accept a str as its UTF-8 bytes, so it has to be turned away first.
  if (PyUnicode_Check(data.ptr()) != 0) {
    throw py::type_error("Summary.from_bytes takes a bytes-like object, not str");
  }
  const TextView view(data);
  BlockSummary summary;
  if (!BlockSummary::deserialize(view.bytes(), summary)) {
    throw py::value_error("not the bytes of a strcalc.Summary");
  }
  return summary;
}

py::int_ combineFromPython(const py::iterable& summaries, const py::object& reread) {
  std::vector<BlockSummary> all;
  for (const py::handle summary : summaries) {
    if (!py::isinstance<BlockSummary>(summary)) {
      throw py::type_error("strcalc.combine takes strcalc.Summary objects, not " +
                           std::string(py::str(py::type::handle_of(summary).attr("__name__"))));
    }
    // Copied into one array, which is the form combine takes. The copies also stay valid when the
    // iterable is a generator that drops its items as it goes.
    all.push_back(summary.cast<const BlockSummary&>());
  }
  // Outlives the released block below, so the reference to the Python function is taken and
  // dropped with the GIL held.
  Reread context{reread, std::nullopt};
  CombineResult combined;
  {
    const py::gil_scoped_release released;
    // A `reread` of None becomes a null callback, so None itself is never called.
    combined = combine(all.data(), all.size(), reread.is_none() ? nullptr : &rereadThroughPython,
                       &context);
  }
  // Tested before the result, so the caller sees the exception its own function raised and not
  // what the library made of the failed reread.
  if (context.failure) {
    throw std::move(*context.failure);
  }
  // A UsageError becomes a plain ValueError here and does not reach _from_library, which builds
  // the package's own exceptions.
  if (!combined.result.ok() && combined.result.error().name == "UsageError") {
    throw py::value_error(combined.result.error().msg);
  }
  // An unknown position is passed on as None. No piece length is given, so toPython takes it from
  // the message where it can.
  return toPython(
      combined.result,
      combined.positionKnown ? std::optional<TextPosition>(combined.position) : std::nullopt,
      py::none());
}

}  // namespace

// The class is registered before the functions that take or return it. It defines __hash__ beside
// __eq__, since pybind11 makes a class with __eq__ alone unhashable; both go by the summary's
// content, not the object's identity.
void defineSummaries(py::module_& module) {
  py::class_<BlockSummary>(module, "Summary",
                           "The summary of one byte range of a text (strcalc.summarize): small "
                           "whatever the range's size; strcalc.combine sums a text from the "
                           "summaries of its ranges.")
      .def_property_readonly("offset", &BlockSummary::offset,
                             "Where the range starts: the bytes of the text before it.")
      .def_property_readonly("length", &BlockSummary::length, "The range's bytes.")
      .def_property_readonly("line_feeds", &BlockSummary::lineFeeds, "The line feeds in it.")
      .def_property_readonly("failed", &BlockSummary::failed,
                             "True when the range alone shows that the text fails.")
      .def(
          "to_bytes", [](const BlockSummary& summary) { return py::bytes(summary.serialize()); },
          "to_bytes() -> bytes\n\nThe summary as the library's versioned bytes (back with "
          "Summary.from_bytes).")
      .def_static("from_bytes", &fromBytes, py::arg("data"),
                  "from_bytes(data) -> Summary\n\nThe summary of the bytes that to_bytes gave; "
                  "ValueError for bytes that are "
                  "not one whole summary.")
      .def(
          "__eq__",
          [](const BlockSummary& a, const py::object& b) -> py::object {
            // NotImplemented lets Python try the other operand and then fall back to identity, so
            // comparing a summary with 3 gives False and does not raise.
            if (!py::isinstance<BlockSummary>(b)) {
              return py::reinterpret_borrow<py::object>(Py_NotImplemented);
            }
            return py::bool_(a == b.cast<const BlockSummary&>());
          },
          py::is_operator(),
          "__eq__(other) -> bool\n\nWhether the two summarize the same range alike.")
      .def(
          "__hash__",
          [](const BlockSummary& summary) { return py::hash(py::bytes(summary.serialize())); },
          "__hash__() -> int\n\nThe hash of its bytes.")
      .def(
          "__repr__",
          [](const BlockSummary& summary) {
            return "strcalc.Summary(offset=" + std::to_string(summary.offset()) +
                   ", length=" + std::to_string(summary.length()) +
                   ", line_feeds=" + std::to_string(summary.lineFeeds()) +
                   ", failed=" + (summary.failed() ? "True" : "False") + ")";
          },
          "__repr__() -> str\n\nIts range and what it shows.");
  module.def("summarize", &summarize, py::arg("data"), py::arg("offset") = 0,
             "summarize(data, offset=0) -> Summary\n\nThe Summary of `data`, a range that starts "
             "`offset` bytes into its text.");
  module.def("summarize_file", &summarizeFile, py::arg("path"), py::arg("offset"),
             py::arg("length"), py::arg("filename"),
             "summarize_file(path, offset, length, filename) -> list[Summary]\n\nThe Summaries "
             "of a range of a file, in consecutive pieces of at most 1 MiB.");
  module.def("combine", &combineFromPython, py::arg("summaries"), py::arg("reread") = py::none(),
             "combine(summaries, reread=None) -> int\n\nThe sum of a text from the Summaries of "
             "its ranges, in order.");
}

}  // namespace strcalc::python
