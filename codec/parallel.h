#pragma once
// Splits [0, count) into contiguous blocks run on several threads. Used where
// frames are independent (the transform, the quantiser and their inverses), so
// the result is the same whatever the number of threads.

#include <cstddef>
#include <functional>

// Calls fn(begin, end) for consecutive blocks covering [0, count), on up to
// `threads` threads (0: one per core; never more blocks than `count`). Waits
// for every block; the exception of the lowest failing block is rethrown.
void parallel_blocks(std::size_t count, const std::function<void(std::size_t begin, std::size_t end)>& fn,
                     unsigned threads = 0);
