// Weights of the perceptual model per frame of 1024 coefficients at 44.1 kHz,
// on one thread and on every core, and the model's per-rate tables.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <thread>
#include <vector>

#include "codec/psychoacousticmodel.h"

namespace {

constexpr int kN = 1024;

// 64 distinct random rows, repeated.
std::vector<double> coefficients(std::size_t rows) {
  // The fixed seed gives the same coefficients on each run, which keeps timings comparable.
  std::mt19937 gen(42);
  std::normal_distribution<double> dist(0.0, 0.3);
  std::vector<double> c(rows * kN);
  // For 16384 rows this is 64 * 1024 = 65536 random values; for a single row it is 1024, the whole
  // vector, and the copying loop below does nothing.
  const std::size_t distinct = std::min<std::size_t>(rows, 64) * kN;
  for (std::size_t i = 0; i < distinct; ++i) c[i] = dist(gen);
  // Reads one block back, so c[65536] copies c[0] and c[131072] copies c[65536]; the random block
  // must be filled first.
  for (std::size_t i = distinct; i < c.size(); ++i) c[i] = c[i - distinct];
  return c;
}

void BM_Weights(benchmark::State& state) {
  const int threads = static_cast<int>(state.range(0));
  const std::size_t rows = 16384;
  const PsychoacousticModel model(44100);
  const auto coeffs = coefficients(rows);
  // Allocated once and overwritten by each iteration, which keeps this allocation out of the
  // timing.
  std::vector<double> weights(coeffs.size());
  for (auto _ : state) {
    model.perceptual_bit_allocation(coeffs, rows, kN, kN, weights, threads);
    benchmark::DoNotOptimize(weights.data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(rows));
  state.counters["frames/s"] =
      benchmark::Counter(static_cast<double>(state.iterations() * rows), benchmark::Counter::kIsRate);
}
// Real time is used because the main thread's CPU time would miss work done on other threads.
// hardware_concurrency() may return 0, hence the minimum of 1.
BENCHMARK(BM_Weights)
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Arg(8)
    ->Arg(static_cast<int>(std::max(1u, std::thread::hardware_concurrency())))
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_WeightsSingleRow(benchmark::State& state) {
  const PsychoacousticModel model(44100);
  const auto row = coefficients(1);
  for (auto _ : state) benchmark::DoNotOptimize(model.perceptual_bit_allocation(row, kN));
}
BENCHMARK(BM_WeightsSingleRow)->Unit(benchmark::kMicrosecond);

// Construction itself is the measured work, so the model is built inside the loop.
void BM_ModelTables(benchmark::State& state) {
  for (auto _ : state) {
    PsychoacousticModel model(44100);
    benchmark::DoNotOptimize(&model);
  }
}
BENCHMARK(BM_ModelTables)->Unit(benchmark::kMicrosecond);

}  // namespace
