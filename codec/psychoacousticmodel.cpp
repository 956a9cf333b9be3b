#include "codec/psychoacousticmodel.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <numbers>
#include <optional>
#include <string>

#include "codec/fft.h"
#include "codec/parallel.h"
#include "codec/quantiser.h"

namespace {

constexpr int kBandEdges[] = {20,   100,  200,  300,  400,  510,   630,   770,  920,
                              1080, 1270, 1480, 1720, 2000, 2320,  2700,  3150, 3700,
                              4400, 5300, 6400, 7700, 9500, 12000, 15500, 20000};

// (frequency in Hz, level in dB) of the threshold in quiet.
constexpr std::pair<int, int> kQuietLevels[] = {{20, 78},    {50, 55},    {100, 38},  {200, 28},
                                                {500, 13},   {1000, 6},   {2000, 8},  {5000, 11},
                                                {10000, 15}, {15000, 24}, {20000, 70}};

// 64-byte aligned buffers, so that the FFT runs on them in place of copies.
struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};
template <class T>
using AlignedBuffer = std::unique_ptr<T[], FreeDeleter>;

template <class T>
AlignedBuffer<T> aligned_buffer(std::size_t n) {
  constexpr std::size_t align = 64;
  const std::size_t bytes = (sizeof(T) * std::max<std::size_t>(n, 1) + align - 1) / align * align;
  auto* p = static_cast<T*>(std::aligned_alloc(align, bytes));
  if (!p) throw std::bad_alloc();
  return AlignedBuffer<T>(p);
}

// Bin j of an n-point real FFT lies at j * (1 / (n * (1 / fs))) Hz.
double bin_step(int n, double fs) { return 1.0 / (static_cast<double>(n) * (1.0 / fs)); }

// Keeps the current value unless the candidate is greater, so NaN never wins.
inline double keep_max(double current, double candidate) { return candidate > current ? candidate : current; }

}  // namespace

// Everything that depends only on (fs, frame size).
struct PsychoacousticModel::Tables {
  explicit Tables(int frame_size)
      : n(frame_size),
        bins(frame_size / 2 + 1),
        dct3(static_cast<std::size_t>(frame_size)),
        rfft(static_cast<std::size_t>(frame_size)) {}
  int n;                       // frame size (FFT points)
  int bins;                    // n/2 + 1
  Dct3Plan dct3;               // rows of n coefficients back to their frames
  RfftPlan rfft;               // n points
  std::vector<double> freqs;   // Hz per bin
  std::vector<double> window;  // symmetric Hann, n points
  std::vector<double> quiet;   // threshold in quiet per bin
  std::vector<std::vector<int>> bands;
  std::vector<int> band_first, band_count;
  std::vector<double> gains;  // bands x bins: spreading gain of band b at bin j
  // bands x bins: the largest gain / threshold in quiet over bins j.. of band b,
  // non-increasing in j. Where masker * reach < 1 the band cannot rise above
  // the threshold in quiet, which the final maximum takes anyway.
  std::vector<double> reach;
};

// Working buffers for one row at a time; one set per block of rows, so that
// nothing is allocated per row.
struct PsychoacousticModel::Buffers {
  explicit Buffers(int n)
      : time(aligned_buffer<double>(n)),
        spectrum(aligned_buffer<std::complex<double>>(n / 2 + 1)),
        approx(aligned_buffer<double>(n)),
        steps(n),
        threshold(n / 2 + 1),
        raw_weights(n),
        weights(n) {}
  AlignedBuffer<double> time;
  AlignedBuffer<std::complex<double>> spectrum;
  AlignedBuffer<double> approx;
  std::vector<double> steps;
  std::vector<double> threshold;
  std::vector<double> masker;
  std::vector<double> raw_weights;
  std::vector<double> weights;
  FftScratch fft;
};

