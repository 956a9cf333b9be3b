// RIFF WAVE reader and writer for PCM. The reader walks the chunks with a count
// of the bytes that remain: every chunk header and length is tested against it
// before use, unknown chunks are skipped with their pad byte, and the samples
// are taken from the "data" chunk, which ends the walk. A RIFF or data size of
// 0 or 0xFFFFFFFF (written by streaming encoders that cannot seek back) means
// "to the end of the file", so the RIFF size is never trusted at all.
#include "codec/wav.h"

#include <QFile>
#include <QSaveFile>
#include <algorithm>
#include <cstring>
#include <string>

namespace {

constexpr std::uint16_t kTagPcm = 1;
// With this tag the actual format code stands at the start of the sub-format GUID.
constexpr std::uint16_t kTagExtensible = 0xFFFE;
// Four bytes of name followed by a 4-byte little-endian length that does not count the header.
constexpr std::size_t kChunkHeader = 8;
constexpr std::size_t kFmtMinimum = 16;
constexpr std::size_t kExtensibleFmt = 40;  // fmt chunk holding the sub-format GUID

// Assembling values byte by byte works at any alignment and on hosts of either byte order.
std::uint16_t le16(const std::uint8_t* p) { return std::uint16_t(p[0] | (p[1] << 8)); }
std::uint32_t le32(const std::uint8_t* p) {
  // Each byte is widened before its shift; as a plain int, a top byte of 0x80 or more would be
  // shifted into the sign bit.
  return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) |
         (std::uint32_t(p[3]) << 24);
}
void put16(std::uint8_t* p, std::uint16_t v) {
  p[0] = std::uint8_t(v);
  p[1] = std::uint8_t(v >> 8);
}
void put32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = std::uint8_t(v >> (8 * i));
}

std::string chunk_name(const std::uint8_t* p) {
  std::string name;
  // The name comes from the file and ends up in an error message, so bytes outside printable ASCII
  // are shown as '?'.
  for (int i = 0; i < 4; ++i) name += (p[i] >= 32 && p[i] < 127) ? char(p[i]) : '?';
  return name;
}

struct Format {
  int channels = 0;
  int frame_rate = 0;
  int bits = 0;
};

Format parse_fmt(const std::uint8_t* p, std::size_t size) {
  // The fixed fields read below end at byte 15, so 16 bytes are the least that can be parsed.
  if (size < kFmtMinimum)
    throw WavError("Fichier WAV invalide : le bloc « fmt  » fait " + std::to_string(size) +
                   " octets, il en faut au moins 16");
  const std::uint16_t tag = le16(p);
  if (tag != kTagPcm && tag != kTagExtensible)
    throw WavError("Fichier WAV non pris en charge : le code de format " + std::to_string(tag) +
                   " n'est pas du PCM");
  // The size test comes first so that the read at offset 24 stays inside the chunk.
  if (tag == kTagExtensible && size >= kExtensibleFmt && le16(p + 24) != kTagPcm)
    throw WavError("Fichier WAV non pris en charge : le sous-format " + std::to_string(le16(p + 24)) +
                   " n'est pas du PCM");
  Format f;
  f.channels = le16(p + 2);
  const std::uint32_t rate = le32(p + 4);
  f.bits = le16(p + 14);
  if (f.channels == 0) throw WavError("Fichier WAV invalide : il déclare 0 canal");
  // The upper bound is the largest int, so the conversion to frame_rate below keeps the value.
  if (rate == 0 || rate > 0x7FFFFFFF)
    throw WavError("Fichier WAV invalide : la fréquence d'échantillonnage de " + std::to_string(rate) +
                   " Hz n'est pas valable");
  f.frame_rate = int(rate);
  // Together with the channel test this guarantees whole, non-zero sample widths, which callers
  // rely on when they divide by bits / 8 times the channels.
  if (f.bits != 8 && f.bits != 16 && f.bits != 24 && f.bits != 32)
    throw WavError("Fichier WAV non pris en charge : échantillons de " + std::to_string(f.bits) +
                   " bits (seuls 8, 16, 24 et 32 bits sont lus)");
  return f;
}

