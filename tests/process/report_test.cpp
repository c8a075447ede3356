// The unhandled-error report, through the probe, which evaluates its argument
// texts as the program does its fixed cases.
#include <gtest/gtest.h>

#include <string>

#include "support/subprocess.hpp"
#include "support/trace_shape.hpp"

namespace strcalc::testing {
namespace {

using namespace std::string_literals;

// The texts follow the probe's path and the word "add", and each one becomes a case of its own,
// evaluated in the order given.
ProcessResult probe(std::vector<std::string> args) {
  args.insert(args.begin(), {STRCALC_PROBE, "add"});
  return runProcess(args);
}

// The trailing "2" is there to show that the run stops: were it still evaluated, a third result
// line would follow "result:1".
TEST(Report, InvalidPieceKeepsEarlierLinesAndEndsTheRun) {
  const ProcessResult result = probe({"", "1", "1,x", "2"});
  EXPECT_EQ(result.out, "result:0\nresult:1\n");  // the failing case writes nothing
  // The trace holds two Add lines because "1,x" has two pieces and the second one fails. A text
  // that fails in its only piece shows one.
  EXPECT_EQ(normalizeTraceLines(result.err),
            "probe_main.cpp(*) probe\n"
            "add.cpp(*) Add\n"
            "add.cpp(*) Add\n"
            "parse_int.cpp parseInt\n"
            "Error: unhandled exception: invalid integer: x [ValueError]\n");
  EXPECT_EQ(result.exitStatus, 1);
}

// A semicolon separates nothing, so "1;2" reaches the conversion whole and the message quotes all
// of it.
TEST(Report, OnePieceInvalidText) {
  const ProcessResult result = probe({"1;2"});
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(normalizeTraceLines(result.err),
            "probe_main.cpp(*) probe\n"
            "add.cpp(*) Add\n"
            "parse_int.cpp parseInt\n"
            "Error: unhandled exception: invalid integer: 1;2 [ValueError]\n");
  EXPECT_EQ(result.exitStatus, 1);
}

// Twenty digits are well formed but exceed 64 bits, so the error comes from inside the conversion,
// as an OverflowError instead of a ValueError.
TEST(Report, OverflowingConversionShowsAllConversionFrames) {
  const ProcessResult result = probe({"1,99999999999999999999"});
  EXPECT_EQ(normalizeTraceLines(result.err),
            "probe_main.cpp(*) probe\n"
            "add.cpp(*) Add\n"
            "add.cpp(*) Add\n"
            "parse_int.cpp parseInt\n"
            "parse_int.cpp(*) parseInt\n"
            "parse_int.cpp(*) parseBiggestInt\n"
            "parse_int.cpp(*) rawParseInt\n"
            "error.cpp(*) sysFatal\n"
            "Error: unhandled exception: over- or underflow [OverflowError]\n");
  EXPECT_EQ(result.exitStatus, 1);
}

// Both pieces convert, the first being the highest 64-bit value, and only adding 1 overflows. No
// conversion frame is left by then, and a single Add frame remains.
TEST(Report, OverflowingSum) {
  const ProcessResult result = probe({"7", "9223372036854775807,1"});
  EXPECT_EQ(result.out, "result:7\n");
  EXPECT_EQ(normalizeTraceLines(result.err),
            "probe_main.cpp(*) probe\n"
            "add.cpp(*) Add\n"
            "error.cpp(*) sysFatal\n"
            "Error: unhandled exception: over- or underflow [OverflowError]\n");
  EXPECT_EQ(result.exitStatus, 1);
}

TEST(Report, LongFileAndLinePartsGetOneSpace) {
  // Procedure names start at column 25 when the file part leaves room: 23 characters get two
  // spaces and 24 get one. Longer parts, here 28 and 31, still get one.
  const ProcessResult result = runProcess({STRCALC_PROBE, "padding"});
  // These frames carry fixed names and lines, so their bytes are exact.
  const std::string frames =
      "\nfile_of_twenty__.cpp(7)  width23\n"
      "file_of_twenty__.cpp(12) width24\n"
      "a_rather_long_file_name_.cpp width28\n"
      "a_rather_long_file_name_.cpp(5) width31\n";
  // Searched in the raw output, since normalizing would hide the spacing. The leading line feed
  // ties the first frame to the start of a line.
  EXPECT_NE(result.err.find(frames), std::string::npos) << result.err;
  EXPECT_EQ(normalizeTraceLines(result.err),
            "probe_main.cpp(*) probe\n"
            "file_of_twenty__.cpp(*) width23\n"
            "file_of_twenty__.cpp(*) width24\n"
            "a_rather_long_file_name_.cpp width28\n"
            "a_rather_long_file_name_.cpp(*) width31\n"
            "error.cpp(*) sysFatal\n"
            "Error: unhandled exception: padding [ValueError]\n");
  EXPECT_EQ(result.exitStatus, 1);
}

// A program argument cannot hold a NUL, so the text carries the four characters \x00 for the probe
// to decode. The "b" in the expected message proves that output goes on past the NUL.
TEST(Report, NulInsideTheMessageIsWrittenWholeAndEscaped) {
  const ProcessResult result = probe({"1,a\\x00b"});
  EXPECT_EQ(normalizeTraceLines(result.err),
            "probe_main.cpp(*) probe\n"
            "add.cpp(*) Add\n"
            "add.cpp(*) Add\n"
            "parse_int.cpp parseInt\n"
            "Error: unhandled exception: invalid integer: a\\0b [ValueError]\n");
  EXPECT_EQ(result.exitStatus, 1);
}

TEST(Report, CarriageReturnInTheMessageIsEscaped) {
  // The decoded line feed ends the first piece, which leaves "1" and a carriage return. That byte
  // is not trimmed, so the piece is invalid.
  const ProcessResult result = probe({"1\\r\\n2"});
  EXPECT_NE(result.err.find("invalid integer: 1\\r [ValueError]\n"), std::string::npos);
  EXPECT_EQ(result.exitStatus, 1);
}

}  // namespace
}  // namespace strcalc::testing
