#include "codec/fft.h"

#include <stdexcept>

void dct2_orthonormal(std::span<const double>, std::span<double>) { throw std::logic_error("not built yet"); }
void dct3_orthonormal(std::span<const double>, std::span<double>) { throw std::logic_error("not built yet"); }
void rfft(std::span<const double>, std::span<std::complex<double>>) { throw std::logic_error("not built yet"); }
std::vector<double> rfft_frequencies(std::size_t, double) { throw std::logic_error("not built yet"); }
