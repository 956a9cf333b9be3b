#pragma once
// RIFF WAVE reading and writing for PCM (format tag 1 or WAVE_FORMAT_EXTENSIBLE).
// Every chunk length is checked against the bytes that are there before use;
// streamed output whose RIFF/data sizes say 0 or 0xFFFFFFFF is read to the end.

#include <QFile>
#include <QSaveFile>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <vector>

#include "codec/audiosegment.h"

class WavError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Parses a WAV image held in memory. Throws WavError with a one-line reason.
AudioSegment parse_wav(const std::uint8_t* data, std::size_t size);
// Same, taking ownership of the buffer to avoid a copy of the samples.
AudioSegment parse_wav(std::vector<std::uint8_t>&& bytes);

// Where the samples of a PCM WAV image lie, found as parse_wav finds them but
// not copied: `length` bytes from `offset`, as stored in the file (8-bit
// unsigned, 24-bit packed in 3 bytes, others signed little-endian).
struct WavSamples {
  std::size_t offset = 0;
  std::size_t length = 0;
  int frame_rate = 0;
  int bits = 0;
  int channels = 0;
};
// Throws WavError as parse_wav does.
WavSamples locate_wav_samples(const std::uint8_t* data, std::size_t size);
// The same from the first `size` bytes of a file of `file_size` bytes, for
// reading the samples from the file in pieces: the chunks before the samples
// must lie within those bytes (else WavError), the samples may run past them.
WavSamples locate_wav_samples(const std::uint8_t* head, std::size_t size, std::size_t file_size);

// Reads a WAV file. A missing or unreadable file throws with the file system's message.
AudioSegment read_wav_file(const QString& path);

// The 44-byte header of the WAV image of a segment (16-byte "fmt " chunk, tag 1).
std::vector<std::uint8_t> wav_header(const AudioSegment& audio);
// The same for `data_size` bytes of samples in the given format.
std::vector<std::uint8_t> wav_header(int frame_rate, int sample_width, int channels, std::uint64_t data_size);

// The complete WAV image of a segment (16-byte "fmt " chunk, tag 1, 8-bit written unsigned).
std::vector<std::uint8_t> wav_bytes(const AudioSegment& audio);

// Reads the samples of a PCM WAV file a buffer at a time: never the whole
// file at once, and without mapping it (a mapping waits while another thread
// is still returning large buffers to the system). The buffer is the caller's,
// so reading allocates nothing for the samples; the chunks before the samples
// must lie within its size.
class WavStreamReader {
 public:
  explicit WavStreamReader(std::span<std::uint8_t> buffer) : buffer_(buffer) {}

  // Opens `path` and reads its header. False, with nothing thrown, when the
  // file cannot be opened or read or is no WAV that locate_wav_samples takes.
  bool open(const QString& path);
  // Where and how the samples are stored; valid once open() succeeded.
  const WavSamples& format() const { return format_; }
  // The samples of the whole frames in the file, all channels counted.
  std::size_t sample_count() const { return count_; }

  // The next samples as stored, whole samples only, at the start of the
  // buffer (valid until the next call): empty once sample_count() samples
  // were handed out, none when the file ends before (it is shorter than its
  // header says).
  std::optional<std::span<const std::uint8_t>> next();

 private:
  std::span<std::uint8_t> buffer_;
  QFile file_;
  WavSamples format_;
  std::size_t width_ = 0;      // bytes per stored sample
  std::size_t count_ = 0;      // samples to hand out in all
  std::size_t delivered_ = 0;  // samples handed out so far
  std::size_t held_ = 0;       // bytes read into the buffer and not yet dropped
  std::size_t handed_ = 0;     // bytes at the buffer's start handed out by the last next()
};

// export_wav a piece at a time, for samples formed as they are written: the
// header (for `data_size` bytes of samples, checked as export_wav checks its
// data) goes out on construction, then write() takes the samples as a segment
// holds them, and commit() puts the file in place once exactly `data_size`
// bytes came (else AudioSegmentError). Failures throw as export_wav's do; a
// writer dropped before commit() leaves any previous file as it was.
class WavFileWriter {
 public:
  WavFileWriter(const QString& path, int frame_rate, int sample_width, int channels, std::uint64_t data_size);
  ~WavFileWriter();
  WavFileWriter(const WavFileWriter&) = delete;
  WavFileWriter& operator=(const WavFileWriter&) = delete;

  void write(std::span<const std::uint8_t> samples);
  void commit();

 private:
  std::unique_ptr<QSaveFile> file_;
  QString path_;
  int sample_width_;
  std::uint64_t remaining_;
};
