// The vector path in use: the one STRCALC_ISA forces when this machine runs
// it, else the best one there is. When it forces one the machine lacks, or
// the one it takes unforced, the whole run is skipped, as the test of that
// path is.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "calculator/sum_path.hpp"

namespace {

using strcalc::detail::activeSumPath;
using strcalc::detail::SumPath;
using strcalc::detail::sumPathAvailable;
using strcalc::detail::sumPathDescription;
using strcalc::detail::sumPathName;

constexpr SumPath kPaths[] = {SumPath::kSwar, SumPath::kSse41, SumPath::kAvx512, SumPath::kNeon};

const SumPath* askedPath() {
  const char* asked = std::getenv("STRCALC_ISA");
  for (const SumPath& path : kPaths) {
    if (asked != nullptr && std::strcmp(asked, sumPathName(path)) == 0) {
      return &path;
    }
  }
  return nullptr;
}

// The path a run takes unforced: the best this machine runs.
SumPath bestPath() {
  for (const SumPath path : {SumPath::kAvx512, SumPath::kSse41, SumPath::kNeon}) {
    if (sumPathAvailable(path)) {
      return path;
    }
  }
  return SumPath::kSwar;
}

// A forced run of the path the unforced run takes anyway would only repeat
// it, so it is skipped too.
class SkipAbsentPath : public ::testing::Environment {
 public:
  void SetUp() override {
    const SumPath* asked = askedPath();
    if (asked != nullptr && !sumPathAvailable(*asked)) {
      GTEST_SKIP() << "STRCALC_ISA=" << sumPathName(*asked) << " is not a path this machine runs";
    }
    if (asked != nullptr && *asked == bestPath()) {
      GTEST_SKIP() << "STRCALC_ISA=" << sumPathName(*asked)
                   << " is the path this machine takes unforced, which the unforced tests ran";
    }
  }
};

const auto* const kSkip = ::testing::AddGlobalTestEnvironment(new SkipAbsentPath);

TEST(SumPath, IsTheOneAskedForOrTheBestThereIs) {
  const SumPath* asked = askedPath();
  const std::string described = sumPathDescription();
  if (asked != nullptr) {
    EXPECT_EQ(activeSumPath(), *asked);
    EXPECT_EQ(described, std::string("vector path: ") + sumPathName(*asked));
    return;
  }
  // The best: no available path is above it.
  const SumPath active = activeSumPath();
  EXPECT_TRUE(sumPathAvailable(active));
  EXPECT_TRUE(sumPathAvailable(SumPath::kSwar));
  if (active == SumPath::kSse41 || active == SumPath::kSwar) {
    EXPECT_FALSE(sumPathAvailable(SumPath::kAvx512));
  }
  if (active == SumPath::kSwar) {
    EXPECT_FALSE(sumPathAvailable(SumPath::kSse41));
    EXPECT_FALSE(sumPathAvailable(SumPath::kNeon));
  }
  EXPECT_EQ(described.rfind(std::string("vector path: ") + sumPathName(active), 0), 0U)
      << described;
}

}  // namespace
