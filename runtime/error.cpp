#include <strcalc/call_frames.hpp>
#include <strcalc/error.hpp>

#include <optional>
#include <utility>

#include "runtime/error_report.hpp"
#include "runtime/escaped_text.hpp"
#include "runtime/fatal_report.hpp"
#include "runtime/platform.hpp"
#include "runtime/program_streams.hpp"
#include "runtime/std_streams.hpp"
#include "runtime/trace_line.hpp"

namespace strcalc {

namespace {

// Texts that reports are built in start with this much room, which holds a
// typical report without growing.
constexpr std::size_t kReportReserve = 2000;

// The number of ThrowErrors guards alive on this thread.
thread_local constinit int throwScopes = 0;

// The calling thread's chain, outermost frame first. Only this thread changes
// it, and it is inside the raise, so nothing moves while it is copied.
std::vector<TraceEntry> captureChain() {
  const CallFrame* const innermost = detail::thisThreadsHead();
  std::size_t count = 0;
  for (const CallFrame* f = innermost; f != nullptr; f = f->link) {
    ++count;
  }
  std::vector<TraceEntry> trace(count);
  std::size_t index = count;
  for (const CallFrame* f = innermost; f != nullptr; f = f->link) {
    trace[--index] = {f->procname, f->line.load(std::memory_order_relaxed), f->filename};
  }
  return trace;
}

// Writes the report and exits with status 1: `report` when it could be
// built, else a report formatted without allocating. The report is the one of
// the process: a raise or a stop on another thread meanwhile waits for this
// one to end it. Before it the program's own buffered output leaves, as exit
// would let it. When the write fails, the check raises IOError, and this runs
// once more on the same thread for the IOError's report. If that second
// report cannot be written either, the stream is beyond help: exit without
// checking again, so a dead standard error cannot recurse.
[[noreturn]] void reportAndExit(const Error& error, std::string_view kind,
                                const std::string* report) noexcept {
  const bool first = claimProcessReport();
  if (first) {
    flushProgramStreams();
  }
  if (report == nullptr) {
    writeUnbuiltReportAndExit(error.trace.data(), error.trace.size(), detail::thisThreadsHead(),
                              error.msg, error.name.empty() ? kind : error.name);
  }
  if (first) {
    try {
      writeErr(*report);
    } catch (...) {  // a raise of the IOError within a ThrowErrors scope
    }
  } else {
    writeAll(kStderrFd, report->data(), report->size());
  }
  // At once, as the stops end it: other threads may be anywhere, holding
  // any lock, and nothing of the process's own shutdown may wait for them.
  platform::endProcess();
}

}  // namespace

void endWithMessage(std::string_view text) noexcept {
  const bool first = claimProcessReport();
  if (first) {
    flushProgramStreams();
    try {
      writeErr(text);
    } catch (...) {  // a raise of the IOError within a ThrowErrors scope
    }
  } else {
    writeAll(kStderrFd, text.data(), text.size());
  }
  platform::endProcess();
}

// What can fail (every allocation) is done before the claim, so a failure
// leaves no claim held; and nothing but the RaisedError of a ThrowErrors scope
// leaves: when the error or its report cannot be built, the report is
// formatted without them and the process ends.
void raise(Error error, std::string_view kind) {
  std::optional<RaisedError> raised;
  std::string report;
  bool built = false;
  try {
    if (error.name.empty()) {
      error.name = kind;
    }
    if (error.trace.empty()) {
      error.trace = captureChain();
    }
    if (throwScopes > 0) {
      raised.emplace(std::move(error));
    } else {
      report = unhandledErrorReport(error, ReportBytes::kEscaped);
    }
    built = true;
  } catch (...) {  // the error is reported without what could not be built
  }
  if (built && raised) {
    throw RaisedError(std::move(*raised));  // moves the record: no allocation but the exception's
  }
  // An error that went into a RaisedError that could not be finished is left
  // valid and empty: the report then says what is left of it.
  // NOLINTNEXTLINE(bugprone-use-after-move)
  reportAndExit(error, kind, built ? &report : nullptr);
}

void sysFatal(std::string_view kind, std::string_view message) {
  FrameGuard frame{"sysFatal", __FILE_NAME__};
  frame.step([&] { raise(Error{std::string(kind), std::string(message), {}}, kind); });
  __builtin_unreachable();  // raise does not return
}

struct RaisedError::Record {
  Error error;
  std::string summary;
};

RaisedError::RaisedError(Error error)
    : record_([&] {
        std::string summary = errorSummary(error);
        return std::make_shared<const Record>(Record{std::move(error), std::move(summary)});
      }()) {}

const char* RaisedError::what() const noexcept { return record_->summary.c_str(); }

const Error& RaisedError::error() const noexcept { return record_->error; }

ThrowErrors::ThrowErrors() noexcept { ++throwScopes; }

ThrowErrors::~ThrowErrors() { --throwScopes; }

std::string traceText(const Error& error) {
  std::string text;
  text.reserve(kReportReserve);
  for (const TraceEntry& entry : error.trace) {
    appendTraceLine(text, entry.filename, entry.line, entry.procname);
  }
  return text;
}

std::string errorSummary(const Error& error) {
  std::string summary = error.msg;
  summary.append(" [");
  summary.append(error.name);
  summary.append("]");
  return summary;
}

std::string unhandledErrorReport(const Error& error, ReportBytes bytes) {
  std::string report = traceText(error);
  report.append("Error: unhandled exception: ");
  if (bytes == ReportBytes::kEscaped) {
    appendEscaped(report, error.msg);
    report.append(" [");
    appendEscaped(report, error.name);
    report.append("]");
  } else {
    report.append(errorSummary(error));
  }
  report.append("\n");
  return report;
}

}  // namespace strcalc
