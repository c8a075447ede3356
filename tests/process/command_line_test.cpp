// The program's command line, run as a user runs it: operands, options,
// usage errors, where a failing piece starts, and files that cannot be read.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "support/build_facts.hpp"
#include "support/program_files.hpp"
#include "support/subprocess.hpp"

namespace strcalc::testing {
namespace {

namespace fs = std::filesystem;

// Restores the locked file's permissions, so that its directory can go.
class CommandLine : public ProgramFiles {
 protected:
  // Runs after a skipped or failed body too, so the early GTEST_SKIP returns in these tests leave
  // nothing locked. Most tests never create locked.txt; the overload with an error_code reports
  // that without throwing, and the error is dropped. The base class's TearDown has to come last,
  // when the permissions are back.
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::permissions(dir_ / "locked.txt", std::filesystem::perms::owner_all, ignored);
    ProgramFiles::TearDown();
  }
};

// With `repeats`, the text is fed to the child over and over, which makes an input that never
// ends; otherwise it is given once.
ProcessOptions withInput(std::string text, bool repeats = false) {
  ProcessOptions options;
  options.stdinText = std::move(text);
  options.stdinRepeats = repeats;
  return options;
}

// An operand's error with --trace: the runtime's report, from the frame of
// the operand's sum.
void expectReport(const ProcessResult& result, const std::string& out, const std::string& message,
                  const std::string& kind) {
  // The frames above the sum vary with the build, so only the report's end is compared exactly,
  // and the trace is searched for one frame. The blank before the name and the newline after it
  // make the match a whole word: a line that ends in "sumOperands" does not satisfy it.
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_EQ(result.out, out);
  EXPECT_TRUE(result.err.ends_with(reportEnd(message, kind))) << result.err;
  EXPECT_NE(result.err.find(" sumOperand\n"), std::string::npos) << result.err;
}

// An operand's error by default: one line, "strcalc: MESSAGE", and no trace.
void expectOneLine(const ProcessResult& result, const std::string& out,
                   const std::string& message) {
  // Standard error is compared whole, so a trace or a second line fails here. A note such as "
  // (ends with a blank)" must already be part of `message`.
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_EQ(result.out, out);
  EXPECT_EQ(result.err, "strcalc: " + message + "\n");
}

// The arguments with --trace in front.
std::vector<std::string> traced(const std::vector<std::string>& args) {
  // In front, the option cannot land behind a "--" in `args`, after which it would be read as a
  // file name.
  std::vector<std::string> with{"--trace"};
  with.insert(with.end(), args.begin(), args.end());
  return with;
}

TEST_F(CommandLine, PrintsOneLineWithTheSumOfEachOperandInOrder) {
  // The empty piece between the two newlines, and the nothing after the last one, add 0: 1 + 2 + 3
  // + 4 = 10.
  const std::string numbers = file("numbers.txt", "1\n2\n\n3,4\n");
  const std::string empty = file("empty.txt", "");
  // The partial sums are 9223372036854775807, 0 and -1, so the sum touches the top of the range
  // without leaving it.
  const std::string extremes = file("extremes.txt", "9223372036854775807\n-9223372036854775807,-1");
  struct Case {
    std::vector<std::string> args;
    std::string input;
    std::string out;
  };
  // "--te" is the shortest prefix that means --text alone, since "--t" also fits --threads and
  // others. An underscore between digits is skipped, so 1_000 is 1000. "-" still means standard
  // input after "--", and options may follow operands, as in `numbers, "--threads=8"`.
  const std::vector<Case> cases = {
      {{"-e", "1,2"}, "", "3\n"},
      {{"-e", ""}, "", "0\n"},
      {{"-e1,2,3"}, "", "6\n"},
      {{"--text=1\n2"}, "", "3\n"},
      {{"--text", "-5,+7"}, "", "2\n"},
      {{"--te=1_000"}, "", "1000\n"},
      {{"-e", "1", "-e", "2", "-e", "-3"}, "", "1\n2\n-3\n"},
      {{numbers}, "", "10\n"},
      {{empty}, "", "0\n"},
      {{extremes}, "", "-1\n"},
      {{"-"}, "5,5\n", "10\n"},
      {{"-"}, "", "0\n"},
      {{"--", "-"}, "4\n", "4\n"},
      {{numbers, "-e", "7", "-", empty}, "1,1", "10\n7\n2\n0\n"},
      {{"-j", "1", numbers}, "", "10\n"},
      {{numbers, "--threads=8"}, "", "10\n"},
      {{"-j3", numbers, numbers}, "", "10\n10\n"},
  };
  // Standard error must stay empty as well, so a warning beside the right sum would fail the case.
  for (const Case& c : cases) {
    const ProcessResult result = runProgram(c.args, withInput(c.input));
    EXPECT_EQ(result.out, c.out) << c.args.front();
    EXPECT_EQ(result.err, "") << c.args.front();
    EXPECT_EQ(result.exitStatus, 0) << c.args.front();
  }
}

TEST_F(CommandLine, SumsALargeFileAlikeOnEveryThreadCountAndThroughStandardInput) {
  // Pieces of every length and both signs, so that blocks end everywhere.
  std::mt19937_64 random(21);
  std::string text;
  // The expected sum is kept here in 64 bits and cannot overflow: 200000 values of at most 10^12
  // in size come to at most 2 * 10^17, far below 9.2 * 10^18.
  std::int64_t sum = 0;
  for (int i = 0; i < 200000; ++i) {
    // The remainder, 0 to 2 * 10^12, is moved to -10^12 to 10^12 and then shifted right by 0 to 39
    // bits, which spreads the lengths from one digit to thirteen. The left operand of >> is
    // evaluated before the right one, so the two draws come in a fixed order and the seed gives
    // the same text on each platform.
    const std::int64_t value =
        (static_cast<std::int64_t>(random() % 2000000000001ULL) - 1000000000000LL) >>
        static_cast<int>(random() % 40);
    sum += value;
    text += std::to_string(value);
    // Every seventh value is followed by two commas, which puts an empty piece into the text. So i
    // = 0 gives ",,", i = 1 a newline, i = 3 a comma, and i = 21 again ",,", because the test for
    // 7 comes first.
    text += (i % 7 == 0) ? ",," : (i % 3 == 0 ? "," : "\n");
  }
  const std::string path = file("large.txt", text);
  const std::string expected = std::to_string(sum) + "\n";
  // The sum must not depend on how the file is divided among threads, so one expected line serves
  // the four counts.
  for (const char* threads : {"1", "2", "4", "8"}) {
    const ProcessResult result = runProgram({"-j", threads, path});
    EXPECT_EQ(result.out, expected) << threads;
    EXPECT_EQ(result.exitStatus, 0) << threads;
  }
  // No -j here, so this run also covers the default number of threads.
  const ProcessResult piped = runProgram({"-"}, withInput(text));
  EXPECT_EQ(piped.out, expected);
  EXPECT_EQ(piped.exitStatus, 0);
}

TEST_F(CommandLine, ReportsTheFirstFailingOperandWhereItsPieceStarts) {
  // Positions are LINE:COLUMN, both counted from 1. "4x" is on the third line after "30,", which
  // takes columns 1 to 3, so it is reported at 3:4.
  const std::string bad = file("bad.txt", "10\n20\n30,4x,5\n");
  // Only the comma and the newline separate pieces. The carriage return stays in the piece, which
  // makes "1\r" invalid, and the message shows it escaped.
  const std::string crlf = file("crlf.txt", "1\r\n2\r\n");
  const std::string huge = file("huge.txt", "1\n" + std::string(100, '7') + "\n");
  struct Case {
    std::vector<std::string> args;
    std::string input;
    std::string out;  // the lines of the operands before the failing one
    std::string message;
    std::string kind;
    std::string note;  // after the message in its one line
  };
  // A piece is shown up to 64 characters, and a longer one is cut there and followed by "...".
  // With one more character, `cut` is just long enough to be cut.
  const std::string cut(64, 'z');
  // An overflow is placed at the piece that takes the sum out of range. 9223372036854775807 fills
  // columns 1 to 19 and its comma column 20, so the 1 after it is at 21; the smallest value has a
  // sign more, which makes it 22. In "1,9223372036854775808" the second piece is out of range by
  // itself, at column 3.
  const std::vector<Case> cases = {
      {{"-e", "1,2", "-e", "1,x"}, "", "3\n", "-e:1:3: invalid integer: x", "ValueError", ""},
      {{"-e", "1\n22\n3,abc"}, "", "", "-e:3:3: invalid integer: abc", "ValueError", ""},
      {{"-e", "1,,2,"}, "", "3\n", "", "", ""},  // no failure: see below
      {{bad}, "", "", shown(bad) + ":3:4: invalid integer: 4x", "ValueError", ""},
      {{crlf}, "", "", shown(crlf) + ":1:1: invalid integer: 1\\r", "ValueError", ""},
      {{"-"}, "1\r\n", "", "(standard input):1:1: invalid integer: 1\\r", "ValueError", ""},
      {{"-e", "9223372036854775807\n1"}, "", "", "-e:2:1: over- or underflow", "OverflowError", ""},
      // An overflowing partial sum comes before the bad piece after it.
      {{"-e", "9223372036854775807,1,x"},
       "",
       "",
       "-e:1:21: over- or underflow",
       "OverflowError",
       ""},
      {{"-e", "1,9223372036854775808"}, "", "", "-e:1:3: over- or underflow", "OverflowError", ""},
      {{"-e", "-9223372036854775808,-1"},
       "",
       "",
       "-e:1:22: over- or underflow",
       "OverflowError",
       ""},
      {{"-e", "7,_1"}, "", "", "-e:1:3: invalid integer: _1", "ValueError", ""},
      {{"-e", "0x10"}, "", "", "-e:1:1: invalid integer: 0x10", "ValueError", ""},
      {{"-e", "1e3"}, "", "", "-e:1:1: invalid integer: 1e3", "ValueError", ""},
      {{"-e", "+"}, "", "", "-e:1:1: invalid integer: +", "ValueError", ""},
      {{"-e", "2,3\n" + cut + "x"},
       "",
       "",
       "-e:2:1: invalid integer: " + cut + "...",
       "ValueError",
       ""},
      {{"-e", "1", huge}, "", "1\n", shown(huge) + ":2:1: over- or underflow", "OverflowError", ""},
      // Blanks at a piece's ends show as nothing: the one line says so.
      {{"-e", "1, 2"},
       "",
       "",
       "-e:1:3: invalid integer:  2",
       "ValueError",
       " (starts with a blank)"},
      {{"-e", "3 "}, "", "", "-e:1:1: invalid integer: 3 ", "ValueError", " (ends with a blank)"},
      {{"-e", "1\n 4 ,5"},
       "",
       "",
       "-e:2:1: invalid integer:  4 ",
       "ValueError",
       " (starts and ends with a blank)"},
      {{"-e", "1,  "}, "", "", "-e:1:3: invalid integer:   ", "ValueError", " (only blanks)"},
      {{"-e", "4 2"}, "", "", "-e:1:1: invalid integer: 4 2", "ValueError", ""},  // inside: visible
      // A cut piece ends in "...", which shows a last blank.
      {{"-e", cut + std::string(10, ' ')},
       "",
       "",
       "-e:1:1: invalid integer: " + cut + "...",
       "ValueError",
       ""},
      {{"-e", std::string(63, 'z') + std::string(2, ' ')},
       "",
       "",
       "-e:1:1: invalid integer: " + std::string(63, 'z') + " ...",
       "ValueError",
       ""},
      // The tab is shown escaped, so it needs no note.
      {{"-e", "\t5"}, "", "", "-e:1:1: invalid integer: \\t5", "ValueError", ""},
  };
  for (const Case& c : cases) {
    const ProcessResult result = runProgram(c.args, withInput(c.input));
    // An empty `kind` marks a case that succeeds. It has neither a message nor a report, so the
    // checks for failures below are skipped.
    if (c.kind.empty()) {
      EXPECT_EQ(result.exitStatus, 0);
      EXPECT_EQ(result.out, c.out);
      continue;
    }
    SCOPED_TRACE(c.message);
    // The note about blanks belongs to the one-line form only; the report checked next carries the
    // bare message.
    expectOneLine(result, c.out, c.message + c.note);
    // With --trace, the report that the runtime writes for every raise.
    expectReport(runProgram(traced(c.args), withInput(c.input)), c.out, c.message, c.kind);
  }
}

TEST_F(CommandLine, EndsAtOnceOnABadPieceOfAnEndlessInput) {
  // Each would run forever if the program read on to the piece's end.
  const ProcessResult yes = runProgram({"-"}, withInput("y\n", true));
  expectOneLine(yes, "", "(standard input):1:1: invalid integer: y");
  // No separator ever comes, so the program has to decide from the digits read so far. Nineteen
  // ones still fit in 64 bits and the twentieth takes the value out of range, after which no
  // further digit can bring it back.
  const ProcessResult digits = runProgram({"-"}, withInput("1111111111", true));
  expectOneLine(digits, "", "(standard input):1:1: over- or underflow");
  // 32 times "ab" is 64 characters, the longest part of a piece that a message shows.
  std::string letters;
  for (int i = 0; i < 32; ++i) {
    letters += "ab";
  }
  // The operand before the endless one has its line written, although the run then fails.
  const ProcessResult longPiece = runProgram({"-e", "1", "-"}, withInput("ab", true));
  expectOneLine(longPiece, "1\n", "(standard input):1:1: invalid integer: " + letters + "...");
  // The reader thread may still wait for input when the report is written.
  const ProcessResult traceYes = runProgram({"--trace", "-"}, withInput("y\n", true));
  expectReport(traceYes, "", "(standard input):1:1: invalid integer: y", "ValueError");
  // The skip returns from the test, so it stands after the cases that run on both systems.
  if (kWindows) {
    GTEST_SKIP() << "no /dev/zero or /dev/urandom on Windows";
  }
  const ProcessResult zeros = runProgram({"/dev/zero"});
  // The cut counts the piece's bytes and not the characters shown: 64 NULs give 128 characters of
  // "\0" before the dots.
  std::string nuls;  // each NUL shown escaped
  for (int i = 0; i < 64; ++i) {
    nuls += "\\0";
  }
  expectOneLine(zeros, "", "/dev/zero:1:1: invalid integer: " + nuls + "...");
  // The bytes are random, so neither the position nor the piece can be foretold. What must hold is
  // the status, the start of the line, and that the line is the only one.
  const ProcessResult noise = runProgram({"/dev/urandom"});
  EXPECT_EQ(noise.exitStatus, 1);
  EXPECT_TRUE(noise.err.starts_with("strcalc: /dev/urandom:")) << noise.err;
  // The first newline is also the last character, so raw bytes of the input have not broken the
  // message into several lines. The check of the start comes first because an empty text would
  // pass this one: npos equals 0 - 1 in std::size_t.
  EXPECT_EQ(noise.err.find('\n'), noise.err.size() - 1) << noise.err;
}

TEST_F(CommandLine, AFileThatCannotBeReadIsAnIOErrorWithTheSystemsReason) {
  const std::string missing = (dir_ / "missing.txt").string();
  // The run ends at the first operand that fails: the 1 before it is printed, the 2 after it is
  // not.
  const ProcessResult absent = runProgram({"-e", "1", missing, "-e", "2"});
  EXPECT_EQ(absent.exitStatus, 1);
  EXPECT_EQ(absent.out, "1\n");
  EXPECT_TRUE(absent.err.starts_with("strcalc: " + shown(missing) + ": ")) << absent.err;
  EXPECT_EQ(absent.err.find('\n'), absent.err.size() - 1) << absent.err;
  const ProcessResult directory = runProgram({dir_.string()});
  EXPECT_EQ(directory.exitStatus, 1);
  EXPECT_EQ(directory.out, "");
  EXPECT_TRUE(directory.err.starts_with("strcalc: " + shown(dir_.string()) + ": "))
      << directory.err;
  // A name after "--" that looks like an option is a file name.
  const ProcessResult dashed = runProgram({"--", "--help"});
  // This relies on there being no file called --help in the directory the test runs in.
  EXPECT_TRUE(dashed.err.starts_with("strcalc: --help: ")) << dashed.err;
  EXPECT_EQ(dashed.out, "");
  EXPECT_EQ(dashed.exitStatus, 1);
  // With --trace, the report.
  const ProcessResult traced = runProgram({"-e", "1", missing, "--trace"});
  EXPECT_EQ(traced.out, "1\n");
  EXPECT_NE(traced.err.find(" sumOperand\n"), std::string::npos) << traced.err;
  EXPECT_NE(traced.err.find("Error: unhandled exception: " + shown(missing) + ": "),
            std::string::npos)
      << traced.err;
  EXPECT_TRUE(traced.err.ends_with(" [IOError]\n")) << traced.err;
  EXPECT_EQ(traced.exitStatus, 1);
  // Up to here only the parts of a message that do not depend on the system were compared; the
  // exact reasons follow.
  if (kWindows) {
    GTEST_SKIP() << "the system's own texts are checked on POSIX; permissions and a directory as "
                    "standard input are POSIX cases";
  }
  EXPECT_EQ(absent.err, "strcalc: " + missing + ": No such file or directory\n");
  EXPECT_EQ(directory.err, "strcalc: " + dir_.string() + ": Is a directory\n");
  EXPECT_EQ(dashed.err, "strcalc: --help: No such file or directory\n");
  EXPECT_TRUE(traced.err.ends_with(reportEnd(missing + ": No such file or directory", "IOError")));
  // A read that fails after the open: a directory as standard input.
  ProcessOptions fromDirectory;
  // The directory opens and only the read fails, so the message says "read error", which a failed
  // open does not.
  fromDirectory.stdinPath = dir_.string();
  const ProcessResult unreadable = runProgram({"-e", "5", "-"}, fromDirectory);
  expectOneLine(unreadable, "5\n", "(standard input): read error: Is a directory");
  expectReport(runProgram({"--trace", "-e", "5", "-"}, fromDirectory), "5\n",
               "(standard input): read error: Is a directory", "IOError");
  const std::string locked = file("locked.txt", "1\n");
  fs::permissions(locked, fs::perms::none);
  // A privileged user can open the file whatever its permissions are, so the test tries it itself
  // first and skips where the program could not fail either.
  if (std::ifstream(locked).is_open()) {
    GTEST_SKIP() << "this user reads files without permission (root): no permission case";
  }
  expectOneLine(runProgram({locked}), "", locked + ": Permission denied");
}

TEST_F(CommandLine, TotalAddsALastLineWithTheSumOfAllOperands) {
  const std::string numbers = file("numbers.txt", "1\n2\n\n3,4\n");
  const std::string empty = file("empty.txt", "");
  const std::string top = file("top.txt", "9223372036854775807");
  struct Case {
    std::vector<std::string> args;
    std::string input;
    std::string out;
  };
  // The total is the last line, after the operands' own. In the first case it is 10 - 3 + 10 + 0 =
  // 17. In the fourth, 9223372036854775807 - 9223372036854775808 + 1 = 0, with each partial total
  // in range.
  const std::vector<Case> cases = {
      {{"--total", numbers, "-e", "-3", "-", empty}, "5,5", "10\n-3\n10\n0\n17\n"},
      {{numbers, "--total"}, "", "10\n10\n"},  // one operand: its sum again
      {{"--to", "-e", ""}, "", "0\n0\n"},
      {{"-j2", "--total", top, "-e", "-9223372036854775807,-1", "-e", "1"},
       "",
       "9223372036854775807\n-9223372036854775808\n1\n0\n"},
      // Both ends of the range, reached exactly.
      {{"--total", top, "-e", "-1", "-e", "1"},
       "",
       "9223372036854775807\n-1\n1\n"
       "9223372036854775807\n"},
      {{"--total", "-e", "-9223372036854775807", "-e", "-1"},
       "",
       "-9223372036854775807\n-1\n-9223372036854775808\n"},
  };
  for (const Case& c : cases) {
    const ProcessResult result = runProgram(c.args, withInput(c.input));
    EXPECT_EQ(result.out, c.out) << c.args.back();
    EXPECT_EQ(result.err, "") << c.args.back();
    EXPECT_EQ(result.exitStatus, 0) << c.args.back();
  }
  // A total that leaves the range is an OverflowError at the operand that
  // took it out, whose own line is written; it ends the run there, even
  // though a later operand would bring it back.
  const ProcessResult over = runProgram({"--total", "-e", "1", top, "-e", "-5", "-e", "x"});
  // 1 + 9223372036854775807 leaves the range at the second operand. The -5 would bring the total
  // back and the "x" would be an invalid integer, but neither is reached. The message names the
  // operand without a line or column, since no single piece is at fault.
  expectOneLine(over, "1\n9223372036854775807\n", shown(top) + ": over- or underflow of the total");
  const ProcessResult under =
      runProgram({"--total", "-e", "-9223372036854775808", "-"}, withInput("-1\n"));
  expectOneLine(under, "-9223372036854775808\n-1\n",
                "(standard input): over- or underflow of the total");
  // expectReport does not fit here: it looks for the frame sumOperand, while an error of the total
  // is looked for in sumOperands.
  const ProcessResult traced = runProgram({"--total", "--trace", "-e", "1", top});
  EXPECT_EQ(traced.out, "1\n9223372036854775807\n");
  EXPECT_TRUE(traced.err.ends_with(
      reportEnd(shown(top) + ": over- or underflow of the total", "OverflowError")))
      << traced.err;
  EXPECT_NE(traced.err.find(" sumOperands\n"), std::string::npos) << traced.err;
  EXPECT_EQ(traced.exitStatus, 1);
  // An operand's own failure ends the run before any total.
  expectOneLine(runProgram({"--total", "-e", "2", "-e", "1,y", numbers}), "2\n",
                "-e:1:3: invalid integer: y");
  // Without --total, the same operands: no total, and no error of it.
  const ProcessResult plain = runProgram({"-e", "1", top});
  // The same operands that overflow a total are fine as separate sums.
  EXPECT_EQ(plain.out, "1\n9223372036854775807\n");
  EXPECT_EQ(plain.exitStatus, 0);
}

TEST_F(CommandLine, UsageErrorsGoToStandardErrorWithStatusTwo) {
  struct Case {
    std::vector<std::string> args;
    std::string problem;
  };
  // "-e 1 --bogus=3" prints no sum, so the whole command line is checked before any operand is
  // summed. An option with a required argument takes the next word even if it starts with a dash,
  // which is why "-j -4" complains of the number and not of an option '4'. An unambiguous prefix
  // is reported by its full name: "--vers=x" as '--version'.
  const std::vector<Case> cases = {
      {{"--x"}, "unrecognized option '--x'"},
      {{"-e", "1", "--bogus=3"}, "unrecognized option '--bogus=3'"},
      {{"-x"}, "invalid option -- 'x'"},
      {{"-j"}, "option requires an argument -- 'j'"},
      {{"-e"}, "option requires an argument -- 'e'"},
      {{"--threads"}, "option '--threads' requires an argument"},
      {{"-e", "1", "--text"}, "option '--text' requires an argument"},
      {{"--help=1"}, "option '--help' doesn't allow an argument"},
      {{"--vers=x"}, "option '--version' doesn't allow an argument"},
      {{"--total=1", "-e", "1"}, "option '--total' doesn't allow an argument"},
      {{"--trace=yes", "-e", "1"}, "option '--trace' doesn't allow an argument"},
      {{"--t=1"},
       "option '--t' is ambiguous; possibilities: '--text' '--threads' '--total' '--trace' "
       "'--tsv' '--thousands'"},
      {{"--t", "-e", "1"},
       "option '--t' is ambiguous; possibilities: '--text' '--threads' '--total' '--trace' "
       "'--tsv' '--thousands'"},
      {{"--he", "-"}, "option '--he' is ambiguous; possibilities: '--help' '--header'"},
      {{"--total"}, "missing operand"},
      {{"--trace", "--total"}, "missing operand"},
      {{"-j", "0", "-e", "1"}, "invalid number of threads: '0' (-j takes 1 to 1024)"},
      {{"--threads=1025", "-"}, "invalid number of threads: '1025' (--threads takes 1 to 1024)"},
      {{"-jx", "-"}, "invalid number of threads: 'x' (-j takes 1 to 1024)"},
      {{"-j", "-4", "-"}, "invalid number of threads: '-4' (-j takes 1 to 1024)"},
      {{"-j", "4"}, "missing operand"},
      {{"--"}, "missing operand"},
  };
  for (const Case& c : cases) {
    const ProcessResult result = runProgram(c.args);
    EXPECT_EQ(result.err,
              "strcalc: " + c.problem + "\nTry 'strcalc --help' for more information.\n")
        << c.args.front();
    EXPECT_EQ(result.out, "") << c.args.front();
    EXPECT_EQ(result.exitStatus, 2) << c.args.front();
  }
}

// Sets an environment variable of this process, which its children inherit,
// for as long as it lives.
class ScopedVariable {
 public:
  // Only the pointer is kept, so `name` must outlive the object; a string literal does.
  ScopedVariable(const char* name, const char* value) : name_(name) { set(value); }
  // An earlier value is not brought back. The variable is left empty on POSIX, while _putenv_s
  // with an empty value removes it.
  ~ScopedVariable() { set(""); }
  // A copy's destructor would clear the variable while the other object still needs it.
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  void set(const char* value) {
#ifdef _WIN32
    _putenv_s(name_, value);
#else
    setenv(name_, value, 1);
#endif
  }
  const char* name_;
};

TEST_F(CommandLine, VersionNamesTheVectorPathInUse) {
  // By default the best there is; swar, which every machine runs, when asked
  // for; and a name of no path here gives the best and says so, escaped.
  const std::string best = runProgram({"--version"}).out;
  // The inner find gives the end of the first line and the outer one the end of the second, so
  // `bestLine` holds the version and the vector path, both with their newlines.
  const std::size_t lineEnd = best.find('\n', best.find('\n') + 1);
  const std::string bestLine = best.substr(0, lineEnd + 1);
  EXPECT_TRUE(bestLine.starts_with("strcalc 1.0.0\nvector path: ")) << best;
  {
    // The braces end the variable's life before the next run, which would otherwise inherit it.
    const ScopedVariable isa("STRCALC_ISA", "swar");
    EXPECT_TRUE(runProgram({"--version"}).out.starts_with("strcalc 1.0.0\nvector path: swar\n"));
  }
  {
    const ScopedVariable isa("STRCALC_ISA", "vax\x1b[2J");
    const ProcessResult result = runProgram({"--version"});
    // The note follows on the path's own line, so the newline at the end of `bestLine` is taken
    // off first. The escape character of the name comes out as '?', which keeps it from acting on
    // a terminal.
    EXPECT_TRUE(result.out.starts_with(bestLine.substr(0, bestLine.size() - 1) +
                                       " (STRCALC_ISA=vax?[2J is not a path this machine runs)\n"))
        << result.out;
    EXPECT_EQ(result.exitStatus, 0);
  }
}

TEST_F(CommandLine, HelpAndVersionActWhereTheyStand) {
  struct Case {
    std::vector<std::string> args;
    std::string outStart;
  };
  // The options after --help or -h are not looked at, so a wrong one there is no error, not even
  // within one word as in "-hx". The 1 given before it is not summed either. "--hel" is needed for
  // a prefix, since "--he" also fits --header.
  const std::vector<Case> cases = {
      {{"--help"}, "Usage: strcalc [OPTION]... OPERAND...\n"},
      {{"--hel"}, "Usage: strcalc [OPTION]... OPERAND...\n"},
      {{"-h"}, "Usage: strcalc [OPTION]... OPERAND...\n"},
      {{"-e", "1", "-h", "-x"}, "Usage: strcalc [OPTION]... OPERAND...\n"},
      {{"-hx"}, "Usage: strcalc [OPTION]... OPERAND...\n"},
      {{"-e", "1", "--help", "--bogus"}, "Usage: strcalc [OPTION]... OPERAND...\n"},
      {{"--version"}, "strcalc 1.0.0\n"},
      {{"--v", "x"}, "strcalc 1.0.0\n"},
  };
  for (const Case& c : cases) {
    const ProcessResult result = runProgram(c.args);
    EXPECT_TRUE(result.out.starts_with(c.outStart)) << result.out;
    EXPECT_TRUE(result.out.ends_with("\n"));
    // Lines end in a bare newline on Windows too.
    EXPECT_EQ(result.out.find('\r'), std::string::npos);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.exitStatus, 0);
  }
  // The help names every option.
  const std::string help = runProgram({"--help"}).out;
  for (const char* option : {"-e, --text=TEXT", "-j, --threads=N", "--total", "--trace",
                             "-h, --help", "--version", "--"}) {
    EXPECT_NE(help.find(option), std::string::npos) << option;
  }
  // A usage error before --help wins, as it is read first.
  EXPECT_EQ(runProgram({"--bogus", "--help"}).exitStatus, 2);
  EXPECT_EQ(runProgram({"--bogus", "-h"}).exitStatus, 2);
}

