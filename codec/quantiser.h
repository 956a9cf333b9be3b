#pragma once
// The two quantisers of the codec, which share their rounding row function:
// - uniform: value / q rounded to the nearest integer, ties to even
//   (0.5 -> 0, 1.5 -> 2, 2.5 -> 2), stored as signed 16-bit; and its inverse,
//   int16 -> float times float(q);
// - perceptual: each value with its own step, base_q / weight clipped to
//   [base_q, 20 base_q], the weights being those of the psychoacoustic model;
//   and its inverse with those steps.
// Row functions let a caller go frame by frame.

#include <cstdint>
#include <span>
#include <stdexcept>
#include <utility>

#include "codec/matrix.h"

class QuantiserError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// What the perceptual weighting and its quantiser refuse (a sample rate, a
// frame size, a shape). Declared beside the perceptual quantiser, so that the
// psychoacoustic model, which is built on it, throws the same type.
class PsychoacousticError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Rounds x to the nearest integer, ties to even, independent of the current
// floating-point rounding mode.
double round_half_even(double x);

// round_half_even(x) saturated to the 16-bit range, for x that is a number;
// branch-free and without a library call, for the per-coefficient loops:
// truncation gives the integer part and the exact remainder decides.
inline std::int16_t round_half_even_int16(double x) {
  x = x < -32768.0 ? -32768.0 : x;
  x = x > 32767.0 ? 32767.0 : x;
  const int i = static_cast<int>(x);
  const double rest = x - i;  // exact, in (-1, 1)
  const int odd = i & 1;
  const int up = (rest > 0.5) | ((rest == 0.5) & odd);
  const int down = (rest < -0.5) | ((rest == -0.5) & odd);
  return static_cast<std::int16_t>(i + up - down);
}

// `out` has the size of `coeffs`. A value that is not a number throws
// QuantiserError; magnitudes beyond the 16-bit range saturate.
void quantifier_row(std::span<const double> coeffs, double q, std::span<std::int16_t> out);
Matrix<std::int16_t> quantifier(const Matrix<double>& coeffs, double q = 0.02);

void dequantifier_row(std::span<const std::int16_t> qcoeffs, double q, std::span<float> out);
Matrix<float> dequantifier(const Matrix<std::int16_t>& qcoeffs, double q = 0.02);

// Steps base_q / weight clipped to [base_q, 20 base_q]; a weight of 0 gives the
// largest step.
inline double perceptual_step(double weight, double base_q) {
  const double step = base_q / weight;
  const double lo = base_q, hi = 20.0 * base_q;
  return step < lo ? lo : (step > hi ? hi : step);
}

// Quantises one row: coeffs[j] / perceptual_step(weights[j], base_q) rounded
// as quantifier_row rounds (a value that is not a number throws
// QuantiserError). `steps` is scratch space of at least coeffs.size() values.
void quantify_row(std::span<const double> coeffs, std::span<const double> weights, double base_q,
                  std::span<double> steps, std::span<std::int16_t> out);

// Per-coefficient quantisation: qcoeffs = round_half_even(coeffs / step) with
// step = perceptual_step(weight, base_q); both matrices have the shape of
// `coeffs`. A one-dimensional matrix or a shape mismatch throws
// PsychoacousticError.
std::pair<Matrix<std::int16_t>, Matrix<double>> quantifier_perceptual(const Matrix<double>& coeffs,
                                                                      const Matrix<double>& weights,
                                                                      double base_q = 0.02);

// qcoeffs * q_factors in double precision, stored as 32-bit floats.
Matrix<float> dequantifier_perceptual(const Matrix<std::int16_t>& qcoeffs, const Matrix<double>& q_factors);
