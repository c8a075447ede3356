// The program's field mode, run as a user runs it: sums of the selected
// fields of CSV and TSV texts, exact in decimal; the options that select and
// read fields; where a bad field is; usage errors; standard input, pipes and
// files of the kernel's; memory bounded on a huge field or a quote never
// closed.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "support/build_facts.hpp"
#include "support/program_files.hpp"
#include "support/subprocess.hpp"

namespace strcalc::testing {
namespace {

namespace fs = std::filesystem;

class FieldMode : public ProgramFiles {};

ProcessOptions withInput(std::string text) {
  ProcessOptions options;
  options.stdinText = std::move(text);
  return options;
}

struct Case {
  std::vector<std::string>
      args;  // "@" stands for a file of `text`, "-" reads it from standard input
  std::string text;
  std::string out;
};

// Runs a case with its text in the file at `path`, which "@" stands for,
// and as standard input.
ProcessResult runCase(const std::string& path, const Case& c) {
  std::vector<std::string> args;
  for (const std::string& arg : c.args) {
    args.push_back(arg == "@" ? path : arg);
  }
  return runProgram(args, withInput(c.text));
}

std::string describe(const Case& c) {
  std::string text;
  for (const std::string& arg : c.args) {
    text += arg + " ";
  }
  return text + "<<< " + c.text;
}

TEST_F(FieldMode, SumsTheSelectedFieldsOfEachOperandExactly) {
  const std::vector<Case> cases = {
      // Each field on its own, not every cell of both columns.
      {{"-f", "1,2", "-"}, "3,4\n5,6\n", "8,10\n"},
      {{"-f", "2", "-"}, "3,4\n5,6\n", "10\n"},
      // The order named; ranges; a field never selected is not read as a value.
      {{"-f", "3,1", "@"}, "1,x,10\n2,y,20\n", "30,3\n"},
      {{"-f", "2-3", "@"}, "a,1,2\nb,3,4\n", "4,6\n"},
      {{"-f", "-2", "@"}, "1,2,z\n3,4,z\n", "4,6\n"},
      // As many digits after the point as the most any value had.
      {{"-f", "1", "@"}, "1.5\n2.25\n", "3.75\n"},
      {{"-f", "1", "@"}, "1.10\n2.20\n", "3.30\n"},
      {{"-f", "1", "@"}, "0.1\n0.2\n", "0.3\n"},
      {{"-f", "1", "@"}, "-0.75\n0.25\n", "-0.50\n"},
      {{"-f", "1", "@"}, ".25\n3.\n-0\n+1\n", "4.25\n"},
      {{"-f", "1", "@"}, "007\n0.50\n", "7.50\n"},
      {{"-f", "1", "@"}, "1.000000000000000001\n1\n", "2.000000000000000001\n"},
      // Far past 64 bits, exactly.
      {{"-f", "1", "@"}, "9223372036854775807\n9223372036854775807\n", "18446744073709551614\n"},
      {{"-f", "1", "@"},
       "99999999999999999999.999999999999999999\n-0.000000000000000001\n",
       "99999999999999999999.999999999999999998\n"},
      // The names of the fields first, once.
      {{"-H", "-f", "price", "@"}, "id,price\n1,1.5\n2,2.25\n", "price\n3.75\n"},
      {{"--header", "-f", "qty,price", "@"},
       "id,price,qty\n1,1.5,2\n2,2.25,3\n",
       "qty,price\n5,3.75\n"},
      {{"-H", "-f", "3,1", "@"}, "a,b,c\n1,2,3\n", "c,a\n3,1\n"},
      // Quoted names, and names that need quotes again when printed.
      {{"-H", "-f", "unit price", "@"}, "\"unit price\",\"a,b\"\n1,2\n", "unit price\n1\n"},
      {{"-H", "-f", "a\\,b,1", "@"}, "\"unit price\",\"a,b\"\n1,2\n", "\"a,b\",unit price\n2,1\n"},
      // Quoted fields hold delimiters, doubled quotes and line ends, and
      // their values read as unquoted ones.
      {{"-f", "3", "@"}, "\"a,b\",\"say \"\"hi\"\"\",\"1.5\"\n\"two\nlines\",\"\",2\n", "3.5\n"},
      // CRLF line ends, a BOM, a last record without a line end, empty lines.
      {{"-f", "2", "@"},
       "\xef\xbb\xbf"
       "a,1\r\nb,2\r\n\r\nc,3",
       "6\n"},
      {{"-f", "1", "@"}, "\n\n1\n\n2\n", "3\n"},
      {{"-H", "-f", "n", "@"},
       "\xef\xbb\xbf"
       "n\n4\n",
       "n\n4\n"},
      // Empty fields count as 0; --na names more such texts.
      {{"-f", "1,2", "@"}, ",1\n2,\n\"\",\n", "2,1\n"},
      {{"-f", "1", "--na", "NA", "--na", "null", "@"}, "NA\n1\nnull\n\"NA\"\n2\n", "3\n"},
      {{"-f", "1", "--na=-", "@"}, "-\n-1\n", "-1\n"},
      // Tabs, and other delimiters.
      {{"--tsv", "-f", "2", "@"}, "a\t1.5\nb\t2\n", "3.5\n"},
      {{"-d", "\t", "-f", "1,2", "@"}, "1\t2\n3\t4\n", "4\t6\n"},
      {{"-d;", "-f", "2", "@"}, "a;1\nb;2\n", "3\n"},
      {{"-d", "|", "-f", "2,1", "@"}, "1|2\n", "2|1\n"},
      // Decimal commas and thousands separators, strictly in groups of three.
      {{"-d", ";", "--decimal-comma", "-f", "1", "@"}, "12,50\n0,5\n", "13,00\n"},
      {{"--thousands", ",", "-f", "1", "@"}, "\"1,234.50\"\n1234\n\"1,000,000\"\n", "1002468.50\n"},
      {{"-d", ";", "--decimal-comma", "--thousands", " ", "-f", "1", "@"},
       "1 234,50\n-1,5\n",
       "1233,00\n"},
      {{"-d", ";", "--decimal-comma", "--thousands=.", "-f", "1", "@"}, "1.234,5\n", "1234,5\n"},
      // Several operands: one line each, the names once.
      {{"-f", "1", "@", "-e", "5\n6", "-"}, "1\n2\n", "3\n11\n3\n"},
      {{"-H", "-f", "x", "@", "-e", "y,x\n1,2"}, "x,y\n1,2\n", "x\n1\n2\n"},
      // A text with no record sums to 0 in each field.
      {{"-f", "1,2", "@"}, "", "0,0\n"},
      {{"-H", "-f", "a", "@"}, "a\n", "a\n0\n"},
  };
  for (const Case& c : cases) {
    const std::string path = file("data.csv", c.text);
    const ProcessResult result = runCase(path, c);
    EXPECT_EQ(result.out, c.out) << describe(c);
    EXPECT_EQ(result.err, "") << describe(c);
    EXPECT_EQ(result.exitStatus, 0) << describe(c);
  }
}

TEST_F(FieldMode, SumsAFileAlikeOnEveryThreadCountAndThroughAPipe) {
  // Quoted fields with line ends and delimiters across every block boundary.
  std::string text = "id,note,price\n";
  std::int64_t cents = 0;
  for (int i = 0; i < 60000; ++i) {
    const int value = (i * 7919) % 100000 - 50000;
    cents += value;
    text += std::to_string(i) + (i % 3 == 0 ? ",\"a, \"\"b\"\"\nc\"," : ",plain,");
    text += value < 0 ? "-" : "";
    text += std::to_string(std::abs(value) / 100) + "." +
            std::to_string(std::abs(value) % 100 / 10) + std::to_string(std::abs(value) % 10);
    text += i % 5 == 0 ? "\r\n" : "\n";
  }
  const std::string path = file("large.csv", text);
  const std::string sign = cents < 0 ? "-" : "";
  const std::int64_t magnitude = cents < 0 ? -cents : cents;
  const std::string expected = "price\n" + sign + std::to_string(magnitude / 100) + "." +
                               std::to_string(magnitude % 100 / 10) +
                               std::to_string(magnitude % 10) + "\n";
  for (const char* threads : {"1", "2", "4", "8"}) {
    const ProcessResult result = runProgram({"-j", threads, "-H", "-f", "price", path});
    EXPECT_EQ(result.out, expected) << threads;
    EXPECT_EQ(result.err, "") << threads;
  }
  const ProcessResult piped = runProgram({"-H", "-f", "price", "-"}, withInput(text));
  EXPECT_EQ(piped.out, expected);
  EXPECT_EQ(piped.exitStatus, 0);
}

struct ErrorCase {
  std::vector<std::string> args;
  std::string text;
  std::string out;      // the lines before the failing operand's
  std::string message;  // after "strcalc: NAME:"
};

TEST_F(FieldMode, ABadFieldIsOneLineWithItsPlaceAndStatusOne) {
  const std::string cut(64, '9');
  const std::vector<ErrorCase> cases = {
      {{"-d;", "-H", "-f", "price", "@"},
       "id;price\n1;1.5\n2;12,5x\n",
       "",
       "3:3: field 2 (\"price\"): invalid number: 12,5x"},
      {{"-f", "1", "@"}, "1\n1_000\n", "", "2:1: field 1: invalid number: 1_000"},
      {{"-f", "1", "@"}, "1e3\n", "", "1:1: field 1: invalid number: 1e3"},
      {{"-f", "1", "@"}, "12.5.1\n", "", "1:1: field 1: invalid number: 12.5.1"},
      {{"-f", "1", "-d;", "@"}, "12,50\n", "", "1:1: field 1: invalid number: 12,50"},
      {{"-f", "1", "-d;", "--decimal-comma", "@"},
       "1.5\n",
       "",
       "1:1: field 1: invalid number: 1.5"},
      {{"-f", "1", "--thousands=,", "@"}, "\"1,23\"\n", "", "1:1: field 1: invalid number: 1,23"},
      {{"-f", "1", "--thousands=,", "@"},
       "\"1,234,5\"\n",
       "",
       "1:1: field 1: invalid number: 1,234,5"},
      {{"-f", "1", "--thousands=,", "@"},
       "\"1.234,567\"\n",
       "",
       "1:1: field 1: invalid number: 1.234,567"},
      {{"-f", "1", "@"}, "\xef\xbb\xbfx\n", "", "1:4: field 1: invalid number: x"},
      // Blanks are never skipped, and the message says they are there.
      {{"-f", "2", "@"}, "a, 1\n", "", "1:3: field 2: blanks around a value:  1"},
      {{"-f", "1", "@"}, "\"1 \"\n", "", "1:1: field 1: blanks around a value: 1 "},
      // Bytes shown escaped, and cut.
      {{"-f", "1", "@"}, "1\x1b[31m\n", "", "1:1: field 1: invalid number: 1\\x1b[31m"},
      {{"-f", "1", "@"}, cut + "x\n", "", "1:1: field 1: invalid number: " + cut + "..."},
      // The cutting of records.
      {{"-f", "2", "@"}, "a,1\nb\n", "", "2:1: record has 1 field, 2 needed"},
      {{"-f", "1,3", "@"}, "1,2,3\n\n4,5\n", "", "3:1: record has 2 fields, 3 needed"},
      {{"-f", "1", "@"}, "1\n\"2\n", "", "2:1: field 1: unterminated quote"},
      {{"-f", "2", "@"}, "1,a\"b\n", "", "1:3: field 2: quote inside an unquoted field"},
      {{"-f", "1", "@"}, "\"1\"2\n", "", "1:1: field 1: bytes after a closing quote"},
      {{"-f", "1", "@"}, "1\r2\n", "", "1:1: field 1: carriage return without a line feed"},
      // Every partial sum must fit: never rounded.
      {{"-f", "1", "@"},
       "99999999999999999999999999999999999999\n1\n",
       "",
       "2:1: field 1: over- or underflow"},
      // The operands before the failing one keep their lines.
      {{"-f", "1", "-e", "1", "@"}, "x\n", "1\n", "1:1: field 1: invalid number: x"},
  };
  for (const ErrorCase& c : cases) {
    const std::string path = file("data.csv", c.text);
    std::vector<std::string> args;
    for (const std::string& arg : c.args) {
      args.push_back(arg == "@" ? path : arg);
    }
    const ProcessResult result = runProgram(args);
    SCOPED_TRACE(c.text);
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.err, "strcalc: " + shown(path) + ":" + c.message + "\n");
  }
  // Standard input and texts by their names in messages.
  const ProcessResult input = runProgram({"-f", "1", "-"}, withInput("1\nx\n"));
  EXPECT_EQ(input.err, "strcalc: (standard input):2:1: field 1: invalid number: x\n");
  const ProcessResult text = runProgram({"-f", "1", "-e", "1\nx"});
  EXPECT_EQ(text.err, "strcalc: -e:2:1: field 1: invalid number: x\n");
}

TEST_F(FieldMode, TotalAndTraceAsInTheIntegerMode) {
  const std::string a = file("a.csv", "n,v\n1,0.5\n2,1.25\n");
  const std::string b = file("b.csv", "v,n\n1,10\n");
  // Each field's total over the operands, at the most digits after the point.
  const ProcessResult total = runProgram({"--total", "-H", "-f", "v,n", a, b});
  EXPECT_EQ(total.out, "v,n\n1.75,3\n1,10\n2.75,13\n");
  EXPECT_EQ(total.exitStatus, 0) << total.err;
  const ProcessResult comma =
      runProgram({"--total", "--tsv", "--decimal-comma", "-f", "1", "-e", "0,5", "-e", "0,25"});
  EXPECT_EQ(comma.out, "0,5\n0,25\n0,75\n");
  // Operands whose sums fit, whose total does not: named at the one it
  // leaves the range, after that one's line.
  const std::string nines(38, '9');
  const ProcessResult over = runProgram({"--total", "-f", "1", "-e", nines, "-e", "1", "-e", "2"});
  EXPECT_EQ(over.out, nines + "\n1\n");
  EXPECT_EQ(over.err, "strcalc: -e: over- or underflow of the total\n");
  EXPECT_EQ(over.exitStatus, 1);
  // --trace: the runtime's report in place of the one line.
  const ProcessResult traced = runProgram({"--trace", "-H", "-f", "v", a, "-e", "v\nx"});
  EXPECT_EQ(traced.out, "v\n1.75\n");
  EXPECT_EQ(traced.exitStatus, 1);
  EXPECT_TRUE(
      traced.err.ends_with(reportEnd("-e:2:1: field 1 (\"v\"): invalid number: x", "ValueError")))
      << traced.err;
  EXPECT_NE(traced.err.find(" sumFieldOperands\n"), std::string::npos) << traced.err;
}

TEST_F(FieldMode, UsageErrorsGoToStandardErrorWithStatusTwo) {
  const std::string data = file("data.csv", "a,b,a\n1,2,3\n");
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"-f", "0", data}, "fields are numbered from 1: '0'"},
      {{"-f", "", data}, "an empty list of fields (-f takes numbers such as 3, 2,4 or 2-4)"},
      {{"-f", "2-1", data}, "invalid decreasing range '2-1' in the list of fields"},
      {{"-f", "1,,2", data}, "an empty item in the list of fields '1,,2'"},
      {{"-f", "1,1", data}, "field 1 is selected more than once"},
      {{"-f", "1-3,2", data}, "field 2 is selected more than once"},
      {{"-f", "2-", data},
       "a range open at its end, '2-', in the list of fields (name its last field: 2-N)"},
      {{"-f", "b", data}, "a field name, 'b', in the list of fields needs -H (--header)"},
      {{"-f", "1", "-f", "2", data}, "only one list of fields may be given"},
      {{"-d", "ab", "-f", "1", data}, "the delimiter must be a single byte: 'ab' (-d)"},
      {{"-d", "\\t", "-f", "1", data},
       "the delimiter must be a single byte: '\\\\t' (-d); for a tab, give --tsv"},
      {{"-d", "\"", "-f", "1", data}, "invalid delimiter '\"' (it would cut quotes or line ends)"},
      {{"-d", ",", data}, "option '-d' needs -f LIST (--fields)"},
      {{"--tsv", data}, "option '--tsv' needs -f LIST (--fields)"},
      {{"-H", "-e", "1"}, "option '-H' needs -f LIST (--fields)"},
      {{"--decimal-comma", "-f", "1", data},
       "--decimal-comma needs another delimiter than ',' (-d CHAR or --tsv)"},
      {{"--thousands", ".", "-f", "1", data}, "the thousands separator '.' is the decimal mark"},
      {{"--thousands", "ab", "-f", "1", data},
       "the thousands separator must be a single byte: 'ab' (--thousands)"},
      {{"-f", "1"}, "missing operand"},
      // Names the header does not hold, or holds twice.
      {{"-H", "-f", "price", data}, "no field named 'price' in the header of " + shown(data)},
      {{"-H", "-f", "a", data},
       "the field name 'a' stands more than once in the header of " + shown(data)},
  };
  for (const auto& [args, problem] : cases) {
    const ProcessResult result = runProgram(args);
    SCOPED_TRACE(problem);
    EXPECT_EQ(result.exitStatus, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "strcalc: " + problem + "\nTry 'strcalc --help' for more information.\n");
  }
}

