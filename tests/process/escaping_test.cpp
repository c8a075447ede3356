// Bytes of the input and of names in what the program writes: every message
// of an operand's error (its one line, or its report with --trace), IOError
// and usage error shows a byte that is not printable, and a character that
// shows as nothing or as a plain blank, escaped, and other printable ASCII
// and valid UTF-8 as they are.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/build_facts.hpp"
#include "support/program_files.hpp"
#include "support/subprocess.hpp"

namespace strcalc::testing {
namespace {

namespace fs = std::filesystem;

// Nothing on the stream could move a terminal's cursor or start a control
// sequence: no C0 control but the line feed, no DEL, no C1 control in UTF-8.
void expectNoControlBytes(const std::string& stream) {
  for (std::size_t i = 0; i < stream.size(); ++i) {
    const auto byte = static_cast<unsigned char>(stream[i]);
    EXPECT_TRUE((byte >= 0x20 && byte != 0x7f) || byte == '\n') << i << ": " << stream;
    if (byte == 0xc2 && i + 1 < stream.size()) {
      const auto next = static_cast<unsigned char>(stream[i + 1]);
      EXPECT_FALSE(next >= 0x80 && next <= 0x9f) << i << ": " << stream;
    }
  }
}

// Characters that show as nothing or as a plain blank, or reorder the text,
// by their UTF-8 bytes: a literal holding a bidi control would reorder the
// source line as an editor shows it.
const std::string kByteOrderMark{'\xef', '\xbb', '\xbf'};              // U+FEFF
const std::string kNoBreakSpace{'\xc2', '\xa0'};                       // U+00A0
const std::string kSoftHyphen{'\xc2', '\xad'};                         // U+00AD
const std::string kZeroWidthSpace{'\xe2', '\x80', '\x8b'};             // U+200B
const std::string kLineSeparator{'\xe2', '\x80', '\xa8'};              // U+2028
const std::string kRightToLeftOverride{'\xe2', '\x80', '\xae'};        // U+202E
const std::string kWordJoiner{'\xe2', '\x81', '\xa0'};                 // U+2060
const std::string kLeftToRightIsolate{'\xe2', '\x81', '\xa6'};         // U+2066
const std::string kIdeographicSpace{'\xe3', '\x80', '\x80'};           // U+3000
const std::string kPrivateUse{'\xee', '\x80', '\x80'};                 // U+E000
const std::string kPrivateUsePlane15{'\xf3', '\xb0', '\x80', '\x80'};  // U+F0000

class Escaping : public ProgramFiles {};

// The input's bytes in a ValueError: through a file, standard input and -e
// alike (NUL cannot be in an argument), in the one line and in the report.
TEST_F(Escaping, BytesOfTheInputInAReportAreShownEscaped) {
  struct Case {
    std::string text;
    std::string message;  // after "NAME:"
  };
  const std::vector<Case> cases = {
      {"1\r\n2\r\n", "1:1: invalid integer: 1\\r"},  // a CRLF file
      {"5,\x1b]0;owned\x07\x1b[2J\x1b[31mfake",
       R"(1:3: invalid integer: \x1b]0;owned\x07\x1b[2J\x1b[31mfake)"},
      {std::string("1,\0\0\0\n", 6), R"(1:3: invalid integer: \0\0\0)"},
      {"\xff\xfe\x31", "1:1: invalid integer: \\xff\\xfe1"},        // not UTF-8, then '1'
      {"\xc3(\xe6\x97", R"(1:1: invalid integer: \xc3(\xe6\x97)"},  // cut characters
      {"\xc2\x9b\x32J", "1:1: invalid integer: \\xc2\\x9b2J"},      // C1 CSI, then "2J"
      {"\xc2\x85", "1:1: invalid integer: \\xc2\\x85"},             // C1 NEL
      {"x\ty\b\x7f", R"(1:1: invalid integer: x\ty\x08\x7f)"},
      {"1,a\\b", "1:3: invalid integer: a\\\\b"},  // the backslash itself
      {"2\n\xe6\x97\xa5\xe6\x9c\xac,\xc3\xa9", "2:1: invalid integer: 日本"},  // valid UTF-8 kept
      {"7,_x ~!", "1:3: invalid integer: _x ~!"},  // printable ASCII kept
      // Characters that show as nothing or as a plain blank, or reorder the
      // text: a file that starts with a byte-order mark, a no-break space
      // (a thousands mark), zero-width and bidi characters, a line
      // separator, an ideographic space, a soft hyphen, private use.
      {kByteOrderMark + "1\n2", R"(1:1: invalid integer: \xef\xbb\xbf1)"},
      {"1" + kNoBreakSpace + "000", R"(1:1: invalid integer: 1\xc2\xa0000)"},
      {"12" + kZeroWidthSpace, R"(1:1: invalid integer: 12\xe2\x80\x8b)"},
      {"3," + kWordJoiner + "4", R"(1:3: invalid integer: \xe2\x81\xa04)"},
      {kRightToLeftOverride + "21", R"(1:1: invalid integer: \xe2\x80\xae21)"},
      {"5" + kLeftToRightIsolate, R"(1:1: invalid integer: 5\xe2\x81\xa6)"},
      {"6" + kLineSeparator + "7", R"(1:1: invalid integer: 6\xe2\x80\xa87)"},
      {"8" + kIdeographicSpace, R"(1:1: invalid integer: 8\xe3\x80\x80)"},
      {"9" + kSoftHyphen + "9", R"(1:1: invalid integer: 9\xc2\xad9)"},
      {kPrivateUse + "1" + kPrivateUsePlane15,
       R"(1:1: invalid integer: \xee\x80\x801\xf3\xb0\x80\x80)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    const std::string path = file("input.txt", c.text);
    const ProcessResult fromFile = runProgram({path});
    EXPECT_EQ(fromFile.exitStatus, 1);
    EXPECT_EQ(fromFile.err, "strcalc: " + shown(path) + ":" + c.message + "\n");
    expectNoControlBytes(fromFile.err);
    const ProcessResult traced = runProgram({"--trace", path});
    EXPECT_TRUE(traced.err.ends_with("Error: unhandled exception: " + shown(path) + ":" +
                                     c.message + " [ValueError]\n"))
        << traced.err;
    expectNoControlBytes(traced.err);
    ProcessOptions piped;
    piped.stdinText = c.text;
    const ProcessResult fromInput = runProgram({"-"}, piped);
    EXPECT_EQ(fromInput.err, "strcalc: (standard input):" + c.message + "\n");
    // An argument holds no NUL, and on Windows nothing but UTF-16: a byte of
    // no character in it reaches the program replaced.
    const bool passable = c.text.find('\0') == std::string::npos &&
                          (!kWindows || std::all_of(c.text.begin(), c.text.end(),
                                                    [](char b) { return (b & 0x80) == 0; }));
    if (passable) {
      const ProcessResult fromText = runProgram({"-e", c.text});
      EXPECT_EQ(fromText.err, "strcalc: -e:" + c.message + "\n");
    }
  }
}

TEST_F(Escaping, EndlessNoiseIsShownEscaped) {
  if (kWindows) {
    GTEST_SKIP() << "no /dev/urandom on Windows";
  }
  for (int i = 0; i < 20; ++i) {
    const ProcessResult noise = runProgram({"/dev/urandom"});
    EXPECT_EQ(noise.exitStatus, 1);
    // The first piece may be a number or empty, so the bad one may be on a
    // later line.
    EXPECT_TRUE(noise.err.starts_with("strcalc: /dev/urandom:")) << noise.err;
    expectNoControlBytes(noise.err);
  }
}

// Names in a ValueError's place and in IOErrors: a name may hold any byte
// but the slash and NUL.
TEST_F(Escaping, NamesInReportsAreShownEscaped) {
  if (kWindows) {
    GTEST_SKIP() << "a Windows file name holds no control character";
  }
  const std::string bad = file("a\x1b[2J\nb\r.txt", "x");
  const std::string shownBad = dir_.string() + R"(/a\x1b[2J\nb\r.txt)";
  const ProcessResult badPiece = runProgram({bad});
  EXPECT_EQ(badPiece.err, "strcalc: " + shownBad + ":1:1: invalid integer: x\n");
  expectNoControlBytes(badPiece.err);
  const ProcessResult traced = runProgram({"--trace", bad});
  EXPECT_TRUE(traced.err.ends_with("Error: unhandled exception: " + shownBad +
                                   ":1:1: invalid integer: x [ValueError]\n"))
      << traced.err;
  expectNoControlBytes(traced.err);
  struct Case {
    std::string name;
    std::string shown;
  };
  const std::vector<Case> missing = {
      {"gone\x1b]0;title\x07.txt", "gone\\x1b]0;title\\x07.txt"},
      {"\xff\xc2\x9b\t", R"(\xff\xc2\x9b\t)"},
      {"\xe6\x97\xa5\xe6\x9c\xac.txt", "日本.txt"},  // valid UTF-8 kept
      {"back\\slash", "back\\\\slash"},
      {kByteOrderMark + "bom.txt", R"(\xef\xbb\xbfbom.txt)"},
      {"a" + kRightToLeftOverride + "txt.exe", R"(a\xe2\x80\xaetxt.exe)"},
  };
  for (const Case& c : missing) {
    const ProcessResult absent = runProgram({dir_.string() + "/" + c.name});
    EXPECT_EQ(absent.exitStatus, 1);
    EXPECT_EQ(absent.err,
              "strcalc: " + dir_.string() + "/" + c.shown + ": No such file or directory\n");
    expectNoControlBytes(absent.err);
  }
}

// A name outside the ANSI code page of Windows opens, and messages show it in
// UTF-8, as on POSIX.
TEST_F(Escaping, NamesInAnyScriptOpenAndShowInUtf8) {
  const auto utf8 = [](const fs::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
  };
  const fs::path sums = dir_ / fs::path(u8"\u65e5\u672c.txt");
  const fs::path bad = dir_ / fs::path(u8"\u65e5\u672c-\u00e9.txt");
  std::ofstream(sums, std::ios::binary) << "1,2\n3";
  std::ofstream(bad, std::ios::binary) << "1,x";
  const ProcessResult summed = runProgram({utf8(sums), "-e", "4"});
  EXPECT_EQ(summed.out, "6\n4\n");
  EXPECT_EQ(summed.err, "");
  EXPECT_EQ(summed.exitStatus, 0);
  const ProcessResult failed = runProgram({utf8(bad)});
  EXPECT_EQ(failed.err, "strcalc: " + shown(utf8(bad)) + ":1:3: invalid integer: x\n");
  EXPECT_EQ(failed.exitStatus, 1);
  const std::string missing = utf8(dir_ / fs::path(u8"\u65e5\u672c-missing.txt"));
  const ProcessResult absent = runProgram({missing});
  EXPECT_TRUE(absent.err.starts_with("strcalc: " + shown(missing) + ": ")) << absent.err;
  EXPECT_EQ(absent.err.find('\n'), absent.err.size() - 1) << absent.err;
  EXPECT_EQ(absent.exitStatus, 1);
}

TEST_F(Escaping, ArgumentsInUsageErrorsAreShownEscaped) {
  struct Case {
    std::vector<std::string> args;
    std::string problem;
  };
  std::vector<Case> cases = {
      {{"--\x1b[2J"}, "unrecognized option '--\\x1b[2J'"},
      {{"--text\n=1"}, "unrecognized option '--text\\n=1'"},
      {{"-j", "4\r"}, "invalid number of threads: '4\\r' (-j takes 1 to 1024)"},
      {{"--threads=\x1b[31m"},
       "invalid number of threads: '\\x1b[31m' (--threads takes 1 to 1024)"},
      {{"-\x1b"}, "invalid option -- '\\x1b'"},
      {{"-\x7f"}, "invalid option -- '\\x7f'"},
      {{"--text" + kZeroWidthSpace + "=1"}, R"(unrecognized option '--text\xe2\x80\x8b=1')"},
      {{"-j", "4" + kNoBreakSpace},
       R"(invalid number of threads: '4\xc2\xa0' (-j takes 1 to 1024))"},
  };
  if (!kWindows) {  // bytes that are no characters reach a Windows program replaced
    cases.push_back({{"-\xff"}, "invalid option -- '\\xff'"});
    cases.push_back({{"--\xc2\x9b"}, "unrecognized option '--\\xc2\\x9b'"});
    // A letter of several bytes is named whole.
    cases.push_back({{"-\xc3\xa9"}, "invalid option -- 'é'"});
    cases.push_back({{"--\xe6\x97\xa5"}, "unrecognized option '--日'"});
  }
  for (const Case& c : cases) {
    const ProcessResult result = runProgram(c.args);
    EXPECT_EQ(result.err,
              "strcalc: " + c.problem + "\nTry 'strcalc --help' for more information.\n")
        << c.problem;
    EXPECT_EQ(result.exitStatus, 2) << c.problem;
  }
}

}  // namespace
}  // namespace strcalc::testing
