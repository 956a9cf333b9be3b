// Plans live in a process-wide cache keyed by (kind, size). FFTW's planner is
// not reentrant: it is made thread-safe for the whole process at start-up, and
// the cache has its own lock; execution uses the
// new-array functions on caller buffers, which FFTW allows from any thread.
// Plans are made for aligned buffers with FFTW_ESTIMATE, which picks the same
// algorithm on every run (so the output is the same bit for bit from run to run)
// and costs no measuring at start; a caller buffer whose
// alignment differs is copied through a per-thread aligned scratch buffer.
#include "codec/fft.h"

#include <fftw3.h>

#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <utility>

namespace {

// FFTW's planner is shared by every part of the process that makes plans; this
// puts its own lock around each planner call, before anything plans.
[[maybe_unused]] const bool planner_thread_safe = (fftw_make_planner_thread_safe(), true);

enum class Kind { Redft10, Redft01, R2c };

struct PlanDeleter {
  void operator()(fftw_plan p) const { fftw_destroy_plan(p); }
};
using PlanPtr = std::unique_ptr<std::remove_pointer_t<fftw_plan>, PlanDeleter>;

struct FftwFree {
  void operator()(void* p) const { fftw_free(p); }
};

template <class T>
std::unique_ptr<T[], FftwFree> aligned(std::size_t n) {
  void* p = fftw_malloc(sizeof(T) * std::max<std::size_t>(n, 1));
  if (!p) throw std::bad_alloc();
  return std::unique_ptr<T[], FftwFree>(static_cast<T*>(p));
}

fftw_plan make_plan(Kind kind, int n) {
  auto in = aligned<double>(std::size_t(n));
  if (kind == Kind::R2c) {
    auto out = aligned<fftw_complex>(std::size_t(n / 2 + 1));
    return fftw_plan_dft_r2c_1d(n, in.get(), out.get(), FFTW_ESTIMATE);
  }
  auto out = aligned<double>(std::size_t(n));
  return fftw_plan_r2r_1d(n, in.get(), out.get(), kind == Kind::Redft10 ? FFTW_REDFT10 : FFTW_REDFT01,
                          FFTW_ESTIMATE);
}

fftw_plan plan_for(Kind kind, std::size_t n) {
  if (n == 0 || n > (1u << 30))
    throw std::invalid_argument("transform size " + std::to_string(n) + " is not valid");
  // Each thread remembers the last plan of each kind, so frames do not contend for the lock.
  struct Last {
    std::size_t n = 0;
    fftw_plan plan = nullptr;
  };
  thread_local Last last[3];
  Last& mine = last[int(kind)];
  if (mine.plan && mine.n == n) return mine.plan;
  static std::mutex mutex;
  static std::map<std::pair<Kind, std::size_t>, PlanPtr> plans;
  std::lock_guard lock(mutex);
  auto& slot = plans[{kind, n}];
  if (!slot) {
    slot.reset(make_plan(kind, int(n)));
    if (!slot) throw std::runtime_error("FFTW could not plan a transform of size " + std::to_string(n));
  }
  mine = {n, slot.get()};
  return slot.get();
}

bool is_aligned(const void* p) {
  return fftw_alignment_of(const_cast<double*>(static_cast<const double*>(p))) == 0;
}

// Per-thread aligned buffers, grown on demand and reused across calls.
struct Scratch {
  std::unique_ptr<double[], FftwFree> in, out;
  std::unique_ptr<fftw_complex[], FftwFree> spectrum;
  std::size_t in_size = 0, out_size = 0, spectrum_size = 0;

  double* input(std::size_t n) {
    if (in_size < n) in = aligned<double>(in_size = n);
    return in.get();
  }
  double* output(std::size_t n) {
    if (out_size < n) out = aligned<double>(out_size = n);
    return out.get();
  }
  fftw_complex* complex_output(std::size_t n) {
    if (spectrum_size < n) spectrum = aligned<fftw_complex>(spectrum_size = n);
    return spectrum.get();
  }
};
thread_local Scratch scratch;

void check_sizes(std::size_t in, std::size_t out) {
  if (in != out) throw std::invalid_argument("DCT input and output sizes differ");
}

}  // namespace

void dct2_orthonormal(std::span<const double> in, std::span<double> out) {
  check_sizes(in.size(), out.size());
  const std::size_t n = in.size();
  const fftw_plan plan = plan_for(Kind::Redft10, n);
  // The plan preserves its input (the default for r2r), so the const_cast is safe.
  double* src = const_cast<double*>(in.data());
  if (!is_aligned(src))
    src = static_cast<double*>(std::memcpy(scratch.input(n), in.data(), n * sizeof(double)));
  double* dst = is_aligned(out.data()) ? out.data() : scratch.output(n);
  fftw_execute_r2r(plan, src, dst);
  // REDFT10 yields 2 * sum; orthonormal scaling is sqrt(1/(4N)) for k = 0, sqrt(1/(2N)) after.
  const double s0 = std::sqrt(1.0 / (4.0 * double(n)));
  const double sk = std::sqrt(1.0 / (2.0 * double(n)));
  out[0] = dst[0] * s0;
  for (std::size_t k = 1; k < n; ++k) out[k] = dst[k] * sk;
}

void dct3_orthonormal(std::span<const double> in, std::span<double> out) {
  check_sizes(in.size(), out.size());
  const std::size_t n = in.size();
  const fftw_plan plan = plan_for(Kind::Redft01, n);
  // REDFT01 computes X0 + 2 sum_k X_k cos(...): scale the input so that it gives
  // sqrt(1/N) X0 + sum_k sqrt(2/N) X_k cos(...).
  double* src = scratch.input(n);
  src[0] = in[0] * std::sqrt(1.0 / double(n));
  const double sk = std::sqrt(1.0 / (2.0 * double(n)));
  for (std::size_t k = 1; k < n; ++k) src[k] = in[k] * sk;
  if (is_aligned(out.data())) {
    fftw_execute_r2r(plan, src, out.data());
  } else {
    double* dst = scratch.output(n);
    fftw_execute_r2r(plan, src, dst);
    std::memcpy(out.data(), dst, n * sizeof(double));
  }
}

void rfft(std::span<const double> in, std::span<std::complex<double>> out) {
  const std::size_t n = in.size();
  if (out.size() != n / 2 + 1) throw std::invalid_argument("rfft output must hold n/2 + 1 bins");
  const fftw_plan plan = plan_for(Kind::R2c, n);
  double* src = const_cast<double*>(in.data());
  if (!is_aligned(src))
    src = static_cast<double*>(std::memcpy(scratch.input(n), in.data(), n * sizeof(double)));
  // std::complex<double> and fftw_complex share their layout.
  auto* dst = reinterpret_cast<fftw_complex*>(out.data());
  if (is_aligned(dst)) {
    fftw_execute_dft_r2c(plan, src, dst);
  } else {
    fftw_complex* tmp = scratch.complex_output(out.size());
    fftw_execute_dft_r2c(plan, src, tmp);
    std::memcpy(static_cast<void*>(out.data()), tmp, out.size() * sizeof(fftw_complex));
  }
}

std::vector<double> rfft_frequencies(std::size_t n, double fs) {
  std::vector<double> f(n / 2 + 1);
  for (std::size_t j = 0; j < f.size(); ++j) f[j] = double(j) * fs / double(n);
  return f;
}
