// The platform's files: a regular file's size and reads at offsets that a
// 32-bit number does not hold.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "runtime/platform.hpp"

namespace {

namespace fs = std::filesystem;

TEST(PlatformFiles, ReadsAFileOfMoreThanFourGibibytesAtAnyOffset) {
  // The random number keeps runs that share the temporary directory from using the same file.
  const fs::path path = fs::temp_directory_path() /
                        ("strcalc-large-" + std::to_string(std::random_device{}()) + ".txt");
  // Sparse: bytes of its own past 2 GiB and past 4 GiB, NUL bytes elsewhere.
  const std::uint64_t past2 = (std::uint64_t{1} << 31) + 5;
  // Cut to 32 bits this offset would be 7, so a truncated read would find NUL bytes instead of the
  // digits.
  const std::uint64_t past4 = (std::uint64_t{1} << 32) + 7;
  {
    // The stream lives in its own block so that it is flushed and closed before the file is opened
    // for reading and its size is taken.
    std::ofstream out(path, std::ios::binary);
    out.seekp(static_cast<std::streamoff>(past2));
    out << "12";
    out.seekp(static_cast<std::streamoff>(past4));
    out << "345";
    if (!out) {
      std::error_code ignored;
      fs::remove(path, ignored);
      GTEST_SKIP() << "no sparse file of 4 GiB here";
    }
  }
  strcalc::platform::InputFile file;
  int error = 0;
  ASSERT_TRUE(strcalc::platform::openInput(path.string().c_str(), file, error))
      << strcalc::platform::errorText(error);
  EXPECT_TRUE(file.regular);
  EXPECT_EQ(file.size, past4 + 3);
  char bytes[4] = {};
  EXPECT_EQ(strcalc::platform::readAt(file, past2 - 1, bytes, 4, error), 4);
  // The literal is split because "\012" would be read as one octal escape, and the length is given
  // because the text contains NUL bytes.
  EXPECT_EQ(std::string(bytes, 4), std::string("\0"
                                               "12\0",
                                               4));
  // Only three bytes remain here, so the count is short; at the very end it is 0.
  EXPECT_EQ(strcalc::platform::readAt(file, past4, bytes, 4, error), 3);
  EXPECT_EQ(std::string(bytes, 3), "345");
  EXPECT_EQ(strcalc::platform::readAt(file, past4 + 3, bytes, 4, error), 0);
  EXPECT_TRUE(strcalc::platform::unchangedSinceOpened(file));
  strcalc::platform::closeInput(file);
  fs::remove(path);
}

}  // namespace
