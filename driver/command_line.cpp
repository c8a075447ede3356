/*
 * Turns the program's arguments into one CommandLine: what to do, the operands in order, and the
 * options. A single pass walks the arguments, and short and long spellings meet in the same apply
 * step, which stores the value or hands it to the field mode's part. The action doubles as the
 * parser's state: while it is kSum reading goes on, and help, version or a usage error ends it at
 * once. Rules that involve several options are checked only after the last argument, so the order
 * in which those are given doesn't matter.
 */
#include "driver/command_line.hpp"

#include <array>
#include <optional>

#include "runtime/escaped_text.hpp"

namespace strcalc::driver {
namespace {

enum class LongOption {
  kText,
  kThreads,
  kTotal,
  kTrace,
  kHelp,
  kVersion,
  kFields,
  kDelimiter,
  kTsv,
  kHeader,
  kNa,
  kDecimalComma,
  kThousands,
};

// One row for each long option. takesArgument decides whether the parser fetches a value or
// refuses an attached one.
struct LongOptionName {
  std::string_view name;
  LongOption option;
  bool takesArgument;
};

constexpr std::array<LongOptionName, 13> kLongOptions{{
    {"text", LongOption::kText, true},
    {"threads", LongOption::kThreads, true},
    {"total", LongOption::kTotal, false},
    {"trace", LongOption::kTrace, false},
    {"help", LongOption::kHelp, false},
    {"version", LongOption::kVersion, false},
    {"fields", LongOption::kFields, true},
    {"delimiter", LongOption::kDelimiter, true},
    {"tsv", LongOption::kTsv, false},
    {"header", LongOption::kHeader, false},
    {"na", LongOption::kNa, true},
    {"decimal-comma", LongOption::kDecimalComma, false},
    {"thousands", LongOption::kThousands, true},
}};

// A thread count: decimal digits only, from 1 to kMaxThreads.
std::optional<unsigned> threadCount(std::string_view text) {
  // At most four digits keep the value below 10000, so the loop can't overflow. Leading zeros
  // count towards the four: "0008" is 8, "00008" is refused.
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

// Good for one run: line_ gathers the result and next_ moves forward only, shared by the main loop
// and by options that take the argument after them.
class Parser {
 public:
  explicit Parser(std::span<const char* const> args) : args_(args) {}

  CommandLine run() {
    if (args_.empty()) {
      return line_;
    }
    // Must be set before the loop, since done() reads any other action as the end of parsing.
    line_.action = CommandLine::Action::kSum;
    bool optionsEnded = false;
    while (next_ < args_.size() && !done()) {
      const std::string_view arg = args_[next_++];
      // A lone "-" is an operand, not an option. After "--" even "-x" names a file, though "-"
      // still means standard input.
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
    // Skipped after help, version or an error, which need no operand, and so an earlier problem
    // isn't replaced by this one.
    if (!done() && line_.operands.empty()) {
      fail("missing operand");
    }
    if (!done()) {
      checkFieldOptions();
    }
    return line_;
  }

 private:
  bool done() const { return line_.action != CommandLine::Action::kSum; }

  // Only records the problem; the caller has to return by itself. A second call would overwrite
  // the first message.
  void fail(std::string problem) {
    line_.action = CommandLine::Action::kUsageError;
    line_.problem = std::move(problem);
  }

  // What the field mode's options say together, once all are read.
  void checkFieldOptions() {
    FieldModeOptions& fields = line_.fields;
    if (!fields.on) {
      // Field options without a list are an error, not ignored. Testing this at the end lets
      // "--tsv -f 2" pass as well as "-f 2 --tsv".
      if (!fieldOptionSeen_.empty()) {
        fail("option " + quoted(fieldOptionSeen_) + " needs -f LIST (--fields)");
      }
      return;
    }
    // Without a header the selection is known now.
    std::string problem;
    if (!fields.header && !selectFields(fields.items, nullptr, {}, problem)) {
      fail(std::move(problem));
      return;
    }
    const char decimalMark = fields.decimalComma ? ',' : '.';
    // With both set to a comma, 1,5 could be one number or two fields.
    if (fields.decimalComma && fields.delimiter == ',') {
      fail("--decimal-comma needs another delimiter than ',' (-d CHAR or --tsv)");
      return;
    }
    if (fields.thousands) {
      const char mark = *fields.thousands;
      // The forbidden mark follows the decimal one: ',' is refused with --decimal-comma and '.'
      // without it.
      if (mark == decimalMark) {
        fail("the thousands separator " + quoted(std::string_view(&mark, 1)) +
             " is the decimal mark");
      } else if ((mark >= '0' && mark <= '9') || mark == '+' || mark == '-' || mark == '"' ||
                 mark == '\r' || mark == '\n') {
        fail("invalid thousands separator " + quoted(std::string_view(&mark, 1)));
      }
    }
  }

  // A delimiter or a thousands separator: one byte.
  std::optional<char> oneByte(std::string_view value, std::string_view spelled,
                              std::string_view what) {
    // Counts bytes, not characters, so an empty value and a character of several UTF-8 bytes are
    // both refused.
    if (value.size() == 1) {
      return value.front();
    }
    std::string problem = "the " + std::string(what) + " must be a single byte: " + quoted(value) +
                          " (" + std::string(spelled) + ")";
    // This is a backslash and a letter t, two bytes, as a shell passes them on from '\t' in plain
    // quotes.
    if (value == "\\t") {
      problem += "; for a tab, give --tsv";
    }
    fail(std::move(problem));
    return std::nullopt;
  }

  void applyField(LongOption option, std::string_view value, std::string_view spelled) {
    FieldModeOptions& fields = line_.fields;
    // Keeps the first such option as spelled, for the message given when no list of fields ever
    // comes.
    if (option != LongOption::kFields && fieldOptionSeen_.empty()) {
      fieldOptionSeen_ = spelled;
    }
    switch (option) {
      case LongOption::kFields: {
        // fields.on is set only once a list has parsed, so here it means an earlier -f or
        // --fields.
        if (fields.on) {
          fail("only one list of fields may be given");
          return;
        }
        std::string problem;
        std::optional<std::vector<FieldItem>> items = parseFieldList(value, problem);
        if (!items) {
          fail(std::move(problem));
          return;
        }
        fields.on = true;
        fields.items = std::move(*items);
        return;
      }
      case LongOption::kDelimiter:
        // No else is needed: when oneByte gives nothing it has already recorded the failure.
        if (const std::optional<char> delimiter = oneByte(value, spelled, "delimiter")) {
          if (*delimiter == '"' || *delimiter == '\r' || *delimiter == '\n') {
            fail("invalid delimiter " + quoted(value) + " (it would cut quotes or line ends)");
            return;
          }
          fields.delimiter = *delimiter;
        }
        return;
      case LongOption::kTsv:
        // Shares its place with -d, so the later of the two wins.
        fields.delimiter = '\t';
        return;
      case LongOption::kHeader:
        fields.header = true;
        return;
      case LongOption::kNa:
        // Adds to the list, so the option may be repeated, unlike --fields.
        fields.na.emplace_back(value);
        return;
      case LongOption::kDecimalComma:
        fields.decimalComma = true;
        return;
      case LongOption::kThousands:
        if (const std::optional<char> mark = oneByte(value, spelled, "thousands separator")) {
          fields.thousands = *mark;
        }
        return;
      default:
        return;
    }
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
    // An attached argument counts even when empty: "--text=" gives an empty text and leaves the
    // next argument alone.
    if (attached) {
      return attached;
    }
    // Taken whatever it looks like, so "-e -5" gives the text "-5". Moving next_ keeps the main
    // loop from reading it again as an option.
    if (next_ < args_.size()) {
      return std::string_view(args_[next_++]);
    }
    return std::nullopt;
  }

  void apply(LongOption option, std::string_view value, std::string_view spelled) {
    switch (option) {
      case LongOption::kText:
        // Texts join the same list as files, so operands keep the order they were given in.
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
      case LongOption::kFields:
      case LongOption::kDelimiter:
      case LongOption::kTsv:
      case LongOption::kHeader:
      case LongOption::kNa:
      case LongOption::kDecimalComma:
      case LongOption::kThousands:
        applyField(option, value, spelled);
        return;
    }
  }

  // `body` is the option after "--": a name, maybe "=" and an argument.
  void longOption(std::string_view body) {
    // Cuts at the first '=' only: "--text=1=2" has the argument "1=2". With no '=' the position is
    // npos and the name is the whole body.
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
      // An exact name wins over prefixes met earlier in the table, hence the count set back to 1.
      if (option.name == name) {
        found = &option;
        matches = 1;
        break;
      }
      // A unique beginning is enough: "--v" is --version, while "--he" fits both --help and
      // --header and is refused. An empty name, as in "--=x", would be a prefix of every option,
      // so it matches none.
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
    // Later messages show the full name even when the user gave a shortened one.
    const std::string spelled = "--" + std::string(found->name);
    if (!found->takesArgument) {
      // Tests that an '=' was there, not that text followed it, so "--total=" is refused too.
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
    // The body is never empty here: run treats a lone "-" as an operand, and the call below for
    // the letters after H tests for them first.
    const char letter = body.front();
    const std::string_view rest = body.substr(1);
    LongOption option{};
    if (letter == 'h') {
      // Acts where it stands, as --help does: whatever follows is not read.
      apply(LongOption::kHelp, {}, "-h");
      return;
    }
    if (letter == 'H') {
      // A letter without an argument: the letters after it are options too.
      apply(LongOption::kHeader, {}, "-H");
      // In "-Hf2" this call sees "f2" and reads f with the argument 2.
      if (!rest.empty() && !done()) {
        shortOption(rest);
      }
      return;
    }
    // These four letters need an argument, so the rest of the body belongs to it and is not read
    // as more letters: "-j4" is j with 4.
    if (letter == 'e') {
      option = LongOption::kText;
    } else if (letter == 'j') {
      option = LongOption::kThreads;
    } else if (letter == 'f') {
      option = LongOption::kFields;
    } else if (letter == 'd') {
      option = LongOption::kDelimiter;
    } else {
      // The whole character, when the letter is one of several bytes.
      const std::size_t length = charLength(body);
      fail("invalid option -- " + quoted(body.substr(0, length > 0 ? length : 1)));
      return;
    }
    // An empty rest must become nullopt; passed as an empty view it would count as an attached
    // argument, and "-j 4" would fail.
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
  // Index of the first argument not yet taken.
  std::size_t next_ = 0;
  CommandLine line_;
  std::string fieldOptionSeen_;  // the first field-mode option other than -f, as spelled
};

}  // namespace

CommandLine parseCommandLine(std::span<const char* const> args) { return Parser(args).run(); }

}  // namespace strcalc::driver
