// Splitting work over threads when memory runs out while the threads start.

#include "codec/parallel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <new>
#include <vector>

#include "support/alloc_fault.h"

namespace {

// Each allocation of the call in turn fails: the call either covers every
// index once or passes the failure on, after every thread it started has
// stopped (a thread left running would end the process).
TEST(ParallelBlocks, OutOfMemoryWhileThreadsStartIsPassedOnAfterTheStartedOnesStop) {
  constexpr std::size_t kCount = 64;
  int failures = 0;
  for (long nth = 1; nth <= 12; ++nth) {
    SCOPED_TRACE("allocation " + std::to_string(nth) + " fails");
    std::vector<std::atomic<int>> seen(kCount);
    bool thrown = false;
    bool fired = false;
    {
      const AllocFault fault(nth);
      try {
        parallel_blocks(
            kCount,
            [&](std::size_t begin, std::size_t end) {
              for (std::size_t i = begin; i < end; ++i) seen[i].fetch_add(1);
            },
            4);
      } catch (const std::bad_alloc&) {
        thrown = true;
      }
      fired = fault.failed();
    }
    EXPECT_EQ(thrown, fired);
    if (thrown) {
      ++failures;
      continue;
    }
    for (std::size_t i = 0; i < kCount; ++i) EXPECT_EQ(seen[i].load(), 1) << "index " << i;
  }
  // The vectors and the state of each of the three threads.
  EXPECT_GE(failures, 4);
}

}  // namespace
