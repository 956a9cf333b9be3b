#pragma once
// FFTW-backed transforms on caller buffers. A plan is an object made once for
// one size and then only read: executing it is thread-safe (FFTW's new-array
// execute functions), so one plan may serve many threads at once, each with
// its own FftScratch.
//
//   Dct2Plan: X[k] = s_k * sum_n x[n] cos(pi k (2n+1) / 2N),
//             s_0 = sqrt(1/N), s_k = sqrt(2/N)   (REDFT10, rescaled)
//   Dct3Plan: its exact inverse                    (REDFT01, input rescaled)
//   RfftPlan: unnormalised real-input DFT, bins 0 .. N/2

#include <complex>
#include <cstddef>
#include <memory>
#include <span>
#include <vector>

struct fftw_plan_s;  // FFTW's own plan type (fftw_plan points to one)

namespace fft_detail {
struct PlanDeleter {
  void operator()(fftw_plan_s* plan) const;
};
using PlanPtr = std::unique_ptr<fftw_plan_s, PlanDeleter>;
struct FftwFree {
  void operator()(void* p) const;
};
}  // namespace fft_detail

// Aligned working memory for one thread: FFTW runs the plans on it when a
// caller's buffer is not aligned as the plan was made for. Grows on demand.
class FftScratch {
 public:
  double* input(std::size_t n);
  double* output(std::size_t n);
  std::complex<double>* complex_output(std::size_t n);

 private:
  std::unique_ptr<double[], fft_detail::FftwFree> in_, out_;
  std::unique_ptr<std::complex<double>[], fft_detail::FftwFree> spectrum_;
  std::size_t in_size_ = 0, out_size_ = 0, spectrum_size_ = 0;
};

namespace fft_detail {
// One FFTW plan of `size` points, made for one transform kind.
class Plan {
 public:
  std::size_t size() const { return n_; }

 protected:
  enum class Kind { Redft10, Redft01, R2c };
  Plan(Kind kind, std::size_t n);
  fftw_plan_s* get() const { return plan_.get(); }

 private:
  std::size_t n_;
  PlanPtr plan_;
};
}  // namespace fft_detail

// A size of 0 or above 2^30 throws std::invalid_argument. Making a plan takes
// FFTW's planner lock; running one does not. `in` and `out` never overlap.
class Dct2Plan : public fft_detail::Plan {
 public:
  explicit Dct2Plan(std::size_t n) : Plan(Kind::Redft10, n) {}
  // `in` and `out` hold size() values.
  void operator()(std::span<const double> in, std::span<double> out, FftScratch& scratch) const;
};

class Dct3Plan : public fft_detail::Plan {
 public:
  explicit Dct3Plan(std::size_t n) : Plan(Kind::Redft01, n) {}
  // `in` and `out` hold size() values.
  void operator()(std::span<const double> in, std::span<double> out, FftScratch& scratch) const;
};

class RfftPlan : public fft_detail::Plan {
 public:
  explicit RfftPlan(std::size_t n) : Plan(Kind::R2c, n) {}
  // `in` holds size() values, `out` size() / 2 + 1 bins.
  void operator()(std::span<const double> in, std::span<std::complex<double>> out, FftScratch& scratch) const;
};

// One transform each, with a plan and scratch of their own; a caller that
// transforms many frames keeps a plan instead.
// `in` and `out` have the same size N >= 1 and do not overlap.
void dct2_orthonormal(std::span<const double> in, std::span<double> out);
void dct3_orthonormal(std::span<const double> in, std::span<double> out);

// out.size() == in.size() / 2 + 1; out[j] = sum_n in[n] exp(-2 pi i j n / N).
void rfft(std::span<const double> in, std::span<std::complex<double>> out);

// The frequency of each rfft bin in Hz: j * fs / n for j = 0 .. n/2.
std::vector<double> rfft_frequencies(std::size_t n, double fs);
