// tryAdd against Add itself: on many random texts the same value, or the same
// error with the same kind, message and trace, as a value, with no scope, on
// any thread, leaving the thread's chain and any ThrowErrors scope as they were.
#include <strcalc/add.hpp>
#include <strcalc/call_frames.hpp>
#include <strcalc/error.hpp>
#include <strcalc/try_add.hpp>

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace strcalc {
namespace {

// What one evaluation gives, with every field of the error's trace.
struct Outcome {
  std::int64_t value = 0;
  std::string name;
  std::string msg;
  std::vector<std::string> trace;  // "file(line) proc" per entry

  bool operator==(const Outcome&) const = default;
};

Outcome outcomeOf(const Error& error) {
  Outcome outcome{0, error.name, error.msg, {}};
  for (const TraceEntry& entry : error.trace) {
    outcome.trace.push_back(std::string(entry.filename) + "(" + std::to_string(entry.line) + ") " +
                            std::string(entry.procname));
  }
  return outcome;
}

// Add's outcome, caught in a scope of its own; both calls below are made from
// the same frame at the same line, so their traces can be compared whole.
Outcome viaAdd(const FrameGuard& /*frame*/, std::string_view text) {
  const ThrowErrors throwing;
  try {
    return {Add(text), {}, {}, {}};
  } catch (const RaisedError& raised) {
    return outcomeOf(raised.error());
  }
}

Outcome viaTryAdd(const FrameGuard& /*frame*/, std::string_view text) {
  const AddResult result = tryAdd(text);
  if (result.ok()) {
    return {result.value(), {}, {}, {}};
  }
  EXPECT_FALSE(result.error().name.empty());
  return outcomeOf(result.error());
}

// Texts of the pieces Add meets: small and huge numbers, signs, underscores,
// empty pieces, now and then a piece that is no integer, in one to a few
// dozen pieces; about a third fail, by a bad piece or by leaving the range.
std::string randomText(std::mt19937_64& random) {
  static constexpr std::string_view kIntegers[] = {"0",
                                                   "1",
                                                   "-1",
                                                   "+7",
                                                   "42",
                                                   "1_000",
                                                   "",
                                                   "00000000000000000000000012",
                                                   "-12345678901234567",
                                                   "9223372036854775807",
                                                   "-9223372036854775808",
                                                   "4611686018427387904",
                                                   "-4611686018427387905"};
  static constexpr std::string_view kOthers[] = {
      "_1", "1_", "x", "-", "+", "1x", " 1", "--1", "9223372036854775808"};
  std::string text;
  const std::size_t pieces = 1 + random() % 24;
  for (std::size_t i = 0; i < pieces; ++i) {
    if (i > 0) {
      text += random() % 3 == 0 ? '\n' : ',';
    }
    const std::uint64_t pick = random() % 64;
    if (pick == 0) {
      text += kOthers[random() % std::size(kOthers)];
    } else if (pick < 16) {
      // A random digit run, with now and then an underscore inside.
      const std::size_t digits = 1 + random() % 20;
      for (std::size_t d = 0; d < digits; ++d) {
        text += d > 0 && random() % 11 == 0 ? '_' : static_cast<char>('0' + random() % 10);
      }
    } else if (pick < 20) {
      text += kIntegers[9 + random() % 4];  // the huge ones, rarer
    } else {
      text += kIntegers[random() % 9];
    }
  }
  return text;
}

TEST(TryAdd, AgreesWithAddOnRandomTexts) {
  std::mt19937_64 random(20261225);
  int errors = 0;
  const FrameGuard frame{"differential", __FILE_NAME__};
  for (int i = 0; i < 20000; ++i) {
    const std::string text = randomText(random);
    const Outcome added = viaAdd(frame, text);
    const Outcome tried = viaTryAdd(frame, text);
    ASSERT_EQ(added, tried) << "text: " << text;
    errors += added.name.empty() ? 0 : 1;
  }
  // Both paths were taken often.
  EXPECT_GT(errors, 2000);
  EXPECT_LT(errors, 18000);
}

TEST(TryAdd, GivesTheValueOrTheErrorAsAValue) {
  struct Case {
    std::string_view text;
    std::int64_t value;
    std::string_view name;  // empty for a value
    std::string_view msg;
  };
  const Case cases[] = {
      {"", 0, "", ""},
      {"1,2\n3", 6, "", ""},
      {"9223372036854775807,-1,1", INT64_MAX, "", ""},
      {"1,x", 0, "ValueError", "invalid integer: x"},
      {std::string_view("1,\0", 3), 0, "ValueError", std::string_view("invalid integer: \0", 18)},
      {"9223372036854775807,1", 0, "OverflowError", "over- or underflow"},
      {"9223372036854775808", 0, "OverflowError", "over- or underflow"},
  };
  for (const Case& c : cases) {
    const AddResult result = tryAdd(c.text);
    EXPECT_EQ(result.ok(), c.name.empty()) << c.text;
    EXPECT_EQ(static_cast<bool>(result), c.name.empty()) << c.text;
    EXPECT_EQ(result.value(), c.value) << c.text;
    EXPECT_EQ(result.error().name, c.name) << c.text;
    EXPECT_EQ(result.error().msg, c.msg) << c.text;
    EXPECT_EQ(result.error().trace.empty(), c.name.empty()) << c.text;
  }
}

TEST(TryAdd, LeavesTheChainAndTheCallersScopeAsTheyWere) {
  const FrameGuard frame{"caller", __FILE_NAME__};
  const CallFrame* const head = detail::thisThreadsHead();
  // Without a scope: the error comes back, and the chain is as it was.
  EXPECT_FALSE(tryAdd("1,2,x").ok());
  EXPECT_EQ(detail::thisThreadsHead(), head);
  // Within the caller's scope: tryAdd still returns the error, and a raise
  // after it still throws.
  const ThrowErrors throwing;
  EXPECT_FALSE(tryAdd("x").ok());
  EXPECT_THROW(static_cast<void>(Add("x")), RaisedError);
  EXPECT_EQ(detail::thisThreadsHead(), head);
  EXPECT_EQ(tryAdd("1,2").value(), 3);
}

TEST(TryAdd, ManyThreadsAtOnceWithoutScopes) {
  const std::vector<std::string> texts = {"1,2,3", "1,x", "9223372036854775807,1", "-5\n5,7"};
  std::vector<Outcome> alone;
  {
    const FrameGuard frame{"worker", __FILE_NAME__};
    for (const std::string& text : texts) {
      alone.push_back(viaTryAdd(frame, text));
    }
  }
  std::vector<std::vector<Outcome>> seen(8);
  std::vector<std::thread> threads;
  threads.reserve(seen.size());
  for (std::vector<Outcome>& mine : seen) {
    threads.emplace_back([&texts, &mine] {
      const FrameGuard frame{"worker", __FILE_NAME__};
      for (int round = 0; round < 200; ++round) {
        for (const std::string& text : texts) {
          mine.push_back(viaTryAdd(frame, text));
        }
      }
    });
  }
  for (std::thread& thread : threads) {
    thread.join();
  }
  for (const std::vector<Outcome>& mine : seen) {
    ASSERT_EQ(mine.size(), 200 * texts.size());
    for (std::size_t i = 0; i < mine.size(); ++i) {
      ASSERT_EQ(mine[i], alone[i % texts.size()]);
    }
  }
}

}  // namespace
}  // namespace strcalc
