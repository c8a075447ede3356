// Sums a few texts with the library and checks the values; exits 0 when all
// match. An invalid text would end the process with the library's report.
#include <cstdint>
#include <cstdio>
#include <string_view>

#include <strcalc/add.hpp>
#include <strcalc/runtime.hpp>

namespace {

struct Case {
  std::string_view text;
  std::int64_t value;
};

constexpr Case kCases[] = {
    {"", 0},
    {"1,2", 3},
    {"1\n2,3", 6},
    {"-9223372036854775808,0", INT64_MIN},
    {"9223372036854775807,-1,1", INT64_MAX},
    {"1_000,,-1", 999},
};

}  // namespace

int main() {
  strcalc::initRuntime();
  int failures = 0;
  for (const Case& c : kCases) {
    const std::int64_t value = strcalc::Add(c.text);
    if (value != c.value) {
      std::printf("Add(\"%.*s\") = %lld, expected %lld\n", static_cast<int>(c.text.size()),
                  c.text.data(), static_cast<long long>(value), static_cast<long long>(c.value));
      ++failures;
    }
  }
  std::printf("%d of %zu texts summed as expected\n",
              static_cast<int>(std::size(kCases)) - failures, std::size(kCases));
  return failures == 0 ? 0 : 1;
}
