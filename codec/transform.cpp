// Framed sine-windowed DCT-II and its overlap-add inverse. Frame i covers
// samples i*hop .. i*hop+N-1 with hop = floor(N/2); each frame is windowed by
// w[n] = sin(pi/N (n + 0.5)), transformed by the orthonormal DCT-II, and on the
// way back inverted by the DCT-III, windowed again and added in at i*hop. The
// windows are made once per size and shared read-only.
#include "codec/transform.h"

#include <cmath>
#include <map>
#include <memory>
#include <mutex>
#include <numbers>
#include <string>

#include "codec/fft.h"

namespace {

// Returns the shared window of n points, building it on first request. The reference stays valid
// because entries are never erased and each vector sits behind its own pointer, so later
// insertions into the map do not move it.
const std::vector<double>& window_for(std::size_t n) {
  // Each thread remembers the last window it used, so frames do not contend for the lock.
  thread_local std::size_t last_size = 0;
  thread_local const std::vector<double>* last = nullptr;
  if (last && last_size == n) return *last;
  static std::mutex mutex;
  static std::map<std::size_t, std::unique_ptr<const std::vector<double>>> windows;
  std::lock_guard lock(mutex);
  auto& slot = windows[n];
  // If building the window throws, the slot stays null and the thread's remembered pair is
  // untouched, so a later call simply tries again.
  if (!slot) slot = std::make_unique<const std::vector<double>>(sine_window(n));
  last_size = n;
  last = slot.get();
  return *slot;
}

// Rejecting sizes below 2 keeps the hop at 1 or more, which mdct_frame_count needs because it
// divides by it.
std::size_t hop_of(std::size_t frame_size) {
  if (frame_size < 2) throw TransformError("frame size " + std::to_string(frame_size) + " is too small");
  return frame_size / 2;
}

// Per-thread work buffers: no allocation per frame once they have grown.
thread_local std::vector<double> work_in, work_out;

// The buffer never shrinks and may be longer than n, so callers pass n along with the pointer
// instead of using the buffer's size. The pointer holds until the same buffer grows again on this
// thread.
double* grown(std::vector<double>& buffer, std::size_t n) {
  if (buffer.size() < n) buffer.resize(n);
  return buffer.data();
}

template <class T>
void forward_frame(std::span<const T> signal, std::size_t index, std::size_t frame_size,
                   std::span<double> out) {
  const std::size_t hop = hop_of(frame_size);
  if (out.size() != frame_size)
    throw TransformError("mdct row must hold " + std::to_string(frame_size) + " values");
  // Checked before the frame pointer is formed. With N = 1024, frame 1 starts at 512 and needs a
  // signal of at least 1536 samples.
  if (index * hop + frame_size > signal.size())
    throw TransformError("mdct frame runs past the end of the signal");
  const std::vector<double>& window = window_for(frame_size);
  const T* frame = signal.data() + index * hop;
  double* windowed = grown(work_in, frame_size);
  for (std::size_t n = 0; n < frame_size; ++n) windowed[n] = double(frame[n]) * window[n];
  dct2_orthonormal(std::span<const double>(windowed, frame_size), out);
}

template <class T>
Matrix<double> forward(std::span<const T> signal, std::size_t frame_size) {
  const std::size_t frames = mdct_frame_count(signal.size(), frame_size);
  if (frames == 0) return Matrix<double>();
  Matrix<double> coeffs(frames, frame_size);
  for (std::size_t i = 0; i < frames; ++i) forward_frame(signal, i, frame_size, coeffs.row(i));
  return coeffs;
}

template <class T>
void inverse_row(std::span<const T> row, std::size_t index, std::size_t frame_size,
                 std::span<double> output) {
  const std::size_t hop = hop_of(frame_size);
  if (row.size() != frame_size)
    throw TransformError("imdct row holds " + std::to_string(row.size()) + " values, expected " +
                         std::to_string(frame_size));
  const std::size_t start = index * hop;
  if (start + frame_size > output.size()) throw TransformError("imdct frame runs past the end of the output");
  // The input is widened into work_in and the transform writes to work_out; the two buffers are
  // separate so that input and result do not overlap.
  double* in = grown(work_in, frame_size);
  for (std::size_t k = 0; k < frame_size; ++k) in[k] = double(row[k]);
  double* frame = grown(work_out, frame_size);
  dct3_orthonormal(std::span<const double>(in, frame_size), std::span<double>(frame, frame_size));
  const std::vector<double>& window = window_for(frame_size);
  double* dst = output.data() + start;
  // Adds instead of assigning, because neighbouring frames share samples. The output must
  // therefore start at zero, and two threads must not accumulate adjacent rows into the same
  // output at once.
  for (std::size_t n = 0; n < frame_size; ++n) dst[n] += frame[n] * window[n];
}

template <class T>
std::vector<double> inverse(const Matrix<T>& coeffs, std::size_t frame_size) {
  // Zero-filled because inverse_row only adds. With zero rows the result is one hop of zeros.
  std::vector<double> output(imdct_length(coeffs.rows(), frame_size), 0.0);
  for (std::size_t i = 0; i < coeffs.rows(); ++i) inverse_row(coeffs.row(i), i, frame_size, output);
  return output;
}

}  // namespace

std::vector<double> sine_window(std::size_t frame_size) {
  std::vector<double> w(frame_size);
  for (std::size_t n = 0; n < frame_size; ++n)
    w[n] = std::sin(std::numbers::pi / double(frame_size) * (double(n) + 0.5));
  return w;
}

std::size_t mdct_frame_count(std::size_t length, std::size_t frame_size) {
  const std::size_t hop = hop_of(frame_size);
  // Must come before the subtractions below, which are unsigned and would wrap around for a short
  // signal.
  if (length < frame_size) return 0;
  // floor((L - hop) / hop) counted frames, of which those that fit completely are kept.
  const std::size_t counted = (length - hop) / hop;
  // For an even frame size both counts agree: 1536 samples at N = 1024 give 2 and 2. They can
  // differ for an odd one: N = 5 with 6 samples has hop 2 and counts 2, but only 1 frame fits.
  const std::size_t complete = (length - frame_size) / hop + 1;
  return std::min(counted, complete);
}

void mdct_frame(std::span<const float> signal, std::size_t index, std::size_t frame_size,
                std::span<double> out) {
  forward_frame(signal, index, frame_size, out);
}
void mdct_frame(std::span<const double> signal, std::size_t index, std::size_t frame_size,
                std::span<double> out) {
  forward_frame(signal, index, frame_size, out);
}
Matrix<double> mdct(std::span<const float> signal, std::size_t frame_size) {
  return forward(signal, frame_size);
}
Matrix<double> mdct(std::span<const double> signal, std::size_t frame_size) {
  return forward(signal, frame_size);
}

// With N = 1024, 3 rows give 2048 samples: the last frame starts at 1024 and ends exactly at the
// end of the output.
std::size_t imdct_length(std::size_t rows, std::size_t frame_size) { return hop_of(frame_size) * (rows + 1); }

void imdct_accumulate(std::span<const float> row, std::size_t index, std::size_t frame_size,
                      std::span<double> output) {
  inverse_row(row, index, frame_size, output);
}
void imdct_accumulate(std::span<const double> row, std::size_t index, std::size_t frame_size,
                      std::span<double> output) {
  inverse_row(row, index, frame_size, output);
}
std::vector<double> imdct(const Matrix<float>& coeffs, std::size_t frame_size) {
  return inverse(coeffs, frame_size);
}
std::vector<double> imdct(const Matrix<double>& coeffs, std::size_t frame_size) {
  return inverse(coeffs, frame_size);
}
