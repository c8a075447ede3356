// Add's whole observable behaviour is the same on every vector path: the
// probe evaluates random texts of every piece shape, long enough for split's
// vector search, with STRCALC_ISA forcing each path in turn, and its output,
// its report (kind, message, trace) and its exit status are compared byte for
// byte with the portable path's. A path this machine lacks falls back to the
// best it has, which is compared all the same.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/random_texts.hpp"
#include "support/subprocess.hpp"

namespace strcalc::testing {
namespace {

// The text as the probe's argument: every byte but printable ASCII, and the
// backslash and the double quote (which a command line would take apart), as
// \xNN.
std::string escapedArgument(const std::string& text) {
  std::string out;
  for (const char byte : text) {
    const auto code = static_cast<unsigned char>(byte);
    if (code > ' ' && code < 0x7f && byte != '\\' && byte != '"') {
      out += byte;
    } else {
      char escape[5];
      std::snprintf(escape, sizeof escape, "\\x%02x", code);
      out += escape;
    }
  }
  return out;
}

void setPath(const char* path) {
#ifdef _WIN32
  _putenv_s("STRCALC_ISA", path);
#else
  setenv("STRCALC_ISA", path, 1);
#endif
}

TEST(AddPaths, SameOutputReportAndStatusOnEveryPath) {
#if defined(STRCALC_TESTS_EMULATED)
  constexpr std::uint64_t kTexts = 12;
#else
  constexpr std::uint64_t kTexts = 160;
#endif
  int failing = 0;
  for (std::uint64_t seed = 0; seed < kTexts; ++seed) {
    TextMaker maker(1000 + seed);
    // Enough pieces that most texts reach the vector search (64 bytes and
    // more), and an argument that every platform's command line takes.
    const std::string argument = escapedArgument(maker.text(8 + seed % 80));
    if (argument.size() > 12000) {
      continue;
    }
    setPath("swar");
    const ProcessResult portable = runProcess({STRCALC_PROBE, "add", argument});
    failing += portable.exitStatus != 0 ? 1 : 0;
    for (const char* path : {"sse41", "avx512", "neon", ""}) {
      setPath(path);
      const ProcessResult result = runProcess({STRCALC_PROBE, "add", argument});
      SCOPED_TRACE(std::string("STRCALC_ISA=") + path + " on " + argument.substr(0, 300));
      EXPECT_EQ(result.out, portable.out);
      EXPECT_EQ(result.err, portable.err);
      EXPECT_EQ(result.exitStatus, portable.exitStatus);
      EXPECT_EQ(result.termSignal, portable.termSignal);
    }
    setPath("");
    if (HasFailure()) {
      return;
    }
  }
  // Both sums and errors were compared.
  EXPECT_GT(failing, 0);
  EXPECT_LT(failing, static_cast<int>(kTexts));
}

}  // namespace
}  // namespace strcalc::testing
