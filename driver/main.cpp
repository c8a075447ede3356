// The program: strcalc [OPTION]... OPERAND... sums each operand and prints
// one line per operand; with no argument at all it prints the results of its
// seven fixed texts. See strcalc(1) and docs/command-line.md.
#include <strcalc/call_frames.hpp>
#include <strcalc/runtime.hpp>

#include <span>

#include "driver/command_line.hpp"
#include "driver/operand_sum.hpp"
#include "driver/progress.hpp"
#include "driver/seven_cases.hpp"
#include "driver/usage.hpp"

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

}  // namespace

int main(int argc, char** argv) {
  strcalc::initRuntime();
  const std::span<const char* const> args(argv + (argc > 0 ? 1 : 0),
                                          static_cast<std::size_t>(argc > 0 ? argc - 1 : 0));
  const strcalc::driver::CommandLine line = strcalc::driver::parseCommandLine(args);
  switch (line.action) {
    case strcalc::driver::CommandLine::Action::kSevenCases:
      strcalc::driver::runSevenCases();
      break;
    case strcalc::driver::CommandLine::Action::kSum:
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
