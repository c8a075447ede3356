#include "python/binding/field_sums.hpp"

#include <strcalc/field_sum.hpp>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "python/binding/interruptible.hpp"
#include "python/binding/text_view.hpp"

namespace strcalc::python {
namespace {

namespace py = pybind11;

// A text this long is summed on a thread of its own, interruptibly.
constexpr std::size_t kInterruptibleFrom = std::size_t{8} << 20;
// The block that the streaming field sum is fed at a time.
constexpr std::size_t kStreamBlock = std::size_t{1} << 20;
// How often a read that waits (a pipe) looks at the cancel flag.
constexpr int kPollMilliseconds = 20;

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
  int systemError = 0;  // errno of a failed open, status or read
};

// The outcome as Python values: (None, [sum texts], [names]) for sums, or
// (kind, message bytes, offset, line, column, record, field) for an error
// of the text (the position items None where it is not known); an OSError
// raised for a system's error, ValueError for a UsageError.
py::tuple toPython(const FieldOutcome& outcome, py::handle filename) {
  if (outcome.systemError != 0) {
    errno = outcome.systemError;
    PyErr_SetFromErrnoWithFilenameObject(PyExc_OSError, filename.ptr());
    throw py::error_already_set();
  }
  const FieldSumResult& result = outcome.result;
  if (result.ok()) {
    py::list sums;
    for (const Decimal& sum : result.sums) {
      sums.append(py::str(sum.toString()));
    }
    py::list names;
    for (const std::string& name : result.names) {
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
  return {sumFieldsParallel(text, options, parallel), 0};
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

// A descriptor closed when it goes.
class Descriptor {
 public:
  explicit Descriptor(int fd) noexcept : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) {
      ::close(fd_);
    }
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  [[nodiscard]] int get() const noexcept { return fd_; }

 private:
  int fd_;
};

// A regular file read with pread(2) from several threads; a read asked for
// once `cancel` is set fails, so the sum stops within the read it waits for.
class FileText final : public RandomAccessText {
 public:
  FileText(int fd, std::uint64_t size, const std::atomic<bool>& cancel) noexcept
      : fd_(fd), size_(size), cancel_(cancel) {}

  [[nodiscard]] std::uint64_t size() const noexcept override { return size_; }

  std::ptrdiff_t readAt(std::uint64_t offset, char* buffer, std::size_t count) noexcept override {
    if (cancel_.load(std::memory_order_relaxed)) {
      return fail(ECANCELED);
    }
    for (;;) {
      const ssize_t got = ::pread(fd_, buffer, count, static_cast<off_t>(offset));
      if (got >= 0) {
        return got;
      }
      if (errno != EINTR) {
        return fail(errno);
      }
    }
  }

  [[nodiscard]] std::string failure() const override { return std::strerror(error()); }
  [[nodiscard]] int error() const noexcept { return error_.load(std::memory_order_relaxed); }

 private:
  std::ptrdiff_t fail(int error) noexcept {
    int none = 0;
    error_.compare_exchange_strong(none, error, std::memory_order_relaxed);
    return -1;
  }

  int fd_;
  std::uint64_t size_;
  const std::atomic<bool>& cancel_;
  std::atomic<int> error_{0};
};

// Reads up to `count` bytes, waiting in steps so that a pipe with no data
// does not hold the cancel flag off; -1 with errno ECANCELED once cancelled.
ssize_t readWhenReady(int fd, char* buffer, std::size_t count, const std::atomic<bool>& cancel) {
  for (;;) {
    if (cancel.load(std::memory_order_relaxed)) {
      errno = ECANCELED;
      return -1;
    }
    pollfd ready{fd, POLLIN, 0};
    const int polled = ::poll(&ready, 1, kPollMilliseconds);
    if (polled == 0 || (polled < 0 && errno == EINTR)) {
      continue;
    }
    const ssize_t got = ::read(fd, buffer, count);
    if (got >= 0 || errno != EINTR) {
      return got;
    }
  }
}

FieldOutcome sumInOrder(int fd, const FieldOptions& options, const std::atomic<bool>& cancel) {
  FieldOutcome outcome;
  FieldStreamSum sum(options);
  std::vector<char> block(kStreamBlock);
  for (;;) {
    const ssize_t got = readWhenReady(fd, block.data(), block.size(), cancel);
    if (got < 0) {
      outcome.systemError = errno;
      return outcome;
    }
    if (got == 0 || !sum.feed(std::string_view(block.data(), static_cast<std::size_t>(got)))) {
      break;
    }
  }
  outcome.result = sum.finish();
  return outcome;
}

FieldOutcome sumFile(const std::string& path, const FieldOptions& options, unsigned threads,
                     const std::atomic<bool>& cancel) {
  FieldOutcome outcome;
  const Descriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  struct stat status {};
  if (file.get() < 0 || ::fstat(file.get(), &status) != 0) {
    outcome.systemError = errno;
    return outcome;
  }
  if (S_ISDIR(status.st_mode)) {
    outcome.systemError = EISDIR;
    return outcome;
  }
  if (!S_ISREG(status.st_mode) || status.st_size <= 0) {
    return sumInOrder(file.get(), options, cancel);
  }
  FileText text(file.get(), static_cast<std::uint64_t>(status.st_size), cancel);
  ParallelSumOptions parallel;
  parallel.threads = threads;
  parallel.cancel = &cancel;
  outcome.result = sumFieldsParallel(text, options, parallel);
  if (!outcome.result.ok() && outcome.result.error.name == "IOError" && text.error() != 0) {
    outcome.systemError = text.error();
  }
  return outcome;
}

py::tuple sumFieldsOfFile(const py::bytes& path, const py::tuple& spec, unsigned threads,
                          py::handle filename) {
  FieldOptions options = optionsFrom(spec);
  std::string name = path;
  const auto outcome = runInterruptibly<FieldOutcome>(
      [name = std::move(name), options = std::move(options), threads](
          const std::atomic<bool>& cancel) { return sumFile(name, options, threads, cancel); },
      OnCancel::Abandon);
  return toPython(outcome, filename);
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

// What the reread callback reaches: the caller's function, and the
// exception it raised, raised again once the combination returns.
struct Reread {
  py::object function;
  std::optional<py::error_already_set> failure;
};

bool rereadThroughPython(void* context, std::uint64_t offset, std::uint64_t length,
                         std::string& bytes) {
  auto& reread = *static_cast<Reread*>(context);
  const py::gil_scoped_acquire acquired;
  try {
    const py::object got = reread.function(offset, length);
    const TextView view(got);
    bytes.assign(view.bytes());
    return true;
  } catch (py::error_already_set& failure) {
    reread.failure.emplace(std::move(failure));
    return false;
  }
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
             py::arg("threads"), py::arg("filename"));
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
