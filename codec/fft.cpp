// Each plan object owns one FFTW plan. FFTW's planner is not reentrant, so
// the first plan made asks FFTW to put its own lock around every planner call
// (making and destroying plans) for the whole process; execution uses the
// new-array functions on caller buffers, which FFTW allows from any thread.
// Plans are made for aligned buffers with FFTW_ESTIMATE, which picks the same
// algorithm on every run (so the output is the same bit for bit from run to run)
// and costs no measuring; a caller buffer whose alignment differs is copied
// through the caller's aligned FftScratch.
#include "codec/fft.h"

#include <fftw3.h>

#include <cmath>
#include <cstring>
#include <stdexcept>
#include <string>

namespace {

static_assert(sizeof(std::complex<double>) == sizeof(fftw_complex),
              "std::complex and fftw_complex share their layout");

template <class T>
std::unique_ptr<T[], fft_detail::FftwFree> aligned(std::size_t n) {
  void* p = fftw_malloc(sizeof(T) * std::max<std::size_t>(n, 1));
  if (!p) throw std::bad_alloc();
  return std::unique_ptr<T[], fft_detail::FftwFree>(static_cast<T*>(p));
}

}  // namespace

fft_detail::Plan::Plan(Kind kind, std::size_t n) : n_(n) {
  if (n == 0 || n > (1u << 30))
    throw std::invalid_argument("transform size " + std::to_string(n) + " is not valid");
  // FFTW's planner lock, taken by every later planner call of the process.
  static const bool planner_thread_safe = (fftw_make_planner_thread_safe(), true);
  (void)planner_thread_safe;
  const int points = int(n);
  auto in = aligned<double>(n);
  fftw_plan plan = nullptr;
  if (kind == Kind::R2c) {
    auto out = aligned<fftw_complex>(n / 2 + 1);
    plan = fftw_plan_dft_r2c_1d(points, in.get(), out.get(), FFTW_ESTIMATE);
  } else {
    auto out = aligned<double>(n);
    plan = fftw_plan_r2r_1d(points, in.get(), out.get(), kind == Kind::Redft10 ? FFTW_REDFT10 : FFTW_REDFT01,
                            FFTW_ESTIMATE);
  }
  if (!plan) throw std::runtime_error("FFTW could not plan a transform of size " + std::to_string(n));
  plan_.reset(plan);
}

namespace {

bool is_aligned(const void* p) {
  return fftw_alignment_of(const_cast<double*>(static_cast<const double*>(p))) == 0;
}

void check_sizes(std::size_t in, std::size_t out) {
  if (in != out) throw std::invalid_argument("DCT input and output sizes differ");
}

void check_plan_size(std::size_t values, std::size_t plan) {
  if (values != plan)
    throw std::invalid_argument("a transform of " + std::to_string(plan) + " values was given " +
                                std::to_string(values));
}

}  // namespace

void fft_detail::PlanDeleter::operator()(fftw_plan_s* plan) const { fftw_destroy_plan(plan); }
void fft_detail::FftwFree::operator()(void* p) const { fftw_free(p); }

double* FftScratch::input(std::size_t n) {
  if (in_size_ < n) in_ = aligned<double>(in_size_ = n);
  return in_.get();
}
double* FftScratch::output(std::size_t n) {
  if (out_size_ < n) out_ = aligned<double>(out_size_ = n);
  return out_.get();
}
std::complex<double>* FftScratch::complex_output(std::size_t n) {
  if (spectrum_size_ < n) spectrum_ = aligned<std::complex<double>>(spectrum_size_ = n);
  return spectrum_.get();
}

void Dct2Plan::operator()(std::span<const double> in, std::span<double> out, FftScratch& scratch) const {
  check_sizes(in.size(), out.size());
  check_plan_size(in.size(), size());
  const std::size_t n = size();
  // The plan preserves its input (the default for r2r), so the const_cast is safe.
  double* src = const_cast<double*>(in.data());
  if (!is_aligned(src))
    src = static_cast<double*>(std::memcpy(scratch.input(n), in.data(), n * sizeof(double)));
  double* dst = is_aligned(out.data()) ? out.data() : scratch.output(n);
  fftw_execute_r2r(get(), src, dst);
  // REDFT10 yields 2 * sum; orthonormal scaling is sqrt(1/(4N)) for k = 0, sqrt(1/(2N)) after.
  const double s0 = std::sqrt(1.0 / (4.0 * double(n)));
  const double sk = std::sqrt(1.0 / (2.0 * double(n)));
  out[0] = dst[0] * s0;
  for (std::size_t k = 1; k < n; ++k) out[k] = dst[k] * sk;
}

void Dct3Plan::operator()(std::span<const double> in, std::span<double> out, FftScratch& scratch) const {
  check_sizes(in.size(), out.size());
  check_plan_size(in.size(), size());
  const std::size_t n = size();
  // REDFT01 computes X0 + 2 sum_k X_k cos(...): scale the input so that it gives
  // sqrt(1/N) X0 + sum_k sqrt(2/N) X_k cos(...).
  double* src = scratch.input(n);
  src[0] = in[0] * std::sqrt(1.0 / double(n));
  const double sk = std::sqrt(1.0 / (2.0 * double(n)));
  for (std::size_t k = 1; k < n; ++k) src[k] = in[k] * sk;
  if (is_aligned(out.data())) {
    fftw_execute_r2r(get(), src, out.data());
  } else {
    double* dst = scratch.output(n);
    fftw_execute_r2r(get(), src, dst);
    std::memcpy(out.data(), dst, n * sizeof(double));
  }
}

void RfftPlan::operator()(std::span<const double> in, std::span<std::complex<double>> out,
                          FftScratch& scratch) const {
  if (out.size() != in.size() / 2 + 1) throw std::invalid_argument("rfft output must hold n/2 + 1 bins");
  check_plan_size(in.size(), size());
  const std::size_t n = size();
  double* src = const_cast<double*>(in.data());
  if (!is_aligned(src))
    src = static_cast<double*>(std::memcpy(scratch.input(n), in.data(), n * sizeof(double)));
  auto* dst = reinterpret_cast<fftw_complex*>(out.data());
  if (is_aligned(dst)) {
    fftw_execute_dft_r2c(get(), src, dst);
  } else {
    auto* tmp = reinterpret_cast<fftw_complex*>(scratch.complex_output(out.size()));
    fftw_execute_dft_r2c(get(), src, tmp);
    std::memcpy(static_cast<void*>(out.data()), tmp, out.size() * sizeof(fftw_complex));
  }
}

void dct2_orthonormal(std::span<const double> in, std::span<double> out) {
  check_sizes(in.size(), out.size());
  FftScratch scratch;
  Dct2Plan(in.size())(in, out, scratch);
}

void dct3_orthonormal(std::span<const double> in, std::span<double> out) {
  check_sizes(in.size(), out.size());
  FftScratch scratch;
  Dct3Plan(in.size())(in, out, scratch);
}

void rfft(std::span<const double> in, std::span<std::complex<double>> out) {
  if (out.size() != in.size() / 2 + 1) throw std::invalid_argument("rfft output must hold n/2 + 1 bins");
  FftScratch scratch;
  RfftPlan(in.size())(in, out, scratch);
}

std::vector<double> rfft_frequencies(std::size_t n, double fs) {
  std::vector<double> f(n / 2 + 1);
  for (std::size_t j = 0; j < f.size(); ++j) f[j] = double(j) * fs / double(n);
  return f;
}