TEST_F(CommandLine, ALineThatCannotBeWrittenIsAnIOErrorWithTheSystemsReason) {
  // The reason is the system's own text: checked where it is known.
  const std::string reason = kWindows ? "" : "No space left on device";
  ProcessOptions full;
  full.stdoutMode = StreamMode::kDevFull;
  // The first list spells out its type because the loop deduces the element type from it; the
  // nested braces after it have none of their own.
  for (const std::vector<std::string>& args : {std::vector<std::string>{"-e", "1"},
                                               {"-e", "1", "-e", "2"},
                                               {"--help"},
                                               {"--version"},
                                               {"--total", "-e", "1"}}) {
    const ProcessResult result = runProgram(args, full);
    SCOPED_TRACE(args.front() + " " + args.back());
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.out, "");
    const std::string start = "Error: unhandled exception: standard output: write error: ";
    // This failure is written as a full report even without --trace, so the message is searched
    // for from the end, behind the trace.
    const std::size_t at = result.err.rfind(start);
    ASSERT_NE(at, std::string::npos) << result.err;
    EXPECT_TRUE(result.err.ends_with(" [IOError]\n")) << result.err;
    // An empty `reason` means that the system's text is not known, and the checks of the start and
    // the end above have to do.
    if (!reason.empty()) {
      EXPECT_TRUE(
          result.err.ends_with(reportEnd("standard output: write error: " + reason, "IOError")))
          << result.err;
    }
  }
  // The seven fixed texts' run keeps its own words.
  const ProcessResult bare = runProgram({}, full);
  EXPECT_EQ(bare.exitStatus, 1);
  EXPECT_TRUE(bare.err.ends_with(reportEnd("Unknown IO Error", "IOError"))) << bare.err;
}

}  // namespace
}  // namespace strcalc::testing
