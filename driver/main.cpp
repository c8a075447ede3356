// The program: strcalc [OPTION]... OPERAND... sums each operand and prints
// one line per operand; with no argument at all it prints the results of its
// seven fixed texts. See strcalc(1) and docs/command-line.md.
#include <strcalc/call_frames.hpp>
#include <strcalc/runtime.hpp>

#include <string>
#include <vector>

#include "driver/command_line.hpp"
#include "driver/field_operands.hpp"
#include "driver/operand_sum.hpp"
#include "driver/progress.hpp"
#include "driver/seven_cases.hpp"
#include "driver/usage.hpp"
#include "runtime/platform.hpp"

namespace {

// The exit status of a normal end.
constexpr int kProgramResult = 0;

void sumOperands(const strcalc::driver::CommandLine& line) {
  strcalc::FrameGuard frame{"sumOperands", __FILE_NAME__};
  strcalc::driver::Progress progress;
  for (const strcalc::driver::Operand& operand : line.operands) {
    frame.step([&] { strcalc::driver::sumOperand(operand, line.threads, progress); });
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
