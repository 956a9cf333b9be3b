/*
 * Checks raw PCM bytes and reads them as signed samples. The constructor runs check_sample_format,
 * and the divisions and index arithmetic of the other methods rely on what it established. Two
 * file helpers, a path check and a complete write, turn system failures into AudioSegmentError
 * with the path.
 */
#include "codec/audiosegment.h"

#include <sys/stat.h>

#include <QFile>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

namespace {

AudioSegmentError file_error(int err, const QString& path) {
  return AudioSegmentError(std::error_code(err, std::generic_category()).message() + ": '" +
                           path.toStdString() + "'");
}

}  // namespace

void check_sample_format(std::size_t data_size, int frame_rate, int sample_width, int channels) {
  if (sample_width != 1 && sample_width != 2 && sample_width != 4)
    throw AudioSegmentError("sample_width must be 1, 2 or 4 bytes, not " + std::to_string(sample_width));
  if (channels < 1) throw AudioSegmentError("channels must be at least 1, not " + std::to_string(channels));
  if (frame_rate < 1)
    throw AudioSegmentError("frame_rate must be positive, not " + std::to_string(frame_rate));
  // The width and channel checks above keep this divisor from being zero. Stereo 16-bit data needs
  // a multiple of 4 bytes: 6 throw, 8 make two frames. Empty data passes and gives zero frames.
  if (data_size % (std::size_t(sample_width) * std::size_t(channels)) != 0)
    throw AudioSegmentError("data length must be a multiple of '(sample_width * channels)'");
}

void check_regular_file(const QString& path) {
  struct stat st {};
  if (::stat(QFile::encodeName(path).constData(), &st) != 0) throw file_error(errno, path);
  // stat() succeeds on a folder, so errno holds no reason here and EISDIR supplies the system's
  // wording.
  if (S_ISDIR(st.st_mode)) throw file_error(EISDIR, path);
  if (!S_ISREG(st.st_mode))
    throw AudioSegmentError("Ce n'est pas un fichier ordinaire : '" + path.toStdString() + "'");
}

AudioSegment::AudioSegment(std::vector<std::uint8_t> data, int frame_rate, int sample_width, int channels)
    : data_(std::move(data)), frame_rate_(frame_rate), sample_width_(sample_width), channels_(channels) {
  check_sample_format(data_.size(), frame_rate_, sample_width_, channels_);
}

std::size_t AudioSegment::frame_count() const {
  return data_.size() / (std::size_t(sample_width_) * std::size_t(channels_));
}

std::int32_t AudioSegment::sample(std::size_t i) const {
  // There is no bounds check: i must be below sample_count().
  const std::uint8_t* p = data_.data() + i * std::size_t(sample_width_);
  switch (sample_width_) {
    case 1:
      return std::int8_t(p[0]);
    case 2:
      // The 16-bit cast restores the sign: bytes FE FF join to 0xFFFE, which reads as -2.
      return std::int16_t(std::uint16_t(p[0] | (p[1] << 8)));
    default:
      return std::int32_t(std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) |
                          (std::uint32_t(p[3]) << 24));
  }
}

std::vector<std::int32_t> AudioSegment::get_array_of_samples() const {
  std::vector<std::int32_t> out(sample_count());
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = sample(i);
  return out;
}

std::int64_t AudioSegment::length_ms() const {
  // Exact integer rounding of frames * 1000 / frame_rate, ties to the even result.
  const auto numerator = static_cast<unsigned __int128>(frame_count()) * 1000u;
  const auto rate = static_cast<unsigned __int128>(frame_rate_);
  auto quotient = numerator / rate;
  // Comparing twice the remainder with the rate finds halves without fractions. At 2000 Hz, 1
  // frame is 0.5 ms and stays at the even 0, while 3 frames are 1.5 ms and go from the odd 1 up to
  // 2.
  const auto twice_rest = (numerator % rate) * 2;
  if (twice_rest > rate || (twice_rest == rate && (quotient & 1) != 0)) ++quotient;
  return static_cast<std::int64_t>(quotient);
}

void write_all(QFileDevice& file, const QString& path, const void* bytes, std::size_t size) {
  // A write cut short (a disk that fills up) is followed by another, which
  // fails with the system's reason: the short one alone carries none.
  const char* next = static_cast<const char*>(bytes);
  while (size > 0) {
    const qint64 written = file.write(next, qint64(std::min<std::size_t>(size, std::size_t(1) << 30)));
    // Zero counts as a failure too, otherwise a device that accepts nothing would keep this loop
    // running for ever.
    if (written <= 0)
      throw AudioSegmentError(file.errorString().toStdString() + ": '" + path.toStdString() + "'");
    next += written;
    size -= std::size_t(written);
  }
}
