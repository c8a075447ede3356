// Inputs that are not plain files read at rest: files whose size reads as 0,
// files of 2 GiB or more, files that change while they are summed, a
// standard input that does not block, and a run where no thread can start.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/build_facts.hpp"
#include "support/program_files.hpp"
#include "support/subprocess.hpp"

namespace strcalc::testing {
namespace {

namespace fs = std::filesystem;

class InputFiles : public ProgramFiles {};

std::string contentsOf(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST_F(InputFiles, AFileWhoseSizeDoesNotTellItsLengthIsReadToItsEnd) {
  // Files of the kernel's that say they are empty and are not: read as
  // standard input would read them, on any thread count.
  const std::string pidMax = "/proc/sys/kernel/pid_max";
  if (kWindows || !fs::exists(pidMax) || fs::file_size(pidMax) != 0) {
    GTEST_SKIP() << "no " << pidMax << " of size 0 here";
  }
  std::string expected = contentsOf(pidMax);
  ASSERT_FALSE(expected.empty());
  expected.pop_back();  // its line feed ends the piece
  ProcessOptions throughInput;
  throughInput.stdinPath = pidMax;
  EXPECT_EQ(runProgram({"-"}, throughInput).out, expected + "\n");
  for (const char* threads : {"-j1", "-j2", "-j4"}) {
    const ProcessResult result = runProgram({threads, pidMax});
    EXPECT_EQ(result.exitStatus, 0) << threads << result.err;
    EXPECT_EQ(result.out, expected + "\n") << threads;
  }
  // Arguments separated by NUL bytes: a bad piece, not 0.
  const ProcessResult command = runProgram({"/proc/self/cmdline"});
  EXPECT_EQ(command.exitStatus, 1);
  EXPECT_EQ(command.out, "");
  EXPECT_TRUE(command.err.starts_with("strcalc: /proc/self/cmdline:1:1: invalid integer: "))
      << command.err;
  // A file that is empty is still 0.
  EXPECT_EQ(runProgram({"-j2", file("empty.txt", "")}).out, "0\n");
  // Files of /sys say 4096 bytes whatever they hold, and do not change.
  const std::string mtu = "/sys/class/net/lo/mtu";
  if (fs::exists(mtu) && fs::file_size(mtu) > contentsOf(mtu).size()) {
    std::string value = contentsOf(mtu);
    value.pop_back();
    for (const char* threads : {"-j1", "-j3"}) {
      const ProcessResult result = runProgram({threads, mtu});
      EXPECT_EQ(result.exitStatus, 0) << threads << result.err;
      EXPECT_EQ(result.out, value + "\n") << threads;
    }
  }
}

TEST_F(InputFiles, AFileOfTwoGibibytesOrMoreOpensAndIsRead) {
  // Sparse: a valid first piece, then NUL bytes up to past 4 GiB, so the
  // run fails at once at the second piece, having opened the file and read
  // its size, whose offsets a 32-bit one would not hold.
  const std::string path = file("large.txt", "12,");
  std::error_code error;
  fs::resize_file(path, (std::uint64_t{1} << 32) + 3, error);
  if (error) {
    GTEST_SKIP() << "no sparse file of 4 GiB here: " << error.message();
  }
  for (const char* threads : {"-j1", "-j3"}) {
    const ProcessResult result = runProgram({threads, path});
    SCOPED_TRACE(threads);
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_TRUE(result.err.starts_with("strcalc: " + shown(path) + ":1:4: invalid integer: "))
        << result.err;
  }
}

TEST_F(InputFiles, AStandardInputThatDoesNotBlockWaitsForInput) {
  ProcessOptions options;
  options.stdinText = "1,2\n3";
  options.stdinDelayMs = 300;
  options.stdinNonBlocking = true;
  if (const char* reason = unsupportedReason(options)) {
    GTEST_SKIP() << reason;
  }
  const ProcessResult result = runProgram({"-"}, options);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.out, "6\n");
}

TEST_F(InputFiles, WithNoThreadToStartTheWorkGoesOnTheCallingThread) {
  if (kSanitized || kThreadSanitized) {
    GTEST_SKIP() << "the sanitizers map more address space than the limit allows";
  }
  // Enough for the program, too little for a thread's stack.
  ProcessOptions limited;
  limited.addressSpaceLimit = std::uint64_t{7} << 20;
  if (const char* reason = unsupportedReason(limited)) {
    GTEST_SKIP() << reason;
  }
  std::string text;
  for (int i = 0; i < 100000; ++i) {
    text += std::to_string(i) + "\n";
  }
  const std::string path = file("numbers.txt", text);
  const std::string sum = std::to_string(std::int64_t{99999} * 100000 / 2) + "\n";
  ProcessOptions input = limited;
  input.stdinText = text;
  const ProcessResult stream = runProgram({"-"}, input);
  EXPECT_EQ(stream.err, "");
  EXPECT_EQ(stream.out, sum);
  EXPECT_EQ(stream.exitStatus, 0);
  const ProcessResult files = runProgram({"-j4", path, "-e", "1,2", path}, limited);
  EXPECT_EQ(files.err, "");
  EXPECT_EQ(files.out, sum + "3\n" + sum);
  EXPECT_EQ(files.exitStatus, 0);
  // A bad piece is still reported where it starts.
  input.stdinText = text + "x";
  const ProcessResult bad = runProgram({"-"}, input);
  EXPECT_EQ(bad.exitStatus, 1);
  EXPECT_EQ(bad.err, "strcalc: (standard input):100001:1: invalid integer: x\n");
}

TEST_F(InputFiles, AFileChangedWhileSummedIsAnIOErrorOrTheSumOfWhatItHeld) {
  // Each change is made some milliseconds after the program starts, while it
  // reads the file (it takes some tens of them), or before it opens it on a
  // slow machine. The file is "1\n" repeated, so any mixture of what it held
  // before and after the change, or a part of either, has another sum.
#ifdef STRCALC_TESTS_EMULATED
  constexpr std::size_t kPieces = (std::size_t{4} << 20) + 12345;
  constexpr int kRounds = 1;
#else
  constexpr std::size_t kPieces = (std::size_t{16} << 20) + 12345;
  constexpr int kRounds = 2;
#endif
  std::string ones = "1\n";
  while (ones.size() < 2 * kPieces) {
    ones += ones.substr(0, std::min(ones.size(), 2 * kPieces - ones.size()));
  }
  const std::string more = ones.substr(0, std::size_t{1} << 20);
  std::string twos = more;
  for (std::size_t i = 0; i < twos.size(); i += 2) {
    twos[i] = '2';
  }
  enum class Change { kShrink, kGrow, kRewrite };
  struct Case {
    Change how;
    std::size_t sumAfter;  // of what the file holds after the change
  };
  const auto change = [&](const std::string& path, Change how) {
    switch (how) {
      case Change::kShrink:
        fs::resize_file(path, 2 * (kPieces / 16));
        break;
      case Change::kGrow:
        std::ofstream(path, std::ios::binary | std::ios::app) << more;
        break;
      case Change::kRewrite: {
        // Its first and its last MiB: one read early, one late.
        std::fstream out(path, std::ios::binary | std::ios::in | std::ios::out);
        out << twos;
        out.seekp(static_cast<std::streamoff>(2 * kPieces - twos.size()));
        out << twos;
        break;
      }
    }
  };
  const std::string path = (dir_ / "ones.txt").string();
  const std::string changed = "strcalc: " + shown(path) + ": file changed as we read it\n";
  const std::string before = std::to_string(kPieces) + "\n";
  for (const Case c :
       {Case{Change::kShrink, kPieces / 16}, Case{Change::kGrow, kPieces + more.size() / 2},
        Case{Change::kRewrite, kPieces + twos.size()}}) {
    for (const char* threads : {"-j1", "-j2", "-j4"}) {
      for (int round = 0; round < kRounds; ++round) {
        std::ofstream(path, std::ios::binary | std::ios::trunc) << ones;
        std::thread changer([&] {
          std::this_thread::sleep_for(std::chrono::milliseconds(10));
          change(path, c.how);
        });
        const ProcessResult result = runProgram({threads, path});
        changer.join();
        SCOPED_TRACE(std::string(threads) + ", change " + std::to_string(static_cast<int>(c.how)) +
                     ", round " + std::to_string(round));
        if (result.exitStatus == 0) {
          const std::string after = std::to_string(c.sumAfter) + "\n";
          EXPECT_TRUE(result.out == before || result.out == after) << result.out;
        } else {
          EXPECT_EQ(result.exitStatus, 1);
          EXPECT_EQ(result.out, "");
          EXPECT_EQ(result.err, changed);
        }
      }
    }
  }
}

}  // namespace
}  // namespace strcalc::testing