TEST_F(FieldMode, AFileChangedWhileSummedIsAnIOErrorOrTheSumOfWhatItHeld) {
  // As in the integer mode: "1,1\n" repeated, grown while it is read; any
  // mixture of before and after, or a part of either, has other sums.
#ifdef STRCALC_TESTS_EMULATED
  constexpr std::size_t kRecords = std::size_t{1} << 20;
#else
  constexpr std::size_t kRecords = std::size_t{4} << 20;
#endif
  std::string ones;
  ones.reserve(4 * kRecords);
  for (std::size_t i = 0; i < kRecords; ++i) {
    ones += "1,1\n";
  }
  const std::string path = file("ones.csv", ones);
  const std::string before = std::to_string(kRecords) + "\n";
  const std::string after = std::to_string(kRecords + 1000) + "\n";
  for (const char* threads : {"-j1", "-j4"}) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << ones;
    std::thread changer([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      std::ofstream out(path, std::ios::binary | std::ios::app);
      for (int i = 0; i < 1000; ++i) {
        out << "1,1\n";
      }
    });
    const ProcessResult result = runProgram({threads, "-f", "2", path});
    changer.join();
    SCOPED_TRACE(threads);
    if (result.exitStatus == 0) {
      EXPECT_TRUE(result.out == before || result.out == after) << result.out;
    } else {
      EXPECT_EQ(result.exitStatus, 1);
      EXPECT_EQ(result.out, "");
      EXPECT_EQ(result.err, "strcalc: " + shown(path) + ": file changed as we read it\n");
    }
  }
}

