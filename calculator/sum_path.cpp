// The choice of the vector path. On x86-64 the processor says what it has
// (CPUID), and the system whether it saves the registers a path uses across
// a switch of threads (XGETBV): the AVX-512 registers and masks are usable
// only then. An aarch64 build always has NEON.
#include "calculator/sum_path.hpp"

#include "calculator/block_kernel.hpp"
#include "calculator/field_structure.hpp"
#include "calculator/split_search.hpp"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#if defined(__x86_64__)
#include <cpuid.h>
#endif

namespace strcalc::detail {

// Each path's kernels and split search, in files of their own.
#if defined(__x86_64__)
extern const BlockKernels kSse41Kernels;
extern const BlockKernels kAvx512Kernels;
extern const SplitSearch kSse41SplitSearch;
extern const SplitSearch kAvx512SplitSearch;
extern const FieldScan kSse41FieldScan;
extern const FieldScan kAvx512FieldScan;
#endif
#if defined(__aarch64__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
extern const BlockKernels kNeonKernels;
extern const FieldScan kNeonFieldScan;
#endif

namespace {

constexpr const char* kNames[] = {"swar", "sse41", "avx512", "neon"};
constexpr SumPath kPaths[] = {SumPath::kSwar, SumPath::kSse41, SumPath::kAvx512, SumPath::kNeon};

#if defined(__x86_64__)

struct X86Features {
  bool sse41 = false;
  bool avx512 = false;
};

X86Features x86Features() noexcept {
  X86Features features;
  unsigned a = 0;
  unsigned b = 0;
  unsigned c = 0;
  unsigned d = 0;
  if (__get_cpuid(1, &a, &b, &c, &d) == 0) {
    return features;
  }
  const bool pclmul = (c & (1U << 1)) != 0;
  const bool ssse3 = (c & (1U << 9)) != 0;
  const bool sse41 = (c & (1U << 19)) != 0;
  const bool popcnt = (c & (1U << 23)) != 0;
  const bool osxsave = (c & (1U << 27)) != 0;
  features.sse41 = ssse3 && sse41 && popcnt;
  if (!features.sse41 || !osxsave || __get_cpuid_count(7, 0, &a, &b, &c, &d) == 0) {
    return features;
  }
  const bool bmi1 = (b & (1U << 3)) != 0;
  const bool bmi2 = (b & (1U << 8)) != 0;
  const bool f = (b & (1U << 16)) != 0;
  const bool bw = (b & (1U << 30)) != 0;
  const bool vl = (b & (1U << 31)) != 0;
  const bool vbmi = (c & (1U << 1)) != 0;
  const bool vbmi2 = (c & (1U << 6)) != 0;
  unsigned low = 0;
  unsigned high = 0;
  __asm__("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
  // The SSE and AVX halves, the masks and both halves of the upper registers.
  constexpr unsigned kSaved = 0x02 | 0x04 | 0x20 | 0x40 | 0x80;
  features.avx512 =
      bmi1 && bmi2 && f && bw && vl && vbmi && vbmi2 && pclmul && (low & kSaved) == kSaved;
  return features;
}

#endif

bool available(SumPath path) noexcept {
  switch (path) {
    case SumPath::kSwar:
      return true;
#if defined(__x86_64__)
    case SumPath::kSse41:
      return x86Features().sse41;
    case SumPath::kAvx512:
      return x86Features().avx512;
#endif
#if defined(__aarch64__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    case SumPath::kNeon:
      return true;
#endif
    default:
      return false;
  }
}

SumPath bestPath() noexcept {
  for (const SumPath path : {SumPath::kAvx512, SumPath::kNeon, SumPath::kSse41}) {
    if (available(path)) {
      return path;
    }
  }
  return SumPath::kSwar;
}

struct Choice {
  SumPath path = SumPath::kSwar;
  const char* asked = nullptr;  // STRCALC_ISA when it named no path available here
};

Choice choose() noexcept {
  Choice choice{bestPath(), nullptr};
  const char* asked = std::getenv("STRCALC_ISA");
  if (asked == nullptr || *asked == '\0') {
    return choice;
  }
  for (const SumPath path : kPaths) {
    if (std::strcmp(asked, kNames[static_cast<int>(path)]) == 0 && available(path)) {
      choice.path = path;
      return choice;
    }
  }
  choice.asked = asked;
  return choice;
}

const Choice& chosen() noexcept {
  static const Choice choice = choose();
  return choice;
}

const BlockKernels* kernelsOf(SumPath path) noexcept {
  switch (path) {
#if defined(__x86_64__)
    case SumPath::kSse41:
      return &kSse41Kernels;
    case SumPath::kAvx512:
      return &kAvx512Kernels;
#endif
#if defined(__aarch64__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    case SumPath::kNeon:
      return &kNeonKernels;
#endif
    default:
      return nullptr;
  }
}

// NEON's split search would be the portable one's: it already compares
// sixteen bytes at a time there (runtime/bytes16.hpp).
const SplitSearch* splitSearchOf(SumPath path) noexcept {
  switch (path) {
#if defined(__x86_64__)
    case SumPath::kSse41:
      return &kSse41SplitSearch;
    case SumPath::kAvx512:
      return &kAvx512SplitSearch;
#endif
    default:
      return nullptr;
  }
}

}  // namespace

const BlockKernels* activeBlockKernels() noexcept {
  static const BlockKernels* const kernels = kernelsOf(activeSumPath());
  return kernels;
}

const SplitSearch* activeSplitSearch() noexcept {
  static const SplitSearch* const search = splitSearchOf(activeSumPath());
  return search;
}

// The field sums' scans.
const FieldScan* activeFieldScan() noexcept {
  switch (activeSumPath()) {
#if defined(__x86_64__)
    case SumPath::kSse41:
      return &kSse41FieldScan;
    case SumPath::kAvx512:
      return &kAvx512FieldScan;
#endif
#if defined(__aarch64__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    case SumPath::kNeon:
      return &kNeonFieldScan;
#endif
    default:
      return nullptr;
  }
}

SumPath activeSumPath() noexcept { return chosen().path; }

const char* sumPathName(SumPath path) noexcept { return kNames[static_cast<int>(path)]; }

bool sumPathAvailable(SumPath path) noexcept { return available(path); }

std::string sumPathDescription() {
  const Choice& choice = chosen();
  std::string text = "vector path: ";
  text += sumPathName(choice.path);
  if (choice.asked != nullptr) {
    text += " (STRCALC_ISA=";
    // The variable's value is the user's, not a terminal's: only printable
    // ASCII of it is shown.
    for (const char* p = choice.asked; *p != '\0' && p - choice.asked < 32; ++p) {
      text += *p >= ' ' && *p <= '~' ? *p : '?';
    }
    text += " is not a path this machine runs)";
  }
  return text;
}

}  // namespace strcalc::detail
