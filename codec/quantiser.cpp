#include "codec/quantiser.h"

#include <cmath>

double round_half_even(double x) {
  // std::round takes halves away from zero; an exact half goes to the even
  // neighbour instead, which is twice the rounded half of x (x * 0.5 is exact).
  const double r = std::round(x);
  return std::fabs(r - x) == 0.5 ? 2.0 * std::round(x * 0.5) : r;
}

void quantifier_row(std::span<const double> coeffs, double q, std::span<std::int16_t> out) {
  if (out.size() != coeffs.size())
    throw QuantiserError("quantised row size differs from the coefficient row");
  bool not_a_number = false;
  for (std::size_t i = 0; i < coeffs.size(); ++i) {
    const double x = coeffs[i] / q;
    not_a_number |= x != x;
    out[i] = round_half_even_int16(x == x ? x : 0.0);
  }
  if (not_a_number) throw QuantiserError("cannot quantise a value that is not a number");
}

Matrix<std::int16_t> quantifier(const Matrix<double>& coeffs, double q) {
  if (coeffs.one_dimensional()) return Matrix<std::int16_t>();
  Matrix<std::int16_t> out(coeffs.rows(), coeffs.cols());
  quantifier_row(coeffs.values(), q, out.values());
  return out;
}

void dequantifier_row(std::span<const std::int16_t> qcoeffs, double q, std::span<float> out) {
  if (out.size() != qcoeffs.size())
    throw QuantiserError("dequantised row size differs from the quantised row");
  // The product is taken in single precision, as the 32-bit result type says.
  const float step = static_cast<float>(q);
  for (std::size_t i = 0; i < qcoeffs.size(); ++i) out[i] = static_cast<float>(qcoeffs[i]) * step;
}

Matrix<float> dequantifier(const Matrix<std::int16_t>& qcoeffs, double q) {
  if (qcoeffs.one_dimensional()) return Matrix<float>();
  Matrix<float> out(qcoeffs.rows(), qcoeffs.cols());
  dequantifier_row(qcoeffs.values(), q, out.values());
  return out;
}
