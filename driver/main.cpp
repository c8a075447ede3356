// The program: strcalc [OPTION]... OPERAND... sums each operand and prints
// one line per operand (and with --total a last line with the sum of them
// all); with no argument at all it prints the results of its seven fixed
// texts. See strcalc(1) and docs/command-line.md.
#include <strcalc/call_frames.hpp>
#include <strcalc/runtime.hpp>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "driver/command_line.hpp"
#include "driver/field_operands.hpp"
#include "driver/operand_error.hpp"
#include "driver/operand_sum.hpp"
#include "driver/progress.hpp"
#include "driver/seven_cases.hpp"
#include "driver/usage.hpp"
#include "runtime/decimal_text.hpp"
#include "runtime/platform.hpp"
#include "runtime/std_streams.hpp"

namespace {

// The exit status of a normal end.
constexpr int kProgramResult = 0;

// The message of a total that leaves the range at an operand, whose own sum
// fits.
constexpr std::string_view kTotalOverflow = "over- or underflow of the total";

void sumOperands(const strcalc::driver::CommandLine& line) {
  strcalc::FrameGuard frame{"sumOperands", __FILE_NAME__};
  const strcalc::driver::ErrorForm form =
      line.trace ? strcalc::driver::ErrorForm::kReport : strcalc::driver::ErrorForm::kOneLine;
  strcalc::driver::Progress progress;
  // The total is a left-to-right fold over the operands' sums, each partial
  // sum checked as Add checks its own: the first that leaves the range ends
  // the run at that operand, whatever the later ones would bring.
  std::int64_t total = 0;
  for (const strcalc::driver::Operand& operand : line.operands) {
    const std::int64_t sum = frame.step(
        [&] { return strcalc::driver::sumOperand(operand, line.threads, progress, form); });
    if (line.total && __builtin_add_overflow(total, sum, &total)) {
      strcalc::driver::OperandError error;
      error.kind = "OverflowError";
      error.name = strcalc::driver::operandName(operand);
      const std::string message = std::string(error.name) + ": " + std::string(kTotalOverflow);
      error.message = message;
      frame.step([&] { strcalc::driver::endWithOperandError(error, form); });
    }
  }
  if (line.total) {
    frame.step([&] {
      strcalc::echoBinSafe({strcalc::intToStr(total)});
      strcalc::checkOutWithReason();
    });
  }
}

// The field mode's run, with its exit status.
int sumFields(const strcalc::driver::CommandLine& line) {
  strcalc::driver::Progress progress;
  return strcalc::driver::sumFieldOperands(line, progress);
}

}  // namespace

int main(int argc, char** argv) {
  strcalc::initRuntime();
  // Kept for the whole run: the operands point into them.
  const std::vector<std::string> words = strcalc::platform::programArguments(argc, argv);
  std::vector<const char*> args;
  args.reserve(words.size());
  for (const std::string& word : words) {
    args.push_back(word.c_str());
  }
  const strcalc::driver::CommandLine line = strcalc::driver::parseCommandLine(args);
  switch (line.action) {
    case strcalc::driver::CommandLine::Action::kSevenCases:
      strcalc::driver::runSevenCases();
      break;
    case strcalc::driver::CommandLine::Action::kSum:
      if (line.fields.on) {
        return sumFields(line);
      }
      sumOperands(line);
      break;
    case strcalc::driver::CommandLine::Action::kHelp:
      strcalc::driver::printHelp();
      break;
    case strcalc::driver::CommandLine::Action::kVersion:
      strcalc::driver::printVersion();
      break;
    case strcalc::driver::CommandLine::Action::kUsageError:
      return strcalc::driver::reportUsageError(line.problem);
  }
  return kProgramResult;
}
