#pragma once
// Decoded PCM audio: interleaved little-endian signed samples of 1, 2 or 4
// bytes, with a frame rate and a channel count. A segment never changes once
// made; threads share it as std::shared_ptr<const AudioSegment>.

#include <QFileDevice>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

class AudioSegmentError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class AudioSegment {
 public:
  // From raw sample bytes (8-bit samples signed, 24-bit held as 4 bytes).
  // Throws AudioSegmentError "data length must be a multiple of '(sample_width * channels)'".
  AudioSegment(std::vector<std::uint8_t> data, int frame_rate, int sample_width, int channels);

  // Decodes a file: ".wav" (any case) is read directly as PCM WAV first; anything
  // else, or a WAV the direct reader rejects, goes through the FFmpeg tools.
  // Defined in audio_file.cpp, above the WAV reader and the FFmpeg decoder.
  static AudioSegment from_file(const QString& path);

  int frame_rate() const { return frame_rate_; }
  int sample_width() const { return sample_width_; }
  int channels() const { return channels_; }
  std::size_t frame_count() const;
  std::size_t sample_count() const { return frame_count() * static_cast<std::size_t>(channels_); }
  const std::vector<std::uint8_t>& raw_data() const { return data_; }

  // All samples of all channels, interleaved, as signed integers.
  std::vector<std::int32_t> get_array_of_samples() const;
  // Sample i (interleaved index) as a signed integer.
  std::int32_t sample(std::size_t i) const;

  // Length in whole milliseconds: frames * 1000 / frame_rate, halves to even.
  std::int64_t length_ms() const;

  // Writes a PCM WAV file (format "wav" only). The file is replaced as a whole:
  // it is written under a temporary name and renamed into place.
  // Defined with the WAV writer in wav.cpp.
  void export_file(const QString& path, const std::string& format = "wav") const;

 private:
  std::vector<std::uint8_t> data_;
  int frame_rate_;
  int sample_width_;
  int channels_;
};

// Writes all `size` bytes to `file` (open for writing, best unbuffered so that
// a failure is seen where it happens) or throws AudioSegmentError with the
// system's reason and `path`: "No space left on device: '<path>'".
void write_all(QFileDevice& file, const QString& path, const void* bytes, std::size_t size);

// Throws AudioSegmentError unless `path` names a regular file (symbolic links
// followed): the file system's message when it is missing or a folder, else
// "Ce n'est pas un fichier ordinaire : '<path>'". Nothing is opened.
void check_regular_file(const QString& path);

// Throws AudioSegmentError as the constructor does when `data_size` bytes of
// samples of this format cannot make a segment.
void check_sample_format(std::size_t data_size, int frame_rate, int sample_width, int channels);

using AudioPtr = std::shared_ptr<const AudioSegment>;

// What export_file writes, for samples held as a segment holds them but not in
// one (so that a caller can keep them in memory it chose). The format is
// checked as the constructor checks it, before anything is written.
// Defined with the WAV writer in wav.cpp.
void export_wav(const QString& path, std::span<const std::uint8_t> data, int frame_rate, int sample_width,
                int channels);
