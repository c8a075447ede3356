// What the tests of the program on files share: a directory of its own for
// each test's files, the program run with arguments, and how its messages
// show names and end a report.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <system_error>
#include <vector>

#include "support/subprocess.hpp"

namespace strcalc::testing {

// A directory of its own for each test's files, removed after it.
class ProgramFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir_ = std::filesystem::temp_directory_path() /
           ("strcalc-" + std::string(info->test_suite_name()) + "-" + info->name() + "-" +
            std::to_string(std::random_device{}()));
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }

  // Writes `text` to a file of the test directory and returns its path.
  [[nodiscard]] std::string file(const std::string& name, const std::string& text) const {
    const std::filesystem::path path = dir_ / name;
    std::ofstream(path, std::ios::binary) << text;
    return path.string();
  }

  std::filesystem::path dir_;
};

// The program run with `args`.
inline ProcessResult runProgram(const std::vector<std::string>& args,
                                const ProcessOptions& options = {}) {
  std::vector<std::string> command{std::string(STRCALC_PROGRAM)};
  command.insert(command.end(), args.begin(), args.end());
  return runProcess(command, options);
}

// A name as messages show it when it holds nothing to escape but the
// backslash, which every message doubles (the separator of Windows paths).
inline std::string shown(const std::string& name) {
  std::string text;
  for (const char c : name) {
    text += c;
    if (c == '\\') {
      text += '\\';
    }
  }
  return text;
}

// The last line of a report: "Error: unhandled exception: MSG [KIND]".
inline std::string reportEnd(const std::string& message, const std::string& kind) {
  return "Error: unhandled exception: " + message + " [" + kind + "]\n";
}

}  // namespace strcalc::testing