// Locates the samples: sets fmt and the [offset, offset+length) of the data chunk.
// `data` holds the first `size` of the file's `file_size` bytes: every chunk
// before the samples must lie within them, the samples may run past them.
void locate(const std::uint8_t* data, std::size_t size, std::size_t file_size, Format& fmt,
            std::size_t& offset, std::size_t& length) {
  // The length is tested first, so the comparisons never read past a shorter buffer.
  if (size < 12 || std::memcmp(data, "RIFF", 4) != 0 || std::memcmp(data + 8, "WAVE", 4) != 0)
    throw WavError("Ce n'est pas un fichier WAV : l'en-tête RIFF WAVE est absent");
  std::size_t pos = 12;
  bool have_fmt = false;
  while (true) {
    // pos never exceeds size: it starts at 12, which the test above assures, and each step is
    // limited to the bytes available. These unsigned differences therefore cannot wrap.
    const std::size_t remaining = size - pos;
    if (remaining < kChunkHeader)
      throw WavError(have_fmt ? "Fichier WAV invalide : il n'a pas de bloc « data »"
                              : "Fichier WAV invalide : il n'a pas de bloc « fmt  »");
    const std::uint8_t* header = data + pos;
    const std::uint32_t declared = le32(header + 4);
    pos += kChunkHeader;
    const std::size_t available = size - pos;
    if (std::memcmp(header, "data", 4) == 0) {
      if (!have_fmt) throw WavError("Fichier WAV invalide : le bloc « data » précède le bloc « fmt  »");
      const bool streamed = declared == 0 || declared == 0xFFFFFFFFu;
      // Measured against the whole file, not the bytes in memory, so that a caller holding only
      // the head still learns the full length. It needs file_size to be at least size.
      const std::size_t in_file = file_size - pos;
      offset = pos;
      // A declared length beyond the end is cut instead of rejected: 1000 bytes declared with 600
      // left give 600.
      length = streamed ? in_file : std::min<std::size_t>(declared, in_file);
      return;
    }
    // Unlike the samples, any other chunk must be complete, because it is either parsed or stepped
    // over in memory.
    if (declared > available)
      throw WavError("Fichier WAV tronqué : le bloc « " + chunk_name(header) + " » est coupé avant sa fin");
    if (std::memcmp(header, "fmt ", 4) == 0) {
      // Should several such chunks come before the samples, the last one counts.
      fmt = parse_fmt(data + pos, declared);
      have_fmt = true;
    }
    // Odd-sized chunks are followed by one pad byte, which may be missing at the end.
    pos += std::min<std::size_t>(std::size_t(declared) + (declared & 1u), available);
  }
}

// 24-bit samples are held in 4 bytes; 8, 16 and 32 bits keep their widths of 1, 2 and 4.
int held_width(int bits) { return bits == 24 ? 4 : bits / 8; }

// Converts `frames` frames of file samples at `src` into the held form at `dst`.
// `dst` may equal `src` only when the widths match.
void convert_samples(const std::uint8_t* src, std::uint8_t* dst, std::size_t samples, int bits) {
  if (bits == 8) {
    // WAV stores 8-bit samples unsigned around 128, the held form is signed. Flipping the top bit
    // maps 128 to 0 and 0 to -128.
    for (std::size_t i = 0; i < samples; ++i) dst[i] = std::uint8_t(src[i] ^ 0x80);
  } else if (bits == 24) {
    // Backwards so that an in-place widening never overwrites unread input.
    for (std::size_t i = samples; i-- > 0;) {
      const std::uint8_t b0 = src[3 * i], b1 = src[3 * i + 1], b2 = src[3 * i + 2];
      // The file's three bytes become the upper three of the 32-bit value, which keeps the sign
      // and multiplies by 256: 0x000001 becomes 0x00000100.
      dst[4 * i] = 0;
      dst[4 * i + 1] = b0;
      dst[4 * i + 2] = b1;
      dst[4 * i + 3] = b2;
    }
  } else if (dst != src && samples > 0) {  // an empty destination may have no storage at all
    std::memcpy(dst, src, samples * std::size_t(bits / 8));
  }
}

}  // namespace

