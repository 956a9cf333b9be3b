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

// `out` has the size of `coeffs`. A value that is not a number throws
// QuantiserError; magnitudes beyond the 16-bit range saturate.
void quantifier_row(std::span<const double> coeffs, double q, std::span<std::int16_t> out);
Matrix<std::int16_t> quantifier(const Matrix<double>& coeffs, double q = 0.02);

void dequantifier_row(std::span<const std::int16_t> qcoeffs, double q, std::span<float> out);
Matrix<float> dequantifier(const Matrix<std::int16_t>& qcoeffs, double q = 0.02);