namespace {

using Tables = PsychoacousticModel::Tables;
using Scratch = PsychoacousticModel::Buffers;

// The inverse DCT of rows of `cols` coefficients: the tables' own plan for
// rows of a whole frame, else one made for that length.
class RowInverse {
 public:
  RowInverse(const Tables& t, std::size_t cols) {
    if (cols != static_cast<std::size_t>(t.n)) own_.emplace(cols);
    plan_ = own_ ? &*own_ : &t.dct3;
  }
  RowInverse(const RowInverse&) = delete;
  RowInverse& operator=(const RowInverse&) = delete;
  const Dct3Plan& plan() const { return *plan_; }

 private:
  std::optional<Dct3Plan> own_;
  const Dct3Plan* plan_ = nullptr;
};

// Masking threshold of `frame` (at most t.n samples, zero-padded) into `out` (t.bins).
void masking_threshold(const Tables& t, std::span<const double> frame, Scratch& s, std::span<double> out) {
  if (frame.size() > static_cast<std::size_t>(t.n))
    throw PsychoacousticError("frame of " + std::to_string(frame.size()) +
                              " samples is longer than the frame size " + std::to_string(t.n));
  const std::size_t n = static_cast<std::size_t>(t.n);
  for (std::size_t i = 0; i < n; ++i) s.time[i] = (i < frame.size() ? frame[i] : 0.0) * t.window[i];
  const std::size_t bins = static_cast<std::size_t>(t.bins);
  t.rfft(std::span<const double>(s.time.get(), n), std::span<std::complex<double>>(s.spectrum.get(), bins),
         s.fft);

  const std::size_t nbands = t.bands.size();
  s.masker.resize(nbands);
  for (std::size_t b = 0; b < nbands; ++b) {
    double power = 0.0;
    const int first = t.band_first[b];
    for (int j = first; j < first + t.band_count[b]; ++j) {
      const double re = s.spectrum[j].real(), im = s.spectrum[j].imag();
      power += re * re + im * im;
    }
    // Through the level in dB and back, as the band level is defined.
    const double spl = 10.0 * std::log10(power);
    s.masker[b] = std::pow(10.0, spl / 10.0);
  }

  double* thr = out.data();
  std::fill(thr, thr + bins, 0.0);
  for (std::size_t b = 0; b < nbands; ++b) {
    const double m = s.masker[b];
    const double* g = t.gains.data() + b * bins;
    // Bins from `end` on stay below the threshold in quiet for this band; the
    // margin covers the rounding of the ratio and of the product, so the
    // result is the same as with every bin.
    const double* r = t.reach.data() + b * bins;
    const double limit = 1.0 - 1e-9;
    const std::size_t end = static_cast<std::size_t>(
        std::partition_point(r, r + bins, [&](double x) { return !(m * x < limit); }) - r);
    for (std::size_t j = 0; j < end; ++j) thr[j] = keep_max(thr[j], m * g[j]);
  }
  const double* q = t.quiet.data();
  for (std::size_t j = 0; j < bins; ++j) thr[j] = keep_max(thr[j], q[j]);
}

// Weights of one row of 1 to t.n coefficients into `out`; `inverse` is the
// DCT-III of the row's length.
void row_weights(const Tables& t, const Dct3Plan& inverse, std::span<const double> coeffs, Scratch& s,
                 std::span<double> out) {
  // The frame that the row transforms, through the orthonormal inverse DCT-II.
  inverse(coeffs, std::span<double>(s.approx.get(), coeffs.size()), s.fft);
  masking_threshold(t, std::span<const double>(s.approx.get(), coeffs.size()), s, s.threshold);

  const std::size_t len = coeffs.size();
  const std::size_t compared = std::min(len, s.threshold.size());
  double* w = s.raw_weights.data();
  for (std::size_t i = 0; i < len; ++i) w[i] = 1.0;
  for (std::size_t i = 0; i < compared; ++i) {
    const double thr = s.threshold[i];
    if (thr > 0) {
      const double snr = (coeffs[i] * coeffs[i]) / thr;
      w[i] = snr < 1 ? 0.1 : (snr < 10 ? 0.3 : 1.0);
    }
  }
  // Three-tap moving average, zeros beyond both ends.
  constexpr double third = 1.0 / 3.0;
  for (std::size_t k = 0; k < len; ++k) {
    const double left = k > 0 ? w[k - 1] : 0.0;
    const double right = k + 1 < len ? w[k + 1] : 0.0;
    out[k] = (left + w[k] + right) * third;
  }
}

// Runs fn(row, scratch) for every row, in contiguous blocks on `threads`
// threads (0: every core), each block with its own scratch. A row's result
// depends only on that row, so the thread count changes nothing.
template <class Fn>
void for_each_row(std::size_t rows, int threads, int n, Fn fn) {
  parallel_blocks(
      rows,
      [&](std::size_t begin, std::size_t end) {
        Scratch scratch(n);
        for (std::size_t r = begin; r < end; ++r) fn(r, scratch);
      },
      threads > 0 ? static_cast<unsigned>(threads) : 0u);
}

void check_frame_size(int frame_size) {
  if (frame_size < 2) throw PsychoacousticError("invalid frame size " + std::to_string(frame_size));
}

std::string format_number(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", v);
  return text;
}

// A row of coefficients must be non-empty and no longer than the frame.
void check_row(std::size_t len, int frame_size) {
  if (len == 0) throw PsychoacousticError("cannot compute the weights of an empty row");
  if (len > static_cast<std::size_t>(frame_size))
    throw PsychoacousticError("row of " + std::to_string(len) +
                              " coefficients is longer than the frame size " + std::to_string(frame_size));
}

}  // namespace