AudioSegment parse_wav(const std::uint8_t* data, std::size_t size) {
  Format fmt;
  std::size_t offset = 0, length = 0;
  // The whole file is in memory, so both sizes are the same.
  locate(data, size, size, fmt, offset, length);
  const std::size_t file_width = std::size_t(fmt.bits / 8);
  // Only whole frames are kept. In 16-bit stereo, 10 bytes give 10 / 4 = 2 frames, hence 4
  // samples, and the last 2 bytes are dropped.
  const std::size_t samples = length / (file_width * std::size_t(fmt.channels)) * std::size_t(fmt.channels);
  std::vector<std::uint8_t> held(samples * std::size_t(held_width(fmt.bits)));
  convert_samples(data + offset, held.data(), samples, fmt.bits);
  return AudioSegment(std::move(held), fmt.frame_rate, held_width(fmt.bits), fmt.channels);
}

// Takes over the caller's buffer so that 8, 16 and 32-bit files need no second allocation for
// their samples.
AudioSegment parse_wav(std::vector<std::uint8_t>&& bytes) {
  Format fmt;
  std::size_t offset = 0, length = 0;
  locate(bytes.data(), bytes.size(), bytes.size(), fmt, offset, length);
  const std::size_t file_width = std::size_t(fmt.bits / 8);
  const std::size_t samples = length / (file_width * std::size_t(fmt.channels)) * std::size_t(fmt.channels);
  // Must come before the move below, since the other overload locates the chunks again and needs
  // the header still in place.
  if (fmt.bits == 24) return parse_wav(bytes.data(), bytes.size());  // widens: needs a new buffer
  // Reuse the buffer: move the samples to its front and cut it.
  std::memmove(bytes.data(), bytes.data() + offset, samples * file_width);
  // Cut only after the samples have moved to the front; the other way round, their tail would be
  // lost.
  bytes.resize(samples * file_width);
  // Source and destination are the same here, so this changes only 8-bit samples; 16 and 32 bits
  // pass through untouched.
  convert_samples(bytes.data(), bytes.data(), samples, fmt.bits);
  return AudioSegment(std::move(bytes), fmt.frame_rate, int(file_width), fmt.channels);
}

WavSamples locate_wav_samples(const std::uint8_t* data, std::size_t size) {
  return locate_wav_samples(data, size, size);
}

WavSamples locate_wav_samples(const std::uint8_t* head, std::size_t size, std::size_t file_size) {
  // locate subtracts positions inside the head from file_size, which would wrap if the file were
  // the shorter of the two.
  if (file_size < size) throw WavError("WAV file is shorter than the bytes read from it");
  Format fmt;
  WavSamples where;
  // The length is in bytes and may run past the head. It is not rounded to whole frames;
  // WavStreamReader::open does that for itself.
  locate(head, size, file_size, fmt, where.offset, where.length);
  where.frame_rate = fmt.frame_rate;
  where.bits = fmt.bits;
  where.channels = fmt.channels;
  return where;
}

AudioSegment read_wav_file(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly))
    throw WavError(file.errorString().toStdString() + ": '" + path.toStdString() + "'");
  const qint64 size = file.size();
  // A negative size is treated as 0. The empty buffer then skips the read and is rejected by
  // parse_wav as not being a WAV file.
  std::vector<std::uint8_t> bytes(std::size_t(std::max<qint64>(size, 0)));
  const qint64 got = bytes.empty() ? 0 : file.read(reinterpret_cast<char*>(bytes.data()), size);
  if (got < 0) throw WavError(file.errorString().toStdString() + ": '" + path.toStdString() + "'");
  // After a short read the buffer is cut to what arrived, so the parser never takes the
  // zero-filled rest for file content.
  bytes.resize(std::size_t(got));
  return parse_wav(std::move(bytes));
}

std::vector<std::uint8_t> wav_header(const AudioSegment& audio) {
  return wav_header(audio.frame_rate(), audio.sample_width(), audio.channels(), audio.raw_data().size());
}

