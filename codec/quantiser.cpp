/*
 * Turns transform coefficients into 16-bit values and back, with either one step for all of them
 * or one step per coefficient. Both quantising routes end in quantise_row, which takes the step as
 * a callable, so rounding, saturation and the treatment of values that are not a number cannot
 * drift apart. The matrix functions allocate their result and handle all elements as one long row;
 * the row functions write into spans the caller owns.
 */
#include "codec/quantiser.h"

#include <cmath>
#include <string>

namespace {

// The rounding of both quantisers: coeffs[j] / step(j) to the nearest integer,
// ties to even, saturated to 16 bits; a value that is not a number throws once
// the row is done.
template <class StepOf>
void quantise_row(std::span<const double> coeffs, StepOf step, std::span<std::int16_t> out) {
  bool not_a_number = false;
  for (std::size_t j = 0; j < coeffs.size(); ++j) {
    const double x = coeffs[j] / step(j);
    // x != x holds only for NaN, as from 0 / 0 when value and step are both 0. NaN would pass the
    // clamps of round_half_even_int16 and reach an undefined integer cast, so 0 is stored in its
    // place.
    not_a_number |= x != x;
    out[j] = round_half_even_int16(x == x ? x : 0.0);
  }
  if (not_a_number) throw QuantiserError("cannot quantise a value that is not a number");
}

void check_two_dimensional(std::size_t cols, const char* what) {
  if (cols == 0) throw PsychoacousticError(std::string(what) + ": a two-dimensional matrix is required");
}

}  // namespace

double round_half_even(double x) {
  // std::round takes halves away from zero; an exact half goes to the even
  // neighbour instead, which is twice the rounded half of x (x * 0.5 is exact).
  const double r = std::round(x);
  // For x = 2.5, r is 3 and lies 0.5 away, so the result is 2 * round(1.25) = 2; for 3.5 it is 2 *
  // round(1.75) = 4.
  return std::fabs(r - x) == 0.5 ? 2.0 * std::round(x * 0.5) : r;
}

void quantifier_row(std::span<const double> coeffs, double q, std::span<std::int16_t> out) {
  if (out.size() != coeffs.size())
    throw QuantiserError("quantised row size differs from the coefficient row");
  quantise_row(
      coeffs, [q](std::size_t) { return q; }, out);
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

void quantify_row(std::span<const double> coeffs, std::span<const double> weights, double base_q,
                  std::span<double> steps, std::span<std::int16_t> out) {
  // weights, steps and out each need at least coeffs.size() elements. With base_q = 0.02, weight
  // 0.5 gives step 0.04, weight 2 gives 0.01 raised to 0.02, and weight 0.01 gives 2 lowered to
  // 0.4.
  for (std::size_t j = 0; j < coeffs.size(); ++j) steps[j] = perceptual_step(weights[j], base_q);
  quantise_row(
      coeffs, [&](std::size_t j) { return steps[j]; }, out);
}

std::pair<Matrix<std::int16_t>, Matrix<double>> quantifier_perceptual(const Matrix<double>& coeffs,
                                                                      const Matrix<double>& weights,
                                                                      double base_q) {
  check_two_dimensional(coeffs.cols(), "quantifier_perceptual");
  if (weights.rows() != coeffs.rows() || weights.cols() != coeffs.cols())
    throw PsychoacousticError("quantifier_perceptual: weights and coefficients differ in shape");
  Matrix<double> steps(coeffs.rows(), coeffs.cols());
  Matrix<std::int16_t> q(coeffs.rows(), coeffs.cols());
  const auto c = coeffs.values();
  const auto w = weights.values();
  auto s = steps.values();
  // A NaN weight fails both clipping comparisons and stays a NaN step, so quantise_row then throws
  // QuantiserError.
  for (std::size_t i = 0; i < c.size(); ++i) s[i] = perceptual_step(w[i], base_q);
  quantise_row(
      c, [&](std::size_t i) { return s[i]; }, q.values());
  return {std::move(q), std::move(steps)};
}

Matrix<float> dequantifier_perceptual(const Matrix<std::int16_t>& qcoeffs, const Matrix<double>& q_factors) {
  check_two_dimensional(qcoeffs.cols(), "dequantifier_perceptual");
  if (q_factors.rows() != qcoeffs.rows() || q_factors.cols() != qcoeffs.cols())
    throw PsychoacousticError("dequantifier_perceptual: steps and values differ in shape");
  Matrix<float> out(qcoeffs.rows(), qcoeffs.cols());
  const auto q = qcoeffs.values();
  const auto s = q_factors.values();
  auto o = out.values();
  // Narrowed to float once, after the double product; dequantifier_row narrows the step first, so
  // equal steps may still differ in the last bit.
  for (std::size_t i = 0; i < q.size(); ++i) o[i] = static_cast<float>(static_cast<double>(q[i]) * s[i]);
  return out;
}
