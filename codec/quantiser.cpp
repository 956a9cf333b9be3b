#include "codec/quantiser.h"

double round_half_even(double) { throw QuantiserError("not built yet"); }
void quantifier_row(std::span<const double>, double, std::span<std::int16_t>) { throw QuantiserError("not built yet"); }
Matrix<std::int16_t> quantifier(const Matrix<double>&, double) { throw QuantiserError("not built yet"); }
void dequantifier_row(std::span<const std::int16_t>, double, std::span<float>) { throw QuantiserError("not built yet"); }
Matrix<float> dequantifier(const Matrix<std::int16_t>&, double) { throw QuantiserError("not built yet"); }