TEST_F(FieldMode, TheHelpNamesEveryOption) {
  const std::string help = runProgram({"--help"}).out;
  for (const char* option :
       {"strcalc -f LIST [OPTION]... OPERAND...", "-f, --fields=LIST", "-d, --delimiter=C", "--tsv",
        "-H, --header", "--na=TEXT", "--decimal-comma", "--thousands=C"}) {
    EXPECT_NE(help.find(option), std::string::npos) << option;
  }
}

TEST_F(FieldMode, WithoutFieldsNothingChanges) {
  const ProcessResult bare = runProgram({});
  EXPECT_EQ(bare.out.size(), 63U);
  EXPECT_EQ(bare.exitStatus, 0);
  const ProcessResult cells = runProgram({"-"}, withInput("3,4\n5,6\n"));
  EXPECT_EQ(cells.out, "18\n");
}

TEST_F(FieldMode, ReadsFilesOfTheKernelsWhoseSizeIsZero) {
  const std::string loadavg = "/proc/loadavg";
  if (kWindows || !fs::exists(loadavg) || fs::file_size(loadavg) != 0) {
    GTEST_SKIP() << "no " << loadavg << " of size 0 here";
  }
  // "0.52 0.58 0.59 1/1234 5678": three decimals of two places.
  const ProcessResult result = runProgram({"-d", " ", "-f", "1,2,3", loadavg});
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_TRUE(
      std::regex_match(result.out, std::regex("[0-9]+\\.[0-9]{2}( [0-9]+\\.[0-9]{2}){2}\n")))
      << result.out;
}

