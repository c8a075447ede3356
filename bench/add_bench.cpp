// Add on a large text against the plain loop, plus its memory, its
// allocations and how its time per piece grows with the number of pieces.
//
//   add_bench [pieces]    (default 2,000,000)
//
// Prints best-of-five times for both in the same process and their ratio.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include <strcalc/add.hpp>
#include "baseline.hpp"
#include "bench_data.hpp"

namespace {

// Counting global allocator: how many allocations, and the peak of live bytes.
std::size_t allocations = 0;
std::size_t liveBytes = 0;
std::size_t peakBytes = 0;

// Keeps the block's size in front of it, at the alignment `new` promises.
struct alignas(std::max_align_t) Header {
  std::size_t size;
};

// Asks malloc for room for the header too and returns the address just past it. alignas makes the
// header's size a multiple of the strictest fundamental alignment, so that address keeps malloc's
// alignment.
void* countedAllocate(std::size_t size) {
  auto* block = static_cast<unsigned char*>(std::malloc(size + sizeof(Header)));
  if (block == nullptr) {
    throw std::bad_alloc();
  }
  reinterpret_cast<Header*>(block)->size = size;
  ++allocations;
  // Only the requested bytes count, so headers and malloc's own overhead stay out of the reported
  // memory.
  liveBytes += size;
  peakBytes = liveBytes > peakBytes ? liveBytes : peakBytes;
  return block + sizeof(Header);
}

// Takes only pointers from countedAllocate, because it reads the size from the header just before
// the block.
void countedFree(void* pointer) {
  if (pointer == nullptr) {
    return;
  }
  auto* block = static_cast<unsigned char*>(pointer) - sizeof(Header);
  liveBytes -= reinterpret_cast<Header*>(block)->size;
  std::free(block);
}

// Keeps the shortest of five runs, since interruptions by other work can only lengthen one.
template <class F>
double bestOfFive(F&& run) {
  double best = 1e300;
  for (int i = 0; i < 5; ++i) {
    const auto start = std::chrono::steady_clock::now();
    run();
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    best = elapsed.count() < best ? elapsed.count() : best;
  }
  return best;
}

// Volatile makes each store observable, so the compiler can't discard the sums being timed.
volatile std::int64_t sink;

}  // namespace

// Plain, array and sized forms all go through the same pair, so each delete here finds a header in
// front of the block.
void* operator new(std::size_t size) { return countedAllocate(size); }
void* operator new[](std::size_t size) { return countedAllocate(size); }
void operator delete(void* pointer) noexcept { countedFree(pointer); }
void operator delete[](void* pointer) noexcept { countedFree(pointer); }
void operator delete(void* pointer, std::size_t /*size*/) noexcept { countedFree(pointer); }
void operator delete[](void* pointer, std::size_t /*size*/) noexcept { countedFree(pointer); }

int main(int argc, char** argv) {
  const std::size_t pieces = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 2000000;
  // A second argument, whatever its value, skips the growth table.
  const bool growth = argc <= 2;
  const std::string text = strcalc::bench::randomPieces(pieces);
  if (strcalc::Add(text) != strcalc::bench::baselineSum(text)) {
    std::fprintf(stderr, "Add and the baseline disagree\n");
    return 1;
  }

  const double addSeconds = bestOfFive([&] { sink = strcalc::Add(text); });
  const double baseSeconds = bestOfFive([&] { sink = strcalc::bench::baselineSum(text); });
  std::printf("Add on %zu pieces (%.1f MB): %.2f ms, baseline %.2f ms, ratio %.2f (goal <= 2.6)\n",
              pieces, static_cast<double>(text.size()) / 1e6, addSeconds * 1e3, baseSeconds * 1e3,
              addSeconds / baseSeconds);

  const std::size_t allocationsBefore = allocations;
  const std::size_t liveBefore = liveBytes;
  // Restarts the peak from what is live now, so the text isn't charged to Add: 22 MB live and a
  // peak of 38 MB over 2,000,000 pieces would print 8.00 bytes per piece.
  peakBytes = liveBytes;
  sink = strcalc::Add(text);
  std::printf(
      "Add memory: peak extra %.2f bytes per piece (goal <= 16), %zu allocations "
      "in all (%.6f per piece)\n",
      static_cast<double>(peakBytes - liveBefore) / static_cast<double>(pieces),
      allocations - allocationsBefore,
      static_cast<double>(allocations - allocationsBefore) / static_cast<double>(pieces));

  if (growth) {
    std::printf("Add growth, time per piece:");
    for (const std::size_t n : {10000u, 100000u, 1000000u, 10000000u}) {
      const std::string sized = strcalc::bench::randomPieces(n);
      const double seconds = bestOfFive([&] { sink = strcalc::Add(sized); });
      // Linear time shows as a flat row: 50 microseconds for 10,000 pieces and 5 ms for 1,000,000
      // both print 5.00 ns.
      std::printf(" %zu: %.2f ns;", n, seconds * 1e9 / static_cast<double>(n));
    }
    std::printf("\n");
  }
  return 0;
}
