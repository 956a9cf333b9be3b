#pragma once
// FFTW-backed transforms on caller buffers. A plan is made once per (kind,
// size) under a lock and kept for the process; executing it is thread-safe
// (FFTW's new-array execute functions), so any thread may call these.
//
//   dct2_orthonormal: X[k] = s_k * sum_n x[n] cos(pi k (2n+1) / 2N),
//                     s_0 = sqrt(1/N), s_k = sqrt(2/N)   (REDFT10, rescaled)
//   dct3_orthonormal: its exact inverse                    (REDFT01, input rescaled)
//   rfft:             unnormalised real-input DFT, bins 0 .. N/2

#include <complex>
#include <cstddef>
#include <span>
#include <vector>

// `in` and `out` have the same size N >= 1 and do not overlap.
void dct2_orthonormal(std::span<const double> in, std::span<double> out);
void dct3_orthonormal(std::span<const double> in, std::span<double> out);

// out.size() == in.size() / 2 + 1; out[j] = sum_n in[n] exp(-2 pi i j n / N).
void rfft(std::span<const double> in, std::span<std::complex<double>> out);

// The frequency of each rfft bin in Hz: j * fs / n for j = 0 .. n/2.
std::vector<double> rfft_frequencies(std::size_t n, double fs);
