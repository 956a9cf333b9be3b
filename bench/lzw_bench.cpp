// Throughput of the LZW coder on the quantised-coefficient bytes of a musical
// signal; bytes/s counts the uncompressed bytes in both directions.

#include <benchmark/benchmark.h>

#include "bench/bench_signal.h"
#include "coders/LZW.h"

namespace {

const std::vector<std::uint8_t>& coefficient_bytes() {
  // Built on the first call and then shared by both benchmarks; they fetch it before their timed
  // loops, so synthesis is not measured.
  static const std::vector<std::uint8_t> bytes =
      bench::quantised_coefficient_bytes(bench::musical_signal(5.0));
  return bytes;
}

void BM_LzwCompress(benchmark::State& state) {
  const auto& input = coefficient_bytes();
  std::size_t stream_size = 0;
  for (auto _ : state) {
    // A new coder each iteration keeps state from carrying over, and its construction is part of
    // the measured time.
    const LZWCoder coder;
    auto stream = coder.compress(input);
    stream_size = stream.size();
    benchmark::DoNotOptimize(stream.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
  // Uncompressed size over compressed size, so 2.0 means the stream is half as long as the input.
  state.counters["ratio"] = static_cast<double>(input.size()) / static_cast<double>(stream_size);
}
BENCHMARK(BM_LzwCompress)->Unit(benchmark::kMillisecond);

void BM_LzwDecompress(benchmark::State& state) {
  const auto& input = coefficient_bytes();
  // Compressed once outside the loop, so only decompression is timed.
  const auto stream = LZWCoder().compress(input);
  for (auto _ : state) {
    LZWCoder coder;
    auto output = coder.decompress(stream);
    benchmark::DoNotOptimize(output.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
}
BENCHMARK(BM_LzwDecompress)->Unit(benchmark::kMillisecond);

}  // namespace
