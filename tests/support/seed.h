#pragma once
// Seed of a randomised test: a fresh one per run, printed so that a failure can
// be replayed with VOQ_TEST_SEED=<seed>.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>

inline std::uint64_t test_seed() {
  const char* fixed = std::getenv("VOQ_TEST_SEED");
  const std::uint64_t seed = fixed ? std::strtoull(fixed, nullptr, 10) : std::random_device{}();
  std::printf("seed %llu (replay with VOQ_TEST_SEED=%llu)\n", static_cast<unsigned long long>(seed),
              static_cast<unsigned long long>(seed));
  return seed;
}
