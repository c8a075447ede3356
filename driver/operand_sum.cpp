#include "driver/operand_sum.hpp"

#include <strcalc/call_frames.hpp>
#include <strcalc/error.hpp>
#include <strcalc/stream_sum.hpp>

#include <atomic>
#include <string>

#include "driver/input_text.hpp"
#include "runtime/decimal_text.hpp"
#include "runtime/platform.hpp"
#include "runtime/std_streams.hpp"

namespace strcalc::driver {
namespace {

// The names that stand for the operands without a file name in messages.
constexpr std::string_view kStandardInputName = "(standard input)";
constexpr std::string_view kTextName = "-e";

std::string_view nameOf(const Operand& operand) {
  switch (operand.kind) {
    case Operand::Kind::kStandardInput:
      return kStandardInputName;
    case Operand::Kind::kText:
      return kTextName;
    case Operand::Kind::kFile:
      break;
  }
  return operand.value;
}

// "NAME:LINE:COLUMN: " before the message of a bad text; an IOError's message
// already names the file.
[[noreturn]] void raiseFailure(Error error, std::string_view name, const TextPosition& where) {
  if (error.name != "IOError") {
    error.msg = std::string(name) + ":" + std::to_string(where.line) + ":" +
                std::to_string(where.column) + ": " + error.msg;
  }
  const std::string kind = error.name;
  raise(std::move(error), kind);
}

AddResult sumFile(const Operand& operand, const ParallelSumOptions& options, Progress& progress,
                  TextPosition& where) {
  const std::string path(operand.value);
  platform::InputFile file;
  int error = 0;
  if (!platform::openInput(path.c_str(), file, error)) {
    return Error{"IOError", ioMessage(operand.value, "", error), {}};
  }
  progress.track(operand.value, file.size, *options.bytesDone, platform::isTerminal(file));
  return sumInputFile(file, operand.value, options, where);
}

}  // namespace

void sumOperand(const Operand& operand, unsigned threads, Progress& progress) {
  FrameGuard frame{"sumOperand", __FILE_NAME__};
  std::atomic<std::uint64_t> done{0};
  ParallelSumOptions options;
  options.threads = threads;
  options.bytesDone = &done;
  TextPosition where;
  AddResult result = 0;
  switch (operand.kind) {
    case Operand::Kind::kText:
      result = frame.step([&] { return sumParallel(operand.value, options, &where); });
      break;
    case Operand::Kind::kStandardInput:
      progress.track(kStandardInputName, 0, done, platform::isTerminal(platform::standardInput()));
      result = frame.step(
          [&] { return sumStream(platform::standardInput(), kStandardInputName, done, where); });
      break;
    case Operand::Kind::kFile:
      result = frame.step([&] { return sumFile(operand, options, progress, where); });
      break;
  }
  progress.clear();
  if (!result.ok()) {
    frame.step([&] { raiseFailure(std::move(result).takeError(), nameOf(operand), where); });
  }
  frame.step([&] {
    echoBinSafe({intToStr(result.value())});
    checkOutWithReason();
  });
}

}  // namespace strcalc::driver
