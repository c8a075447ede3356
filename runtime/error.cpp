#include "runtime/error.hpp"

#include <cstdlib>
#include <utility>

#include "runtime/call_frames.hpp"
#include "runtime/std_streams.hpp"
#include "runtime/trace_line.hpp"

namespace strcalc {
namespace {

// Texts that reports are built in start with this much room, which holds a
// typical report without growing.
constexpr std::size_t kReportReserve = 2000;

std::vector<TraceEntry> captureChain() {
  std::size_t count = 0;
  for (const CallFrame* f = frameHead.load(std::memory_order_acquire); f != nullptr; f = f->link) {
    ++count;
  }
  std::vector<TraceEntry> trace(count);
  std::size_t index = count;
  for (const CallFrame* f = frameHead.load(std::memory_order_acquire); f != nullptr; f = f->link) {
    trace[--index] = {f->procname, f->line.load(std::memory_order_relaxed), f->filename};
  }
  return trace;
}

// Writes the report and exits with status 1. When that write fails, the check
// raises IOError, and this runs once more for the IOError's report. If that
// second report cannot be written either, the stream is beyond help: exit
// without checking again, so a dead standard error cannot recurse.
void reportAndExit(const Error& error) {
  static int reportsUnderWay = 0;
  ++reportsUnderWay;
  const std::string report = unhandledErrorReport(error);
  if (reportsUnderWay == 1) {
    writeErr(report);
  } else {
    writeAll(kStderrFd, report.data(), report.size());
  }
  std::_Exit(1);
}

UnhandledErrorAction unhandledErrorAction = reportAndExit;

}  // namespace

void raise(Error error, std::string_view kind) {
  if (error.name.empty()) {
    error.name = kind;
  }
  if (error.trace.empty()) {
    error.trace = captureChain();
  }
  unhandledErrorAction(error);
  std::_Exit(1);  // an action that returns still ends the run
}

void sysFatal(std::string_view kind, std::string_view message) {
  FrameGuard frame{"sysFatal", __FILE_NAME__};
  frame.step([&] { raise(Error{std::string(kind), std::string(message), {}}, kind); });
  __builtin_unreachable();  // raise does not return
}

std::string traceText(const Error& error) {
  std::string text;
  text.reserve(kReportReserve);
  for (const TraceEntry& entry : error.trace) {
    appendTraceLine(text, entry.filename, entry.line, entry.procname);
  }
  return text;
}

std::string unhandledErrorReport(const Error& error) {
  std::string report = traceText(error);
  report.append("Error: unhandled exception: ");
  report.append(error.msg);
  report.append(" [");
  report.append(error.name);
  report.append("]\n");
  return report;
}

UnhandledErrorAction setUnhandledErrorAction(UnhandledErrorAction action) noexcept {
  return std::exchange(unhandledErrorAction, action);
}

}  // namespace strcalc
