#pragma once
// The codec's lapped transform (named mdct/imdct by the codec, though it is a
// sine-windowed orthonormal DCT-II of each whole frame): frames of N samples
// with a hop of N/2, window w[n] = sin(pi/N (n + 0.5)), N coefficients per
// frame. imdct applies the DCT-III to each row, windows it again and
// overlap-adds; since w[n]^2 + w[n+N/2]^2 = 1 it restores the signal on
// samples N/2 .. N/2 * rows - 1.
//
// The row functions let a caller transform and quantise one frame at a time
// instead of holding the whole 64-bit coefficient matrix.

#include <cstddef>
#include <span>
#include <stdexcept>
#include <vector>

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

// Transforms frame `index` of `signal` (samples index*hop .. index*hop+N-1,
// which must exist) into `out` (N values).
void mdct_frame(std::span<const float> signal, std::size_t index, std::size_t frame_size,
                std::span<double> out);
void mdct_frame(std::span<const double> signal, std::size_t index, std::size_t frame_size,
                std::span<double> out);

// All frames as rows; the empty one-dimensional Matrix when there is no frame.
Matrix<double> mdct(std::span<const float> signal, std::size_t frame_size = 1024);
Matrix<double> mdct(std::span<const double> signal, std::size_t frame_size = 1024);

// Length of imdct's output for `rows` rows: hop * (rows + 1).
std::size_t imdct_length(std::size_t rows, std::size_t frame_size = 1024);

// Adds the windowed inverse of row `index` into output[index*hop .. index*hop+N-1].
// Throws TransformError when the row does not hold exactly N values.
void imdct_accumulate(std::span<const float> row, std::size_t index, std::size_t frame_size,
                      std::span<double> output);
void imdct_accumulate(std::span<const double> row, std::size_t index, std::size_t frame_size,
                      std::span<double> output);

// Overlap-added inverse of every row: hop * (rows + 1) samples (64-bit).
std::vector<double> imdct(const Matrix<float>& coeffs, std::size_t frame_size = 1024);
std::vector<double> imdct(const Matrix<double>& coeffs, std::size_t frame_size = 1024);
