#include "python/binding/field_sums.hpp"

#include <strcalc/field_sum.hpp>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "driver/field_sink.hpp"
#include "driver/input_text.hpp"
#include "python/binding/interruptible.hpp"
#include "python/binding/outcome_to_python.hpp"
#include "python/binding/reread.hpp"
#include "python/binding/text_view.hpp"
#include "runtime/platform.hpp"

namespace strcalc::python {
namespace {

namespace py = pybind11;

// A text this long is summed on a thread of its own, interruptibly.
constexpr std::size_t kInterruptibleFrom = std::size_t{8} << 20;

// The options as Python gives them: (delimiter, header, na, decimal_comma,
// thousands, fields, names), the bytes ones as bytes, the fields from 0.
FieldOptions optionsFrom(const py::tuple& spec) {
  if (spec.size() != 7) {
    throw py::value_error("a field spec has 7 items");
  }
  FieldOptions options;
  const std::string delimiter = spec[0].cast<py::bytes>();
  if (delimiter.size() != 1) {
    throw py::value_error("the delimiter must be a single byte");
  }
  options.delimiter = delimiter.front();
  options.header = spec[1].cast<bool>();
  for (const py::handle text : spec[2].cast<py::iterable>()) {
    options.na.push_back(text.cast<py::bytes>());
  }
  options.decimalComma = spec[3].cast<bool>();
  if (!spec[4].is_none()) {
    const std::string mark = spec[4].cast<py::bytes>();
    if (mark.size() != 1) {
      throw py::value_error("the thousands separator must be a single byte");
    }
    options.thousands = mark.front();
  }
  for (const py::handle field : spec[5].cast<py::iterable>()) {
    options.fields.push_back(field.cast<std::size_t>());
  }
  for (const py::handle name : spec[6].cast<py::iterable>()) {
    options.fieldNames.push_back(name.cast<py::bytes>());
  }
  const std::string problem = checkOptions(options);
  if (!problem.empty()) {
    throw py::value_error(problem);
  }
  return options;
}

// What a field sum that ran without the GIL hands back.
struct FieldOutcome {
  FieldSumResult result;
  int systemError = 0;   // errno of a failed open, status or read
  bool changed = false;  // with systemError: the file changed as it was read
  // With a selection by the header's names: the header's names, and why
  // they do not allow the selection (empty when they do).
  std::vector<std::string> header;
  std::string usageProblem;
};

// The outcome as Python values: (None, [sum texts], [names]) for sums, or
// (kind, message bytes, offset, line, column, record, field) for an error
// of the text (the position items None where it is not known); an OSError
// raised for a system's error, ValueError for a UsageError.
py::tuple toPython(const FieldOutcome& outcome, py::handle filename) {
  if (outcome.systemError != 0) {
    raiseFileError(outcome.systemError, outcome.changed, filename);
  }
  const FieldSumResult& result = outcome.result;
  if (result.ok()) {
    py::list sums;
    for (const Decimal& sum : result.sums) {
      sums.append(py::str(sum.toString()));
    }
    // The header's names: those of the selected fields, or with a selection
    // by the names as they go by, all of them.
    py::list names;
    for (const std::string& name : outcome.header.empty() ? result.names : outcome.header) {
      names.append(py::bytes(name));
    }
    return py::make_tuple(py::none(), sums, names);
  }
  const Error& error = result.error;
  if (error.name == "UsageError") {
    throw py::value_error(error.msg);
  }
  if (error.name == "IOError") {
    PyErr_SetObject(
        PyExc_OSError,
        py::make_tuple(EIO, py::bytes(error.msg).attr("decode")("utf-8", "replace"), filename)
            .ptr());
    throw py::error_already_set();
  }
  if (error.name == "Cancelled") {
    throw std::runtime_error("the field sum was cancelled");
  }
  const py::object none = py::none();
  const FieldPosition& at = result.position;
  const bool known = result.positionKnown;
  return py::make_tuple(
      py::str(error.name), py::bytes(error.msg), known ? py::object(py::int_(at.offset)) : none,
      known ? py::object(py::int_(at.line)) : none, known ? py::object(py::int_(at.column)) : none,
      known ? py::object(py::int_(at.record)) : none,
      known && at.field > 0 ? py::object(py::int_(at.field)) : none);
}

FieldOutcome sumText(std::string_view text, const FieldOptions& options, unsigned threads,
                     const std::atomic<bool>* cancel) {
  ParallelSumOptions parallel;
  parallel.threads = threads;
  parallel.cancel = cancel;
  FieldOutcome outcome;
  outcome.result = sumFieldsParallel(text, options, parallel);
  return outcome;
}

py::tuple sumFieldsOfText(py::handle data, const py::tuple& spec, unsigned threads) {
  const FieldOptions options = optionsFrom(spec);
  const TextView view(data);
  const std::string_view bytes = view.bytes();
  FieldOutcome outcome;
  if (bytes.size() < kInterruptibleFrom) {
    const py::gil_scoped_release released;
    outcome = sumText(bytes, options, threads, nullptr);
  } else {
    outcome = runInterruptibly<FieldOutcome>(
        [bytes, &options, threads](const std::atomic<bool>& cancel) {
          return sumText(bytes, options, threads, &cancel);
        },
        OnCancel::Wait);
  }
  return toPython(outcome, py::none());
}

// The streaming field sum of `options` as a sink of blocks.
class StreamSink final : public driver::BlockSink {
 public:
  explicit StreamSink(const FieldOptions& options) : sum(options) {}
  bool feed(std::string_view block) override { return sum.feed(block); }
  FieldStreamSum sum;
};

// What a file's sum is asked for: the fields of `options`, or, with `mode`,
// those that the mode's items select by the names of the header as the text
// goes by (the program's selection, which names the operand `operand`).
struct FileSpec {
  FieldOptions options;
  std::optional<driver::FieldModeOptions> mode;
  std::string operand;
};

// A read that failed, or was cancelled, as the outcome tells it.
FieldOutcome readFailure(Error error, const driver::FileReading& reading) {
  FieldOutcome outcome;
  if (error.name == "IOError") {
    outcome.systemError = reading.error != 0 ? reading.error : EIO;
  }
  outcome.result.error = std::move(error);
  return outcome;
}

// A text read in order into a sink by `read(sink)`, which returns the error
// of a read that fails.
template <class Read>
FieldOutcome sumInOrder(const FileSpec& spec, Read read, const driver::FileReading& reading) {
  FieldOutcome outcome;
  if (spec.mode) {
    driver::OperandSums sums;
    driver::FieldSink sink(*spec.mode, spec.operand, sums);
    if (std::optional<Error> failed = read(sink)) {
      return readFailure(std::move(*failed), reading);
    }
    sink.finish();
    outcome.result = std::move(sums.result);
    outcome.header = std::move(sums.header);
    outcome.usageProblem = std::move(sums.usageProblem);
    return outcome;
  }
  StreamSink sink(spec.options);
  if (std::optional<Error> failed = read(sink)) {
    return readFailure(std::move(*failed), reading);
  }
  outcome.result = sink.sum.finish();
  return outcome;
}

// The program's own reading of a file operand (driver/input_text.cpp): the
// same open, the parallel sum of a regular file checked to be unchanged at
// the end, the reread of a file whose size does not tell its length, and a
// stream read in order; only the cancel flag is this module's.
FieldOutcome sumFile(const std::string& path, const FileSpec& spec, unsigned threads,
                     const std::atomic<bool>& cancel) {
  FieldOutcome outcome;
  platform::InputFile file;
  int error = 0;
  if (!platform::openInput(path.c_str(), file, error)) {
    outcome.systemError = error;
    return outcome;
  }
  std::atomic<std::uint64_t> done{0};
  driver::FileReading reading;
  reading.cancel = &cancel;
  // A regular file of size 0 may still have bytes (those of /proc, made as
  // they are read): it is read to its end, as is a file whose fields are
  // chosen by its header's names as they go by. The file is closed once no
  // thread reads it.
  if (!file.regular || file.size == 0 || spec.mode) {
    return sumInOrder(
        spec,
        [&](driver::BlockSink& sink) {
          return driver::readStream(file, path, done, sink, &reading, true);
        },
        reading);
  }
  driver::FileText text(file, path);
  ParallelSumOptions parallel;
  parallel.threads = threads;
  parallel.cancel = &cancel;
  outcome.result = sumFieldsParallel(text, spec.options, parallel);
  const driver::OffsetReads read = driver::checkOffsetReads(file, text);
  if (read == driver::OffsetReads::kChanged) {
    outcome = FieldOutcome{};
    outcome.systemError = EIO;
    outcome.changed = true;
  } else if (read == driver::OffsetReads::kReadAgain) {
    outcome = sumInOrder(
        spec,
        [&](driver::BlockSink& sink) {
          return driver::readFileToEnd(file, path, done, sink, &reading);
        },
        reading);
  } else if (!outcome.result.ok() && outcome.result.error.name == "IOError") {
    outcome.systemError = text.readError() != 0 ? text.readError() : EIO;
  }
  platform::closeInput(file);
  return outcome;
}

// The items of a selection by the header's names, as Python gives them:
// (text, first, last) with text bytes and first 0 for a name.
driver::FieldModeOptions modeFrom(const FieldOptions& options, const py::iterable& items) {
  driver::FieldModeOptions mode;
  mode.on = true;
  mode.delimiter = options.delimiter;
  mode.header = true;
  mode.na = options.na;
  mode.decimalComma = options.decimalComma;
  if (options.thousands != '\0') {
    mode.thousands = options.thousands;
  }
  for (const py::handle item : items) {
    const auto parts = item.cast<py::tuple>();
    if (parts.size() != 3) {
      throw py::value_error("a field item has 3 items");
    }
    mode.items.push_back(driver::FieldItem{parts[0].cast<py::bytes>(), parts[1].cast<std::size_t>(),
                                           parts[2].cast<std::size_t>()});
  }
  if (mode.items.empty()) {
    throw py::value_error("no field items");
  }
  return mode;
}

py::tuple sumFieldsOfFile(const py::bytes& path, const py::tuple& spec, unsigned threads,
                          py::handle filename, const py::object& items, const py::bytes& operand) {
  const bool byHeader = !items.is_none();
  FileSpec file{optionsFrom(spec), std::nullopt, operand};
  if (byHeader) {
    file.mode = modeFrom(file.options, items);
  }
  std::string name = path;
  const auto outcome = runInterruptibly<FieldOutcome>(
      [name = std::move(name), file = std::move(file), threads](const std::atomic<bool>& cancel) {
        return sumFile(name, file, threads, cancel);
      },
      OnCancel::Abandon);
  if (!byHeader) {
    return toPython(outcome, filename);
  }
  // (header names, the usage problem or None, the outcome or None).
  py::list names;
  for (const std::string& header : outcome.header) {
    names.append(py::bytes(header));
  }
  if (!outcome.usageProblem.empty()) {
    return py::make_tuple(names, py::bytes(outcome.usageProblem), py::none());
  }
  return py::make_tuple(names, py::none(), toPython(outcome, filename));
}

// (complete, [names]) of the header at the start of a text, or an error
// tuple as toPython gives.
py::tuple readHeaderFromPython(py::handle data, const py::tuple& spec, bool wholeText) {
  const FieldOptions options = optionsFrom(spec);
  const TextView view(data);
  const FieldHeader header = readHeader(view.bytes(), options, wholeText);
  if (!header.error.name.empty()) {
    FieldOutcome outcome;
    outcome.result.error = header.error;
    outcome.result.positionKnown = true;
    outcome.result.position = header.position;
    return toPython(outcome, py::none());
  }
  py::list names;
  for (const std::string& name : header.names) {
    names.append(py::bytes(name));
  }
  return py::make_tuple(header.complete, names);
}

FieldBlockSummary summarizeFromPython(py::handle data, std::uint64_t offset,
                                      const py::tuple& spec) {
  const FieldOptions options = optionsFrom(spec);
  const TextView view(data);
  const py::gil_scoped_release released;
  return FieldBlockSummary::summarize(view.bytes(), offset, options);
}

py::tuple combineFromPython(const py::iterable& summaries, const py::tuple& spec,
                            const py::object& reread) {
  const FieldOptions options = optionsFrom(spec);
  std::vector<FieldBlockSummary> all;
  for (const py::handle summary : summaries) {
    if (!py::isinstance<FieldBlockSummary>(summary)) {
      throw py::type_error("combine_fields takes FieldSummary objects");
    }
    all.push_back(summary.cast<const FieldBlockSummary&>());
  }
  Reread context{reread, std::nullopt};
  FieldOutcome outcome;
  {
    const py::gil_scoped_release released;
    outcome.result = combineFields(all.data(), all.size(), options,
                                   reread.is_none() ? nullptr : &rereadThroughPython, &context);
  }
  if (context.failure) {
    throw std::move(*context.failure);
  }
  return toPython(outcome, py::none());
}

FieldBlockSummary summaryFromBytes(const py::bytes& bytes) {
  FieldBlockSummary summary;
  if (!FieldBlockSummary::deserialize(std::string_view(bytes), summary)) {
    throw py::value_error("not the bytes of a strcalc field summary");
  }
  return summary;
}

}  // namespace

void defineFieldSums(py::module_& module) {
  module.def("sum_fields_of_text", &sumFieldsOfText, py::arg("data"), py::arg("spec"),
             py::arg("threads"));
  module.def("sum_fields_of_file", &sumFieldsOfFile, py::arg("path"), py::arg("spec"),
             py::arg("threads"), py::arg("filename"), py::arg("items") = py::none(),
             py::arg("operand") = py::bytes());
  module.def("read_field_header", &readHeaderFromPython, py::arg("data"), py::arg("spec"),
             py::arg("whole_text"));
  py::class_<FieldBlockSummary>(module, "FieldSummary")
      .def_property_readonly("offset", &FieldBlockSummary::offset)
      .def_property_readonly("length", &FieldBlockSummary::length)
      .def("to_bytes",
           [](const FieldBlockSummary& summary) { return py::bytes(summary.serialize()); })
      .def_static("from_bytes", &summaryFromBytes, py::arg("data"))
      .def(
          "__eq__",
          [](const FieldBlockSummary& a, const py::object& b) -> py::object {
            if (!py::isinstance<FieldBlockSummary>(b)) {
              return py::reinterpret_borrow<py::object>(Py_NotImplemented);
            }
            return py::bool_(a == b.cast<const FieldBlockSummary&>());
          },
          py::is_operator())
      .def("__repr__", [](const FieldBlockSummary& summary) {
        return "strcalc.FieldSummary(offset=" + std::to_string(summary.offset()) +
               ", length=" + std::to_string(summary.length()) + ")";
      });
  module.def("summarize_fields", &summarizeFromPython, py::arg("data"), py::arg("offset"),
             py::arg("spec"));
  module.def("combine_fields", &combineFromPython, py::arg("summaries"), py::arg("spec"),
             py::arg("reread") = py::none());
}

}  // namespace strcalc::python