std::vector<std::uint8_t> wav_header(int frame_rate, int sample_width, int channels,
                                     std::uint64_t data_size) {
  // The RIFF size field holds data_size + 36 in 32 bits, so the samples may take at most
  // 4294967259 bytes.
  if (data_size > 0xFFFFFFFFull - 36)
    throw WavError("Audio trop long pour un fichier WAV : ses échantillons dépassent " +
                   std::to_string(0xFFFFFFFFull - 36) + " octets");
  std::vector<std::uint8_t> h(44);
  std::memcpy(h.data(), "RIFF", 4);
  // The 36 counts what follows this field before the samples: 4 bytes of "WAVE", 24 of the fmt
  // chunk and 8 of the data header. 1000 bytes of samples give 1036.
  put32(h.data() + 4, std::uint32_t(36 + data_size));
  std::memcpy(h.data() + 8, "WAVEfmt ", 8);
  put32(h.data() + 16, 16);
  put16(h.data() + 20, kTagPcm);
  put16(h.data() + 22, std::uint16_t(channels));
  put32(h.data() + 24, std::uint32_t(frame_rate));
  const std::uint32_t block = std::uint32_t(sample_width * channels);
  // Bytes per second: 44100 Hz in 16-bit stereo has blocks of 4 bytes and gives 176400.
  put32(h.data() + 28, std::uint32_t(frame_rate) * block);
  put16(h.data() + 32, std::uint16_t(block));
  put16(h.data() + 34, std::uint16_t(sample_width * 8));
  std::memcpy(h.data() + 36, "data", 4);
  put32(h.data() + 40, std::uint32_t(data_size));
  return h;
}

std::vector<std::uint8_t> wav_bytes(const AudioSegment& audio) {
  std::vector<std::uint8_t> out = wav_header(audio);
  const auto& data = audio.raw_data();
  const std::size_t start = out.size();
  out.resize(start + data.size());
  // Held 8-bit samples are signed, so the sign bit is flipped back to the unsigned form of the
  // file, undoing convert_samples.
  if (audio.sample_width() == 1) {
    for (std::size_t i = 0; i < data.size(); ++i) out[start + i] = std::uint8_t(data[i] ^ 0x80);
  } else if (!data.empty()) {
    std::memcpy(out.data() + start, data.data(), data.size());
  }
  return out;
}

// Reads one buffer's worth, finds the format in it and keeps the samples that came along. Failures
// to open, read or parse all come back as false, and the chunks before the samples must fit in
// that first read.
bool WavStreamReader::open(const QString& path) {
  file_.setFileName(path);
  if (!file_.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) return false;
  const qint64 file_size = file_.size();
  const qint64 head =
      file_.read(reinterpret_cast<char*>(buffer_.data()), static_cast<qint64>(buffer_.size()));
  if (head <= 0) return false;
  try {
    format_ = locate_wav_samples(buffer_.data(), static_cast<std::size_t>(head),
                                 static_cast<std::size_t>(file_size));
  } catch (const WavError&) {
    return false;
  }
  width_ = static_cast<std::size_t>(format_.bits / 8);
  const auto channels = static_cast<std::size_t>(format_.channels);
  // Counts samples over all channels, rounded down to whole frames, and is the limit at which
  // next() stops.
  count_ = format_.length / (width_ * channels) * channels;
  // What the first read holds past the header goes to the buffer's start.
  held_ = static_cast<std::size_t>(head) - std::min(format_.offset, static_cast<std::size_t>(head));
  // If 4096 bytes were read and the samples start at 44, held_ is 4052 and those bytes move to
  // position 0.
  std::memmove(buffer_.data(), buffer_.data() + (static_cast<std::size_t>(head) - held_), held_);
  // Reading goes on right behind the bytes already held.
  return file_.seek(static_cast<qint64>(format_.offset + held_));
}

