#pragma once
// Psychoacoustic masking model on the Bark scale.
//
// A frame's power spectrum (unnormalised real FFT of the Hann-windowed frame)
// is summed into critical bands; each band masks every bin through a fixed
// spreading function of the Bark distance to its centre bin, and the threshold
// in quiet sets a floor. The ratio of each coefficient's power to the threshold
// of the bin with the same index gives a weight of 0.1, 0.3 or 1, smoothed over
// three neighbours; the perceptual quantiser divides the base step by it.
//
// Everything that depends only on the sample rate and the frame size (bin
// frequencies and Bark values, bands, the spreading gain of every band for
// every bin, thresholds in quiet, the window, the FFT plans) is built once per
// model.

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <stdexcept>
#include <utility>
#include <vector>

#include "codec/matrix.h"
#include "codec/quantiser.h"

// Bark distances of the spreading grid (110 points from -3, step 0.1) and
// their linear power gains.
struct SpreadingFunction {
  std::vector<double> dz;
  std::vector<double> spreading;
};

class PsychoacousticModel {
 public:
  // Number of points of the spreading grid.
  static constexpr int kSpreadingPoints = 110;
  // The frame size of the system; its tables are built by the constructor.
  static constexpr int kDefaultFrameSize = 1024;

  // Initialize psychoacoustic model. `fs`: sampling frequency in Hz; a rate
  // that is not a positive finite number throws PsychoacousticError.
  explicit PsychoacousticModel(double fs);
  ~PsychoacousticModel();
  PsychoacousticModel(const PsychoacousticModel&) = delete;
  PsychoacousticModel& operator=(const PsychoacousticModel&) = delete;

  double fs() const { return fs_; }
  // The 26 critical-band edges in Hz, ascending.
  const std::vector<int>& bark_bands() const { return bark_bands_; }
  // Threshold in quiet as linear power ratios, keyed by frequency in Hz.
  const std::map<int, double>& threshold_quiet() const { return threshold_quiet_; }

  // Convert Hz to Bark scale.
  static double hz_to_bark(double freq);

  // Get frequency bins for each critical band: the bins of a real FFT of
  // `fft_size` points in [edge k-1, min(edge k, fs/2)), empty bands left out.
  std::vector<std::vector<int>> get_critical_bands(int fft_size) const;

  // Calculate spreading function in Bark domain.
  // Using simplified spreading function from MP3 model. `bark_z` is ignored.
  static SpreadingFunction spreading_function(double bark_z = 0.0);

  // Get threshold in quiet for a given frequency (interpolating between
  // defined points): dB interpolated linearly over log frequency.
  double get_threshold_quiet(double freq) const;

  // Calculate masking threshold for audio frame. `frame`: audio frame (time
  // domain), at most `frame_size` samples, zero-padded at its end. Result:
  // masking threshold per frequency bin (frame_size/2 + 1 values), in the power
  // units of the unnormalised FFT.
  std::vector<double> calculate_masking_threshold(std::span<const double> frame, int frame_size) const;

  // Allocate bits to MDCT coefficients based on psychoacoustic masking: the
  // perceptual weighting factors for quantization of one row of coefficients.
  std::vector<double> perceptual_bit_allocation(std::span<const double> mdct_coeffs, int frame_size) const;

  // The weights of every row of a coefficient matrix; the empty
  // one-dimensional matrix (no frame) throws like an empty row.
  Matrix<double> perceptual_bit_allocation(const Matrix<double>& mdct_coeffs, int frame_size,
                                           int threads = 0) const;

  // The same for `rows` consecutive rows of `cols` coefficients (row-major),
  // written into `weights` of the same size. Rows are spread over `threads`
  // threads (0: every core); the result does not depend on the thread count.
  void perceptual_bit_allocation(std::span<const double> mdct_coeffs, std::size_t rows, std::size_t cols,
                                 int frame_size, std::span<double> weights, int threads = 0) const;

  // Quantises `rows` rows of `cols` coefficients with the perceptual steps
  // base_q / weight (clipped to [base_q, 20 base_q]) straight into `qcoeffs`,
  // row by row on `threads` threads, without keeping any row's weights.
  void quantify_rows(std::span<const double> coeffs, std::size_t rows, std::size_t cols, int frame_size,
                     double base_q, std::span<std::int16_t> qcoeffs, int threads = 0) const;

  // Per-(sample rate, frame size) tables and per-thread working memory;
  // public so that the helpers of the implementation can name them.
  struct Tables;
  struct Buffers;

  // The weights of single rows, for a caller that walks the frames itself:
  // made once from a model for one frame size (the model's tables for that
  // size, with their transform plans) and then only read, so one object serves
  // every thread, each with its own Scratch. A frame size below 2 throws
  // PsychoacousticError.
  class RowWeights {
   public:
    RowWeights(const PsychoacousticModel& model, int frame_size);
    ~RowWeights();

    // Working memory of one thread, reused from row to row.
    class Scratch {
     public:
      explicit Scratch(const RowWeights& weights);
      ~Scratch();
      Scratch(Scratch&&) noexcept;
      Scratch& operator=(Scratch&&) noexcept;

     private:
      friend class RowWeights;
      std::unique_ptr<Buffers> buffers_;
    };

    // The weights of one row of exactly frame_size coefficients into
    // `weights` (as many values): those that perceptual_bit_allocation gives.
    void operator()(std::span<const double> coeffs, std::span<double> weights, Scratch& scratch) const;

   private:
    std::shared_ptr<const Tables> tables_;
  };

 private:
  // Initialize critical bands in Bark scale.
  static std::vector<int> init_bark_bands();
  // Initialize threshold in quiet according to ISO 226.
  static std::map<int, double> init_threshold_quiet();

  // Compute weights for a single frame.
  std::vector<double> _compute_frame_weights(std::span<const double> frame_coeffs, int frame_size) const;

  std::shared_ptr<const Tables> tables_for(int frame_size) const;

  double fs_;
  std::vector<int> bark_bands_;
  std::map<int, double> threshold_quiet_;
  std::shared_ptr<const Tables> default_tables_;
};