PsychoacousticModel::PsychoacousticModel(double fs) : fs_(fs) {
  if (!(fs > 0) || !std::isfinite(fs))
    throw PsychoacousticError("Fréquence d'échantillonnage invalide : " + format_number(fs) + " Hz");
  bark_bands_ = init_bark_bands();
  threshold_quiet_ = init_threshold_quiet();
  default_tables_ = tables_for(kDefaultFrameSize);
}

PsychoacousticModel::~PsychoacousticModel() = default;

std::vector<int> PsychoacousticModel::init_bark_bands() {
  return std::vector<int>(std::begin(kBandEdges), std::end(kBandEdges));
}

std::map<int, double> PsychoacousticModel::init_threshold_quiet() {
  std::map<int, double> table;
  for (const auto& [freq, level] : kQuietLevels) table[freq] = std::pow(10.0, level / 10.0);
  return table;
}

double PsychoacousticModel::hz_to_bark(double freq) {
  const double r = freq / 7500.0;
  return 13.0 * std::atan(0.00076 * freq) + 3.5 * std::atan(r * r);
}

std::vector<std::vector<int>> PsychoacousticModel::get_critical_bands(int fft_size) const {
  if (fft_size < 1) throw PsychoacousticError("invalid FFT size " + std::to_string(fft_size));
  const int bins = fft_size / 2 + 1;
  const double step = bin_step(fft_size, fs_);
  std::vector<std::vector<int>> bands;
  for (std::size_t k = 1; k < bark_bands_.size(); ++k) {
    const double low = bark_bands_[k - 1];
    const double high = std::min(static_cast<double>(bark_bands_[k]), fs_ / 2.0);
    std::vector<int> band;
    for (int j = 0; j < bins; ++j) {
      const double f = j * step;
      if (f >= low && f < high) band.push_back(j);
    }
    if (!band.empty()) bands.push_back(std::move(band));
  }
  return bands;
}

SpreadingFunction PsychoacousticModel::spreading_function(double /*bark_z*/) {
  SpreadingFunction sf;
  sf.dz.resize(kSpreadingPoints);
  sf.spreading.resize(kSpreadingPoints);
  // An evenly spaced grid whose step is the rounded difference of its first
  // two points, so point 30 lies just above 0 and point 40 just above 1.
  const double start = -3.0;
  sf.dz[0] = start;
  sf.dz[1] = start + 0.1;
  const double delta = sf.dz[1] - sf.dz[0];
  for (int i = 2; i < kSpreadingPoints; ++i) sf.dz[i] = start + i * delta;
  for (int i = 0; i < kSpreadingPoints; ++i) {
    const double z = sf.dz[i];
    const double level = z < 0 ? -23.5 * z : (z <= 1 ? 15.5 * z : -8.5 * z);
    sf.spreading[i] = std::pow(10.0, level / 10.0);
  }
  return sf;
}

