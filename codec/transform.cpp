#include "codec/transform.h"

std::vector<double> sine_window(std::size_t) { throw TransformError("not built yet"); }
std::size_t mdct_frame_count(std::size_t, std::size_t) { throw TransformError("not built yet"); }
void mdct_frame(std::span<const float>, std::size_t, std::size_t, std::span<double>) { throw TransformError("not built yet"); }
void mdct_frame(std::span<const double>, std::size_t, std::size_t, std::span<double>) { throw TransformError("not built yet"); }
Matrix<double> mdct(std::span<const float>, std::size_t) { throw TransformError("not built yet"); }
Matrix<double> mdct(std::span<const double>, std::size_t) { throw TransformError("not built yet"); }
std::size_t imdct_length(std::size_t, std::size_t) { throw TransformError("not built yet"); }
void imdct_accumulate(std::span<const float>, std::size_t, std::size_t, std::span<double>) { throw TransformError("not built yet"); }
void imdct_accumulate(std::span<const double>, std::size_t, std::size_t, std::span<double>) { throw TransformError("not built yet"); }
std::vector<double> imdct(const Matrix<float>&, std::size_t) { throw TransformError("not built yet"); }
std::vector<double> imdct(const Matrix<double>&, std::size_t) { throw TransformError("not built yet"); }