// Has three outcomes: a filled span of samples in the file's own format, an empty span once all
// are delivered, and nullopt when the file fails or ends early. A span points into buffer_ and is
// valid only until the next call.
std::optional<std::span<const std::uint8_t>> WavStreamReader::next() {
  if (delivered_ == count_) return std::span<const std::uint8_t>();
  // The bytes handed out last are done with: what follows them moves up.
  const std::size_t rest = held_ - handed_;
  // What remains can include part of a sample: with 2-byte samples and 4051 bytes held, 4050 were
  // handed out and the last byte moves to the front to be completed.
  std::memmove(buffer_.data(), buffer_.data() + handed_, rest);
  held_ = rest;
  handed_ = 0;
  while (true) {
    // The second limit keeps chunks stored after the samples from being delivered. Blocks end on
    // whole samples, but not necessarily on whole frames.
    const std::size_t samples = std::min(held_ / width_, count_ - delivered_);
    if (samples > 0) {
      handed_ = samples * width_;
      delivered_ += samples;
      return std::span<const std::uint8_t>(buffer_.data(), handed_);
    }
    const qint64 got = file_.read(reinterpret_cast<char*>(buffer_.data()) + held_,
                                  static_cast<qint64>(buffer_.size() - held_));
    // Samples are still due at this point, so the end of the file counts as a failure, just like a
    // read error.
    if (got <= 0) return std::nullopt;
    held_ += static_cast<std::size_t>(got);
  }
}

// Writes the samples in their held width, so a segment parsed from a 24-bit file is exported with
// 32 bits.
void AudioSegment::export_file(const QString& path, const std::string& format) const {
  if (format != "wav") throw AudioSegmentError("unsupported export format '" + format + "'");
  export_wav(path, data_, frame_rate_, sample_width_, channels_);
}

void export_wav(const QString& path, std::span<const std::uint8_t> data, int frame_rate, int sample_width,
                int channels) {
  // The header announces exactly the size written next, which is what commit() requires. If a step
  // throws, the writer is destroyed without a commit and a file already at path stays as it was.
  WavFileWriter writer(path, frame_rate, sample_width, channels, data.size());
  writer.write(data);
  writer.commit();
}

WavFileWriter::WavFileWriter(const QString& path, int frame_rate, int sample_width, int channels,
                             std::uint64_t data_size)
    : path_(path), sample_width_(sample_width), remaining_(data_size) {
  // Runs before the file is opened, so a rejected format touches nothing on disk.
  check_sample_format(std::size_t(data_size), frame_rate, sample_width, channels);
  file_ = std::make_unique<QSaveFile>(path);
  if (!file_->open(QIODevice::WriteOnly | QIODevice::Unbuffered))
    throw AudioSegmentError(file_->errorString().toStdString() + ": '" + path.toStdString() + "'");
  // The header goes out first with its final sizes and is never rewritten, so the caller must know
  // data_size in advance and deliver precisely that many bytes.
  const std::vector<std::uint8_t> header = wav_header(frame_rate, sample_width, channels, data_size);
  write_all(*file_, path_, header.data(), header.size());
}

// Defined here because deleting file_ needs the complete QSaveFile type. Without a prior commit,
// QSaveFile discards what was written.
WavFileWriter::~WavFileWriter() = default;

void WavFileWriter::write(std::span<const std::uint8_t> data) {
  // Tested before the subtraction, which would otherwise wrap. Data may come in any number of
  // calls as long as the total matches.
  if (data.size() > remaining_)
    throw AudioSegmentError("more samples than the WAV header announces: '" + path_.toStdString() + "'");
  remaining_ -= data.size();
  if (sample_width_ == 1) {
    // 8-bit WAV samples are unsigned: flip the sign bit, a block at a time.
    std::uint8_t block[1 << 16];
    // The caller's bytes are read-only, so they are flipped in a fixed block instead of a full
    // copy: 150000 bytes go out as 65536, 65536 and 18928.
    for (std::size_t pos = 0; pos < data.size(); pos += sizeof block) {
      const std::size_t n = std::min(sizeof block, data.size() - pos);
      for (std::size_t i = 0; i < n; ++i) block[i] = std::uint8_t(data[pos + i] ^ 0x80);
      write_all(*file_, path_, block, n);
    }
  } else {
    write_all(*file_, path_, data.data(), data.size());
  }
}

void WavFileWriter::commit() {
  // Checked first, so that a file with missing samples never replaces the target. Only the commit
  // below puts the new file in its place.
  if (remaining_ != 0)
    throw AudioSegmentError("fewer samples than the WAV header announces: '" + path_.toStdString() + "'");
  if (!file_->commit())
    throw AudioSegmentError(file_->errorString().toStdString() + ": '" + path_.toStdString() + "'");
}
