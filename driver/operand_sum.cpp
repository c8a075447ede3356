#include "driver/operand_sum.hpp"

#include <strcalc/call_frames.hpp>
#include <strcalc/error.hpp>
#include <strcalc/stream_sum.hpp>

#include <atomic>
#include <string>
#include <string_view>

#include "driver/input_text.hpp"
#include "driver/operand_error.hpp"
#include "runtime/decimal_text.hpp"
#include "runtime/platform.hpp"
#include "runtime/std_streams.hpp"

namespace strcalc::driver {
namespace {

// The names that stand for the operands without a file name in messages.
constexpr std::string_view kStandardInputName = "(standard input)";
constexpr std::string_view kTextName = "-e";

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

std::string_view operandName(const Operand& operand) {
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

std::int64_t sumOperand(const Operand& operand, unsigned threads, Progress& progress,
                        ErrorForm form) {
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
    frame.step([&] {
      endWithOperandError(operandErrorOf(result.error(), operandName(operand), where), form);
    });
  }
  frame.step([&] {
    echoBinSafe({intToStr(result.value())});
    checkOutWithReason();
  });
  return result.value();
}

}  // namespace strcalc::driver
