/*
 * Compares the text of error reports, byte for byte, with literals, using errors built by hand
 * from a kind, a message and a trace. A report is one line per trace entry, in the order given,
 * and then a line with the message and the kind. The mode decides whether special bytes go out raw
 * or as visible escapes.
 */
#include <gtest/gtest.h>

#include <string>

#include "runtime/error_report.hpp"

namespace strcalc {
namespace {

TEST(TraceText, PadsTheProcedureNameToColumn26OrOneSpace) {
  // The place is filled to 24 bytes and one space follows: "add(20)" is 7 bytes, so 18 spaces put
  // the name at column 26. A place of 25 bytes still gets its one space, which moves the name to
  // column 27. Lines of 0 or below drop the parentheses.
  const Error error{"ValueError",
                    "m",
                    {{"Add", 20, "add"},
                     {"twentyThree", 7, "file_of_nineteen.c"},  // "...c(7)": 21 bytes
                     {"twentyFour", 12, "file_of_twenty__.c"},  // 18 + "(12)": 22 bytes
                     {"exact24", 12, "a_file_of_twenty.cpp"},   // 20 + "(12)": 24 bytes
                     {"exact25", 123, "a_file_of_twenty.cpp"},  // 25 bytes
                     {"noLine", 0, "split.cpp"},
                     {"negativeLine", -3, "x.cpp"}}};
  EXPECT_EQ(traceText(error),
            "add(20)                  Add\n"
            "file_of_nineteen.c(7)    twentyThree\n"
            "file_of_twenty__.c(12)   twentyFour\n"
            "a_file_of_twenty.cpp(12) exact24\n"
            "a_file_of_twenty.cpp(123) exact25\n"
            "split.cpp                noLine\n"
            "x.cpp                    negativeLine\n");
}

TEST(UnhandledErrorReport, AppendsMessageAndKindAfterTheTrace) {
  const Error error{"OverflowError", "over- or underflow", {{"sysFatal", 3, "error.cpp"}}};
  EXPECT_EQ(unhandledErrorReport(error, ReportBytes::kEscaped),
            "error.cpp(3)             sysFatal\n"
            "Error: unhandled exception: over- or underflow [OverflowError]\n");
}

TEST(UnhandledErrorReport, KeepsEveryByteOfTheMessageAsGiven) {
  // The explicit lengths, here and in the expected text, keep the bytes after the NUL. With an
  // empty trace the report starts at "Error:".
  const Error error{"ValueError", std::string("invalid integer: a\0b\r", 21), {}};
  EXPECT_EQ(unhandledErrorReport(error, ReportBytes::kAsGiven),
            std::string("Error: unhandled exception: invalid integer: a\0b\r [ValueError]\n", 63));
  // Without a mode, formatReport gives the bytes raw.
  EXPECT_EQ(formatReport(error), unhandledErrorReport(error, ReportBytes::kAsGiven));
}

TEST(UnhandledErrorReport, EscapesTheMessageAndTheKind) {
  // The kind holds an ESC byte, so escaping only the message would fail here.
  const Error error{"Value\x1b[2JError", std::string("invalid integer: a\0b\r\xc3", 22), {}};
  const std::string escaped =
      "Error: unhandled exception: invalid integer: a\\0b\\r\\xc3 [Value\\x1b[2JError]\n";
  EXPECT_EQ(unhandledErrorReport(error, ReportBytes::kEscaped), escaped);
  EXPECT_EQ(formatReport(error, ReportBytes::kEscaped), escaped);
}

}  // namespace
}  // namespace strcalc
