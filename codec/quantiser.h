#pragma once
// Uniform quantiser: value / q rounded to the nearest integer, ties to even
// (0.5 -> 0, 1.5 -> 2, 2.5 -> 2), stored as signed 16-bit; and its inverse,
// int16 -> float times float(q). Row functions let a caller go frame by frame.

#include <cstdint>
#include <span>
#include <stdexcept>

#include "codec/matrix.h"

class QuantiserError : public std::runtime_error {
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
