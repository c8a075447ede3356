// Add from several threads at once, in process: each thread's chain is its
// own, so every thread gets exactly what it gets alone, errors included. Run
// under ThreadSanitizer in CI as well.
#include <strcalc/add.hpp>
#include <strcalc/call_frames.hpp>
#include <strcalc/error.hpp>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "support/raised_error.hpp"

namespace strcalc {
namespace {

// What one evaluation gives: a value, or an error's kind, message and trace.
struct Outcome {
  std::int64_t value = 0;
  std::string error;  // "<msg> [<name>]", empty for a value
  std::vector<std::string> trace;

  bool operator==(const Outcome&) const = default;
};

Outcome evaluate(const std::string& text) {
  const ThrowErrors throwing;
  const FrameGuard frame{"worker", __FILE_NAME__};
  try {
    return {Add(text), {}, {}};
  } catch (const RaisedError& raised) {
    return {0, raised.what(), testing::procnames(raised.error())};
  }
}

TEST(Threads, AddFromManyThreadsAtOnceGivesWhatItGivesAlone) {
  const std::vector<std::string> texts = {
      "",
      "1,2",
      "1\n2,3",
      std::string(500, ',') + "7",
      "9223372036854775807,-1,1",
      "1,2,x",
      "1;2",
      "-9223372036854775808,-1",
      "99999999999999999999",
      "1_000,,-1,4\n5",
  };
  std::vector<Outcome> alone;
  alone.reserve(texts.size());
  for (const std::string& text : texts) {
    alone.push_back(evaluate(text));
  }

  constexpr int kThreads = 8;
  constexpr int kRounds = 300;
  std::vector<int> mismatches(kThreads, 0);
  std::vector<std::thread> threads;
  threads.reserve(kThreads);
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < kRounds; ++round) {
        // Each thread walks the texts from a different start.
        for (std::size_t i = 0; i < texts.size(); ++i) {
          const std::size_t k = (i + static_cast<std::size_t>(t)) % texts.size();
          if (!(evaluate(texts[k]) == alone[k])) {
            ++mismatches[static_cast<std::size_t>(t)];
          }
        }
      }
      // Every frame of the thread is gone again.
      if (detail::thisThreadsHead() != nullptr) {
        ++mismatches[static_cast<std::size_t>(t)];
      }
    });
  }
  for (std::thread& thread : threads) {
    thread.join();
  }
  EXPECT_EQ(mismatches, std::vector<int>(kThreads, 0));
  EXPECT_EQ(alone[5].error, "invalid integer: x [ValueError]");
  EXPECT_EQ(alone[5].trace, (std::vector<std::string>{"worker", "Add", "Add", "parseInt"}));
}

TEST(ThrowErrors, RaisedErrorCarriesKindMessageAndTrace) {
  const ThrowErrors throwing;
  try {
    static_cast<void>(Add("1,9223372036854775807"));
    FAIL() << "no error raised";
  } catch (const std::exception& caught) {
    EXPECT_STREQ(caught.what(), "over- or underflow [OverflowError]");
    const auto* const raised = dynamic_cast<const RaisedError*>(&caught);
    ASSERT_NE(raised, nullptr);
    EXPECT_EQ(raised->error().name, "OverflowError");
    EXPECT_EQ(raised->error().msg, "over- or underflow");
    EXPECT_EQ(testing::procnames(raised->error()), (std::vector<std::string>{"Add", "sysFatal"}));
    // A copy shares the record.
    const RaisedError copy = *raised;
    EXPECT_EQ(&copy.error(), &raised->error());
  }
}

TEST(ThrowErrors, CaughtErrorLeavesTheChainAndTheDepthAsTheyWere) {
  const FrameGuard outer{"outer", __FILE_NAME__};
  const CallFrame* const before = detail::thisThreadsHead();
  {
    const ThrowErrors throwing;
    const ThrowErrors nested;  // guards nest
    EXPECT_THROW(static_cast<void>(Add("1,2,3,x")), RaisedError);
  }
  {
    const ThrowErrors throwing;  // still throwing after the nested pair
    EXPECT_THROW(static_cast<void>(Add("x")), RaisedError);
  }
  EXPECT_EQ(detail::thisThreadsHead(), before);
  const FrameGuard inner{"inner", __FILE_NAME__};
  EXPECT_EQ(before->depth + 1, detail::thisThreadsHead()->depth);
  EXPECT_EQ(Add("1,2"), 3);
}

}  // namespace
}  // namespace strcalc
