#pragma once
// The codec's lapped transform (named mdct/imdct by the codec, though it is a
// sine-windowed orthonormal DCT-II of each whole frame): frames of N samples
// with a hop of N/2, window w[n] = sin(pi/N (n + 0.5)), N coefficients per
// frame. imdct applies the DCT-III to each row, windows it again and
// overlap-adds; since w[n]^2 + w[n+N/2]^2 = 1 it restores the signal on
// samples N/2 .. N/2 * rows - 1.
//
// LappedTransform lets a caller transform and quantise one frame at a time
// instead of holding the whole 64-bit coefficient matrix.

#include <cstddef>
#include <span>
#include <stdexcept>
#include <vector>

#include "codec/fft.h"
#include "codec/matrix.h"

class TransformError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The N-point sine window (64-bit).
std::vector<double> sine_window(std::size_t frame_size);

// Number of complete frames of a signal of `length` samples:
// floor((length - hop) / hop) when that is positive and the last frame is
// complete, else 0. 1024 samples give 1, 1535 give 1, 1536 give 2, 1023 give 0.
std::size_t mdct_frame_count(std::size_t length, std::size_t frame_size = 1024);

// Length of imdct's output for `rows` rows: hop * (rows + 1).
std::size_t imdct_length(std::size_t rows, std::size_t frame_size = 1024);

// The transform of one frame size: its window and its two DCT plans, made
// once and then only read, so one object serves every thread that transforms
// frames; each thread brings its own Scratch. A frame size below 2 throws
// TransformError.
class LappedTransform {
 public:
  explicit LappedTransform(std::size_t frame_size);

  std::size_t frame_size() const { return frame_size_; }
  std::size_t hop() const { return frame_size_ / 2; }

  // Working memory of one thread, reused from frame to frame.
  class Scratch {
   public:
    explicit Scratch(const LappedTransform& transform);

   private:
    friend class LappedTransform;
    std::vector<double> in_, out_;
    FftScratch fft_;
  };

  // Transforms frame `index` of `signal` (samples index*hop .. index*hop+N-1,
  // which must exist) into `out` (N values).
  void forward_frame(std::span<const float> signal, std::size_t index, std::span<double> out,
                     Scratch& scratch) const;
  void forward_frame(std::span<const double> signal, std::size_t index, std::span<double> out,
                     Scratch& scratch) const;

  // Adds the windowed inverse of row `index` into output[index*hop .. index*hop+N-1].
  // Throws TransformError when the row does not hold exactly N values.
  void inverse_accumulate(std::span<const float> row, std::size_t index, std::span<double> output,
                          Scratch& scratch) const;
  void inverse_accumulate(std::span<const double> row, std::size_t index, std::span<double> output,
                          Scratch& scratch) const;

 private:
  template <class T>
  void forward(std::span<const T> signal, std::size_t index, std::span<double> out, Scratch& scratch) const;
  template <class T>
  void inverse(std::span<const T> row, std::size_t index, std::span<double> output, Scratch& scratch) const;

  std::size_t frame_size_;
  std::vector<double> window_;
  Dct2Plan dct2_;
  Dct3Plan dct3_;
};

// The free forms make the transform object they need on each call: one
// frame or row each, or a whole matrix or signal.
void mdct_frame(std::span<const float> signal, std::size_t index, std::size_t frame_size,
                std::span<double> out);
void mdct_frame(std::span<const double> signal, std::size_t index, std::size_t frame_size,
                std::span<double> out);

// All frames as rows; the empty one-dimensional Matrix when there is no frame.
Matrix<double> mdct(std::span<const float> signal, std::size_t frame_size = 1024);
Matrix<double> mdct(std::span<const double> signal, std::size_t frame_size = 1024);

void imdct_accumulate(std::span<const float> row, std::size_t index, std::size_t frame_size,
                      std::span<double> output);
void imdct_accumulate(std::span<const double> row, std::size_t index, std::size_t frame_size,
                      std::span<double> output);

// Overlap-added inverse of every row: hop * (rows + 1) samples (64-bit).
std::vector<double> imdct(const Matrix<float>& coeffs, std::size_t frame_size = 1024);
std::vector<double> imdct(const Matrix<double>& coeffs, std::size_t frame_size = 1024);
