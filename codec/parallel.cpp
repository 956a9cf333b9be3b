#include "codec/parallel.h"

#include <algorithm>
#include <exception>
#include <system_error>
#include <thread>
#include <vector>

void parallel_blocks(std::size_t count, const std::function<void(std::size_t, std::size_t)>& fn,
                     unsigned threads) {
  if (count == 0) return;
  const unsigned cores = threads > 0 ? threads : std::max(1u, std::thread::hardware_concurrency());
  const std::size_t blocks = std::min<std::size_t>(cores, count);
  if (blocks == 1) {
    fn(0, count);
    return;
  }
  std::vector<std::exception_ptr> errors(blocks);
  std::vector<std::thread> pool;
  pool.reserve(blocks - 1);
  auto run_block = [&](std::size_t b) {
    const std::size_t begin = count * b / blocks, end = count * (b + 1) / blocks;
    try {
      fn(begin, end);
    } catch (...) {
      errors[b] = std::current_exception();  // rethrown below, after every block has stopped
    }
  };
  std::size_t launched = 1;
  try {
    for (; launched < blocks; ++launched) pool.emplace_back(run_block, launched);
  } catch (const std::system_error&) {
    // No more threads to be had: this thread runs the blocks that did not start.
  } catch (...) {
    // Out of memory for a thread's start: the started ones finish before it is
    // passed on, or their destructors would end the process.
    for (std::thread& t : pool) t.join();
    throw;
  }
  run_block(0);
  for (std::size_t b = launched; b < blocks; ++b) run_block(b);
  for (std::thread& t : pool) t.join();
  for (const std::exception_ptr& e : errors)
    if (e) std::rethrow_exception(e);
}