double PsychoacousticModel::get_threshold_quiet(double freq) const {
  const auto& table = threshold_quiet_;
  if (freq <= table.begin()->first) return table.begin()->second;
  if (freq >= table.rbegin()->first) return table.rbegin()->second;
  if (std::isnan(freq)) return std::numeric_limits<double>::quiet_NaN();
  // First key >= freq; the key before it is the largest one below.
  const auto high = table.lower_bound(static_cast<int>(std::ceil(freq)));
  if (static_cast<double>(high->first) == freq) return high->second;
  const auto low = std::prev(high);
  const double r = std::log10(freq / low->first) / std::log10(static_cast<double>(high->first) / low->first);
  const double lv = std::log10(low->second), hv = std::log10(high->second);
  return std::pow(10.0, lv + r * (hv - lv));
}

std::shared_ptr<const PsychoacousticModel::Tables> PsychoacousticModel::tables_for(int frame_size) const {
  if (default_tables_ && default_tables_->n == frame_size) return default_tables_;
  check_frame_size(frame_size);
  auto t = std::make_shared<Tables>(frame_size);
  const std::size_t bins = static_cast<std::size_t>(t->bins);
  const double step = bin_step(frame_size, fs_);

  t->freqs.resize(bins);
  std::vector<double> bark(bins);
  t->quiet.resize(bins);
  for (std::size_t j = 0; j < bins; ++j) {
    t->freqs[j] = static_cast<double>(j) * step;
    bark[j] = hz_to_bark(t->freqs[j]);
    t->quiet[j] = get_threshold_quiet(t->freqs[j]);
  }

  t->window.resize(static_cast<std::size_t>(frame_size));
  const double denom = static_cast<double>(frame_size - 1);
  for (int i = 0; i < frame_size; ++i)
    t->window[i] = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * i / denom);

  t->bands = get_critical_bands(frame_size);
  const SpreadingFunction sf = spreading_function(0.0);
  t->gains.resize(t->bands.size() * bins);
  for (std::size_t b = 0; b < t->bands.size(); ++b) {
    const auto& band = t->bands[b];
    t->band_first.push_back(band.front());
    t->band_count.push_back(static_cast<int>(band.size()));
    const double centre = bark[static_cast<std::size_t>(band[band.size() / 2])];
    for (std::size_t j = 0; j < bins; ++j) {
      const double dist = bark[j] - centre;
      // Nearest grid point, the lowest index on a tie.
      int best = 0;
      double best_err = std::abs(sf.dz[0] - dist);
      for (int i = 1; i < kSpreadingPoints; ++i) {
        const double err = std::abs(sf.dz[i] - dist);
        if (err < best_err) {
          best_err = err;
          best = i;
        }
      }
      t->gains[b * bins + j] = sf.spreading[static_cast<std::size_t>(best)];
    }
  }
  t->reach.resize(t->gains.size());
  for (std::size_t b = 0; b < t->bands.size(); ++b) {
    double most = 0.0;
    for (std::size_t j = bins; j-- > 0;) {
      most = std::max(most, t->gains[b * bins + j] / t->quiet[j]);
      t->reach[b * bins + j] = most;
    }
  }

  return t;
}

std::vector<double> PsychoacousticModel::calculate_masking_threshold(std::span<const double> frame,
                                                                     int frame_size) const {
  const auto t = tables_for(frame_size);
  Scratch scratch(frame_size);
  std::vector<double> out(static_cast<std::size_t>(t->bins));
  masking_threshold(*t, frame, scratch, out);
  return out;
}

std::vector<double> PsychoacousticModel::_compute_frame_weights(std::span<const double> frame_coeffs,
                                                                int frame_size) const {
  check_row(frame_coeffs.size(), frame_size);
  const auto t = tables_for(frame_size);
  Scratch scratch(frame_size);
  std::vector<double> out(frame_coeffs.size());
  const RowInverse inverse(*t, frame_coeffs.size());
  row_weights(*t, inverse.plan(), frame_coeffs, scratch, out);
  return out;
}

