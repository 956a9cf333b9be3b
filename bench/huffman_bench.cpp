// Throughput of the Huffman coder's 16-bit path on the quantised coefficients
// of a musical signal (one minute, so the values do not sit in cache); items/s
// counts values in both directions.

#include <benchmark/benchmark.h>

#include <cstring>

#include "bench/bench_signal.h"
#include "coders/huffman.h"

namespace {

const std::vector<std::int16_t>& coefficient_values() {
  static const std::vector<std::int16_t> values = [] {
    const std::vector<std::uint8_t> bytes = bench::quantised_coefficient_bytes(bench::musical_signal(60.0));
    std::vector<std::int16_t> out(bytes.size() / 2);
    std::memcpy(out.data(), bytes.data(), out.size() * 2);
    return out;
  }();
  return values;
}

void BM_HuffmanPackage(benchmark::State& state) {
  const auto& values = coefficient_values();
  std::size_t package_size = 0;
  for (auto _ : state) {
    HuffmanCoder coder(0);
    auto package = coder.compress(values);
    package_size = package.size();
    benchmark::DoNotOptimize(package.data());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * values.size()));
  state.counters["bits_per_value"] =
      8.0 * static_cast<double>(package_size) / static_cast<double>(values.size());
}
BENCHMARK(BM_HuffmanPackage)->Unit(benchmark::kMillisecond);

void BM_HuffmanDecompress(benchmark::State& state) {
  const auto& values = coefficient_values();
  const auto package = HuffmanCoder(0).compress(values);
  for (auto _ : state) {
    HuffmanCoder coder(0);
    auto decoded = coder.decompress_int16(package, values.size());
    benchmark::DoNotOptimize(decoded.data());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * values.size()));
}
BENCHMARK(BM_HuffmanDecompress)->Unit(benchmark::kMillisecond);

}  // namespace