TEST_F(FieldMode, MemoryStaysBoundedOnAHugeFieldAndAQuoteNeverClosed) {
  if (kSanitized || kThreadSanitized) {
    GTEST_SKIP() << "the sanitizers map more address space than the limit allows";
  }
  // 64 MiB of address space in all, the program's own included: far less
  // than either field below.
  ProcessOptions limited;
  limited.addressSpaceLimit = std::uint64_t{64} << 20;
  if (const char* reason = unsupportedReason(limited)) {
    GTEST_SKIP() << reason;
  }
#ifdef STRCALC_TESTS_EMULATED
  constexpr std::uint64_t kHuge = std::uint64_t{96} << 20;
#else
  constexpr std::uint64_t kHuge = std::uint64_t{512} << 20;
#endif
  // A sparse file of one text: a quoted field of kHuge NUL bytes, closed,
  // then one that is never closed, kHuge bytes long to the end. Its first
  // fault is that quote, known only once the text has ended.
  const std::string head = "1,\"";
  const std::string middle = "\",2\n3,x,4\n5,\"";
  const std::string path = file("huge.csv", head);
  std::error_code error;
  fs::resize_file(path, head.size() + kHuge, error);
  if (error) {
    GTEST_SKIP() << "no sparse file here: " << error.message();
  }
  std::ofstream(path, std::ios::binary | std::ios::app) << middle;
  fs::resize_file(path, head.size() + kHuge + middle.size() + kHuge, error);
  ASSERT_FALSE(error) << error.message();
  const std::string unclosed = ":3:3: field 2: unterminated quote\n";
  for (const char* threads : {"-j1", "-j4"}) {
    const ProcessResult result = runProgram({threads, "-f", "1,3", path}, limited);
    EXPECT_EQ(result.exitStatus, 1) << threads;
    EXPECT_EQ(result.out, "") << threads;
    EXPECT_EQ(result.err, "strcalc: " + shown(path) + unclosed) << threads;
  }
  ProcessOptions input = limited;
  input.stdinPath = path;
  const ProcessResult streamed = runProgram({"-f", "1", "-"}, input);
  EXPECT_EQ(streamed.exitStatus, 1);
  EXPECT_EQ(streamed.err, "strcalc: (standard input)" + unclosed);
}

}  // namespace
}  // namespace strcalc::testing
