#include "driver/field_operands.hpp"

#include <strcalc/call_frames.hpp>
#include <strcalc/field_sum.hpp>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "driver/field_sink.hpp"
#include "driver/input_text.hpp"
#include "driver/operand_error.hpp"
#include "driver/operand_sum.hpp"
#include "driver/usage.hpp"
#include "runtime/escaped_text.hpp"
#include "runtime/platform.hpp"
#include "runtime/std_streams.hpp"

namespace strcalc::driver {
namespace {

// The names that stand for the operands without a file name in messages.
constexpr std::string_view kStandardInputName = "(standard input)";
constexpr std::string_view kTextName = "-e";

// The message of a total that leaves the range at an operand, whose own sums
// fit.
constexpr std::string_view kTotalOverflow = "over- or underflow of the total";

// A regular file's header is looked for in reads of this size, then twice
// as much, and so on, until its first record ends.
constexpr std::size_t kHeaderRead = std::size_t{64} << 10;

// Reads a regular file's header with reads at offsets, from 0, into
// `sums.header`, and selects the fields; false when the run stops here (a
// bad header, a read that fails, a selection the header does not allow).
bool selectFromFileHeader(FileText& text, const FieldModeOptions& mode, std::string_view name,
                          OperandSums& sums) {
  std::string start;
  std::size_t want = kHeaderRead;
  for (;;) {
    const std::uint64_t size = text.size();
    const std::size_t count =
        static_cast<std::size_t>(std::min<std::uint64_t>(want - start.size(), size - start.size()));
    const std::size_t had = start.size();
    start.resize(had + count);
    const std::ptrdiff_t got = text.readAt(had, start.data() + had, count);
    if (got < 0) {
      sums.result = fieldFailure(Error{"IOError", text.failure(), {}});
      return false;
    }
    start.resize(had + static_cast<std::size_t>(got));
    const bool whole = start.size() >= size || static_cast<std::size_t>(got) < count;
    FieldHeader header = readHeader(start, libraryOptions(mode), whole);
    if (!header.error.name.empty()) {
      sums.result = fieldFailure(std::move(header.error));
      sums.result.positionKnown = true;
      sums.result.position = header.position;
      return false;
    }
    if (header.complete || whole) {
      sums.header = std::move(header.names);
      return selectOperandFields(mode, &sums.header, name, sums);
    }
    want *= 2;
  }
}

class FieldRun {
 public:
  FieldRun(const CommandLine& line, Progress& progress)
      : line_(line),
        mode_(line.fields),
        progress_(progress),
        form_(line.trace ? ErrorForm::kReport : ErrorForm::kOneLine) {}

  int run() {
    FrameGuard frame{"sumFieldOperands", __FILE_NAME__};
    for (const Operand& operand : line_.operands) {
      const int status = frame.step([&] { return sumOperand(operand); });
      if (status != 0) {
        return status;
      }
    }
    if (line_.total) {
      frame.step([&] { printLine(totals_); });
    }
    return 0;
  }

 private:
  int sumOperand(const Operand& operand) {
    std::atomic<std::uint64_t> done{0};
    OperandSums sums;
    switch (operand.kind) {
      case Operand::Kind::kText:
        sumText(operand.value, sums);
        break;
      case Operand::Kind::kStandardInput: {
        progress_.track(kStandardInputName, 0, done,
                        platform::isTerminal(platform::standardInput()));
        sumStream(platform::standardInput(), kStandardInputName, done, sums);
        break;
      }
      case Operand::Kind::kFile:
        sumFile(operand, done, sums);
        break;
    }
    progress_.clear();
    if (!sums.usageProblem.empty()) {
      return reportUsageError(sums.usageProblem);
    }
    if (!sums.result.ok()) {
      endWithFailure(sums, operandName(operand));
    }
    printSums(sums);
    if (line_.total) {
      addToTotals(sums.result.sums, operandName(operand));
    }
    return 0;
  }

  // Each field's total: a left-to-right fold over the operands' sums, each
  // step checked as the sums' own are; the first that leaves the range ends
  // the run at that operand, after its own line.
  void addToTotals(const std::vector<Decimal>& sums, std::string_view name) {
    if (totals_.empty()) {
      totals_.resize(sums.size());
    }
    for (std::size_t i = 0; i < sums.size() && i < totals_.size(); ++i) {
      if (!Decimal::add(totals_[i], sums[i], totals_[i])) {
        OperandError error;
        error.kind = "OverflowError";
        error.name = name;
        const std::string message = std::string(name) + ": " + std::string(kTotalOverflow);
        error.message = message;
        endWithOperandError(error, form_);
      }
    }
  }

  void sumText(std::string_view text, OperandSums& sums) {
    FieldOptions options = libraryOptions(mode_);
    if (mode_.header) {
      FieldHeader header = readHeader(text, options, true);
      if (!header.error.name.empty()) {
        sums.result = fieldFailure(std::move(header.error));
        sums.result.positionKnown = true;
        sums.result.position = header.position;
        return;
      }
      sums.header = std::move(header.names);
    }
    if (!selectOperandFields(mode_, mode_.header ? &sums.header : nullptr, kTextName, sums)) {
      return;
    }
    options.fields = sums.fields;
    ParallelSumOptions parallel;
    parallel.threads = line_.threads;
    sums.result = sumFieldsParallel(text, options, parallel);
  }

