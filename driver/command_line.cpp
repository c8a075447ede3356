#include "driver/command_line.hpp"

#include <array>
#include <optional>

#include "runtime/escaped_text.hpp"

namespace strcalc::driver {
namespace {

enum class LongOption { kText, kThreads, kTotal, kTrace, kHelp, kVersion };

struct LongOptionName {
  std::string_view name;
  LongOption option;
  bool takesArgument;
};

constexpr std::array<LongOptionName, 6> kLongOptions{{
    {"text", LongOption::kText, true},
    {"threads", LongOption::kThreads, true},
    {"total", LongOption::kTotal, false},
    {"trace", LongOption::kTrace, false},
    {"help", LongOption::kHelp, false},
    {"version", LongOption::kVersion, false},
}};

// Appended piece by piece: g++ 12 misreads "'" + text + "'" as an overlapping
// copy.
std::string quoted(std::string_view text) {
  std::string result;
  result.reserve(text.size() + 2);
  result += '\'';
  result.append(text);
  result += '\'';
  return result;
}

// A thread count: decimal digits only, from 1 to kMaxThreads.
std::optional<unsigned> threadCount(std::string_view text) {
  if (text.empty() || text.size() > 4) {
    return std::nullopt;
  }
  unsigned value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') {
      return std::nullopt;
    }
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  if (value == 0 || value > kMaxThreads) {
    return std::nullopt;
  }
  return value;
}

class Parser {
 public:
  explicit Parser(std::span<const char* const> args) : args_(args) {}

  CommandLine run() {
    if (args_.empty()) {
      return line_;
    }
    line_.action = CommandLine::Action::kSum;
    bool optionsEnded = false;
    while (next_ < args_.size() && !done()) {
      const std::string_view arg = args_[next_++];
      if (optionsEnded || arg == "-" || !arg.starts_with('-')) {
        addOperand(arg);
      } else if (arg == "--") {
        optionsEnded = true;
      } else if (arg.starts_with("--")) {
        longOption(arg.substr(2));
      } else {
        shortOption(arg.substr(1));
      }
    }
    if (!done() && line_.operands.empty()) {
      fail("missing operand");
    }
    return line_;
  }

 private:
  bool done() const { return line_.action != CommandLine::Action::kSum; }

  void fail(std::string problem) {
    line_.action = CommandLine::Action::kUsageError;
    line_.problem = std::move(problem);
  }

  void addOperand(std::string_view arg) {
    if (arg == "-") {
      line_.operands.push_back({Operand::Kind::kStandardInput, arg});
    } else {
      line_.operands.push_back({Operand::Kind::kFile, arg});
    }
  }

  // The argument of an option: what follows it in the same argument, or the
  // next argument.
  std::optional<std::string_view> takeArgument(std::optional<std::string_view> attached) {
    if (attached) {
      return attached;
    }
    if (next_ < args_.size()) {
      return std::string_view(args_[next_++]);
    }
    return std::nullopt;
  }

  void apply(LongOption option, std::string_view value, std::string_view spelled) {
    switch (option) {
      case LongOption::kText:
        line_.operands.push_back({Operand::Kind::kText, value});
        return;
      case LongOption::kThreads:
        if (const std::optional<unsigned> count = threadCount(value)) {
          line_.threads = *count;
        } else {
          fail("invalid number of threads: " + quoted(value) + " (" + std::string(spelled) +
               " takes 1 to " + std::to_string(kMaxThreads) + ")");
        }
        return;
      case LongOption::kTotal:
        line_.total = true;
        return;
      case LongOption::kTrace:
        line_.trace = true;
        return;
      case LongOption::kHelp:
        line_.action = CommandLine::Action::kHelp;
        return;
      case LongOption::kVersion:
        line_.action = CommandLine::Action::kVersion;
        return;
    }
  }

  // `body` is the option after "--": a name, maybe "=" and an argument.
  void longOption(std::string_view body) {
    const std::size_t equals = body.find('=');
    const std::string_view name = body.substr(0, equals);
    std::optional<std::string_view> attached;
    if (equals != std::string_view::npos) {
      attached = body.substr(equals + 1);
    }
    const LongOptionName* found = nullptr;
    std::string candidates;
    int matches = 0;
    for (const LongOptionName& option : kLongOptions) {
      if (option.name == name) {
        found = &option;
        matches = 1;
        break;
      }
      if (!name.empty() && option.name.starts_with(name)) {
        found = &option;
        ++matches;
        candidates += " '--" + std::string(option.name) + "'";
      }
    }
    if (matches == 0) {
      fail("unrecognized option " + quoted("--" + std::string(body)));
      return;
    }
    if (matches > 1) {
      fail("option " + quoted("--" + std::string(name)) +
           " is ambiguous; possibilities:" + candidates);
      return;
    }
    const std::string spelled = "--" + std::string(found->name);
    if (!found->takesArgument) {
      if (attached) {
        fail("option " + quoted(spelled) + " doesn't allow an argument");
        return;
      }
      apply(found->option, {}, spelled);
      return;
    }
    const std::optional<std::string_view> value = takeArgument(attached);
    if (!value) {
      fail("option " + quoted(spelled) + " requires an argument");
      return;
    }
    apply(found->option, *value, spelled);
  }

  // `body` is the option after "-": a letter, maybe with its argument attached.
  void shortOption(std::string_view body) {
    const char letter = body.front();
    const std::string_view rest = body.substr(1);
    LongOption option{};
    if (letter == 'h') {
      // Acts where it stands, as --help does: whatever follows is not read.
      apply(LongOption::kHelp, {}, "-h");
      return;
    }
    if (letter == 'e') {
      option = LongOption::kText;
    } else if (letter == 'j') {
      option = LongOption::kThreads;
    } else {
      // The whole character, when the letter is one of several bytes.
      const std::size_t length = charLength(body);
      fail("invalid option -- " + quoted(body.substr(0, length > 0 ? length : 1)));
      return;
    }
    const std::optional<std::string_view> value =
        takeArgument(rest.empty() ? std::nullopt : std::optional<std::string_view>(rest));
    if (!value) {
      fail("option requires an argument -- " + quoted(std::string_view(&letter, 1)));
      return;
    }
    std::string spelled = "-";  // appended: g++ 12 misreads "-" + letter as an overlapping copy
    spelled += letter;
    apply(option, *value, spelled);
  }

  std::span<const char* const> args_;
  std::size_t next_ = 0;
  CommandLine line_;
};

}  // namespace

CommandLine parseCommandLine(std::span<const char* const> args) { return Parser(args).run(); }

}  // namespace strcalc::driver