std::vector<double> PsychoacousticModel::perceptual_bit_allocation(std::span<const double> mdct_coeffs,
                                                                   int frame_size) const {
  return _compute_frame_weights(mdct_coeffs, frame_size);
}

void PsychoacousticModel::perceptual_bit_allocation(std::span<const double> mdct_coeffs, std::size_t rows,
                                                    std::size_t cols, int frame_size,
                                                    std::span<double> weights, int threads) const {
  if (mdct_coeffs.size() != rows * cols || weights.size() != rows * cols)
    throw PsychoacousticError("weights: matrix and output sizes differ");
  if (rows == 0) return;
  check_row(cols, frame_size);
  const auto t = tables_for(frame_size);
  const RowInverse inverse(*t, cols);
  for_each_row(rows, threads, frame_size, [&](std::size_t r, Scratch& s) {
    row_weights(*t, inverse.plan(), mdct_coeffs.subspan(r * cols, cols), s, weights.subspan(r * cols, cols));
  });
}

Matrix<double> PsychoacousticModel::perceptual_bit_allocation(const Matrix<double>& mdct_coeffs,
                                                              int frame_size, int threads) const {
  if (mdct_coeffs.one_dimensional()) {
    // The single-row form; the only one-dimensional matrix is the empty one.
    const auto w = _compute_frame_weights(mdct_coeffs.values(), frame_size);
    Matrix<double> out(1, w.size());
    std::copy(w.begin(), w.end(), out.data());
    return out;
  }
  Matrix<double> weights(mdct_coeffs.rows(), mdct_coeffs.cols(), 1.0);
  perceptual_bit_allocation(mdct_coeffs.values(), mdct_coeffs.rows(), mdct_coeffs.cols(), frame_size,
                            weights.values(), threads);
  return weights;
}

void PsychoacousticModel::quantify_rows(std::span<const double> coeffs, std::size_t rows, std::size_t cols,
                                        int frame_size, double base_q, std::span<std::int16_t> qcoeffs,
                                        int threads) const {
  if (coeffs.size() != rows * cols) throw PsychoacousticError("quantisation: matrix and output sizes differ");
  if (rows == 0 || cols == 0)
    throw PsychoacousticError("Signal trop court : moins d'une trame de " + std::to_string(frame_size) +
                              " échantillons");
  if (qcoeffs.size() != rows * cols)
    throw PsychoacousticError("quantisation: matrix and output sizes differ");
  check_row(cols, frame_size);
  const auto t = tables_for(frame_size);
  const RowInverse inverse(*t, cols);
  for_each_row(rows, threads, frame_size, [&](std::size_t r, Scratch& s) {
    const auto row = coeffs.subspan(r * cols, cols);
    const std::span<double> w(s.weights.data(), cols);
    row_weights(*t, inverse.plan(), row, s, w);
    quantify_row(row, w, base_q, s.steps, qcoeffs.subspan(r * cols, cols));
  });
}

PsychoacousticModel::RowWeights::RowWeights(const PsychoacousticModel& model, int frame_size)
    : tables_(model.tables_for(frame_size)) {}

PsychoacousticModel::RowWeights::~RowWeights() = default;

PsychoacousticModel::RowWeights::Scratch::Scratch(const RowWeights& weights)
    : buffers_(std::make_unique<Buffers>(weights.tables_->n)) {}
PsychoacousticModel::RowWeights::Scratch::~Scratch() = default;
PsychoacousticModel::RowWeights::Scratch::Scratch(Scratch&&) noexcept = default;
PsychoacousticModel::RowWeights::Scratch& PsychoacousticModel::RowWeights::Scratch::operator=(
    Scratch&&) noexcept = default;

void PsychoacousticModel::RowWeights::operator()(std::span<const double> coeffs, std::span<double> weights,
                                                 Scratch& scratch) const {
  const Tables& t = *tables_;
  if (coeffs.size() != static_cast<std::size_t>(t.n) || weights.size() != coeffs.size())
    throw PsychoacousticError("weights: a row of " + std::to_string(t.n) + " coefficients is required, not " +
                              std::to_string(coeffs.size()));
  row_weights(t, t.dct3, coeffs, *scratch.buffers_, weights);
}