  void sumStream(const platform::InputFile& file, std::string_view name,
                 std::atomic<std::uint64_t>& done, OperandSums& sums) {
    FieldSink sink(mode_, name, sums);
    if (std::optional<Error> failed = readStream(file, name, done, sink)) {
      sums.result = fieldFailure(std::move(*failed));
      return;
    }
    sink.finish();
  }

  void sumFile(const Operand& operand, std::atomic<std::uint64_t>& done, OperandSums& sums) {
    const std::string path(operand.value);
    platform::InputFile file;
    int error = 0;
    if (!platform::openInput(path.c_str(), file, error)) {
      sums.result = fieldFailure(Error{"IOError", ioMessage(operand.value, "", error), {}});
      return;
    }
    progress_.track(operand.value, file.size, done, platform::isTerminal(file));
    // A regular file of size 0 may still have bytes (those of /proc and
    // other pseudo-filesystems, made as they are read): it is read to its
    // end.
    if (file.regular && file.size > 0) {
      sumRegularFile(file, operand.value, done, sums);
    } else {
      sumStream(file, operand.value, done, sums);
    }
    // A failure ends the run, and a stream's reader may be left behind in a
    // read of the file (readStream): the file then stays open until the
    // process ends, so its descriptor is never closed under that read.
    if (sums.result.ok() && sums.usageProblem.empty()) {
      platform::closeInput(file);
    }
  }

  void sumRegularFile(const platform::InputFile& file, std::string_view name,
                      std::atomic<std::uint64_t>& done, OperandSums& sums) {
    FileText text(file, name);
    const bool selected = mode_.header ? selectFromFileHeader(text, mode_, name, sums)
                                       : selectOperandFields(mode_, nullptr, name, sums);
    if (selected) {
      FieldOptions options = libraryOptions(mode_);
      options.fields = sums.fields;
      ParallelSumOptions parallel;
      parallel.threads = line_.threads;
      parallel.bytesDone = &done;
      sums.result = sumFieldsParallel(text, options, parallel);
    }
    const OffsetReads read = checkOffsetReads(file, text);
    if (read == OffsetReads::kChanged) {
      sums = OperandSums{};
      sums.result = fieldFailure(Error{"IOError", changedMessage(name), {}});
    } else if (read == OffsetReads::kReadAgain) {
      done.store(0, std::memory_order_relaxed);
      sums = OperandSums{};
      FieldSink sink(mode_, name, sums);
      if (std::optional<Error> failed = readFileToEnd(file, name, done, sink)) {
        sums.result = fieldFailure(std::move(*failed));
        return;
      }
      sink.finish();
    }
  }

  // Ends the run for an operand that failed: "strcalc: NAME:LINE:COLUMN:
  // field N ("HEADER NAME"): MESSAGE" in one line (or the runtime's report
  // with --trace), "strcalc: NAME: REASON" for a file that cannot be read;
  // status 1.
  [[noreturn]] void endWithFailure(const OperandSums& sums, std::string_view name) const {
    const FieldSumResult& result = sums.result;
    std::string message;
    OperandError error;
    error.kind = result.error.name;
    error.name = name;
    if (result.positionKnown) {
      const FieldPosition& at = result.position;
      error.line = at.line;
      error.column = at.column;
      if (at.field > 0) {
        message = "field " + std::to_string(at.field);
        if (at.field <= sums.header.size()) {
          message += " (\"" + sums.header[at.field - 1] + "\")";
        }
        message += ": ";
      }
    }
    message += result.error.msg;
    error.message = message;
    endWithOperandError(error, form_);
  }

  void printSums(const OperandSums& sums) {
    const char separator = mode_.delimiter;
    if (mode_.header && !namesPrinted_) {
      namesPrinted_ = true;
      std::string names;
      for (std::size_t i = 0; i < sums.fields.size(); ++i) {
        if (i > 0) {
          names += separator;
        }
        const std::size_t field = sums.fields[i];
        names += csvField(field < sums.header.size() ? sums.header[field] : std::string());
      }
      // Names are the input's bytes: shown escaped on a terminal, where they
      // could move the cursor, and as they are when they go to a file or pipe.
      if (platform::isTerminal(kStdoutFd)) {
        names = escapedText(names);
      }
      echoBinSafe({names});
      checkOutWithReason();
    }
    printLine(sums.result.sums);
  }

  // One line of sums, separated by the delimiter.
  void printLine(const std::vector<Decimal>& sums) const {
    std::string line;
    const char point = mode_.decimalComma ? ',' : '.';
    for (std::size_t i = 0; i < sums.size(); ++i) {
      if (i > 0) {
        line += mode_.delimiter;
      }
      line += sums[i].toString(point);
    }
    echoBinSafe({line});
    checkOutWithReason();
  }

  // A name as a CSV field: quoted, its quotes doubled, when it holds the
  // delimiter, a quote or a line end (or is empty among others).
  [[nodiscard]] std::string csvField(const std::string& name) const {
    if (name.find_first_of(std::string{mode_.delimiter, '"', '\r', '\n'}) == std::string::npos) {
      return name;
    }
    std::string quoted = "\"";
    for (const char c : name) {
      quoted += c;
      if (c == '"') {
        quoted += '"';
      }
    }
    quoted += '"';
    return quoted;
  }

  const CommandLine& line_;
  const FieldModeOptions& mode_;
  Progress& progress_;
  ErrorForm form_;
  bool namesPrinted_ = false;
  std::vector<Decimal> totals_;
};

}  // namespace

int sumFieldOperands(const CommandLine& line, Progress& progress) {
  return FieldRun(line, progress).run();
}

}  // namespace strcalc::driver
