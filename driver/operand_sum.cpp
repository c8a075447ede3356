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
  AddResult result = 0;
  // A regular file of size 0 may still have bytes (those of /proc and other
  // pseudo-filesystems, made as they are read): it is read to its end.
  if (file.regular && file.size > 0) {
    FileText text(file, operand.value);
    result = sumParallel(text, options, &where);
    // What was read is the file's text only if nothing wrote to it meanwhile.
    if (!platform::unchangedSinceOpened(file)) {
      result = Error{"IOError", changedMessage(operand.value), {}};
    } else if (text.disagreedWithSize()) {
      // Its reads and its size disagree while it stays as it was: a file
      // whose size does not tell its length (those of /sys say 4096 bytes
      // whatever they hold). It is read again, to its end.
      options.bytesDone->store(0, std::memory_order_relaxed);
      where = {};
      result = sumFileToEnd(file, operand.value, *options.bytesDone, where);
    }
  } else {
    result = sumStream(file, operand.value, *options.bytesDone, where);
  }
  // A failure ends the run, and a stream's reader may be left behind in a
  // read of the file (sumStream): the file stays open until the process
  // ends, so its descriptor is never closed under that read, nor given to
  // another file meanwhile.
  if (result.ok()) {
    platform::closeInput(file);
  }
  return result;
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
