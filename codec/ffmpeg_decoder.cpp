// Decoding through the FFmpeg command-line tools.
//
// The prober describes the first audio stream as JSON; its sample format and
// bits per sample choose the PCM coding that the converter writes as a WAV
// stream on its standard output, which is read into memory as it arrives and
// handed to the WAV reader. Both tools run as child processes with an argument
// list (no shell) and the input given as "file:" + absolute path, so that no
// file name can be taken for an option or a protocol.
//
// Loading spends most of its time starting the tools (each loads some two
// hundred shared libraries), so for the common extensions the converter is
// started beside the prober with the coding that the extension nearly always
// gives; when the prober disagrees, that converter is killed and started anew.

#include "codec/ffmpeg_decoder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <new>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "codec/wav.h"

namespace {

// Larger than the default 64 KiB so that the converter seldom waits for us.
constexpr int kPipeBytes = 1 << 20;
// Pause between reads of the converter's output: at ~100 MB/s the pipe fills in ~10 ms.
constexpr std::chrono::milliseconds kReadPause{2};
// Reservations from the prober's duration are a hint; beyond this they are skipped.
constexpr double kMaxReserveBytes = 4.0 * 1024 * 1024 * 1024;

std::string too_long_message(std::size_t limit) {
  return "Fichier audio trop long : une fois décodé, il dépasse " + std::to_string(limit) + " octets";
}

// The demuxers of WAV, MP3, FLAC and OGG files (an Ogg FLAC or Opus file is
// an Ogg stream): none of them opens a further file.
const QString kDemuxers = QStringLiteral("wav,mp3,flac,ogg");

// Options that come before the input of both tools.
QStringList input_options(const QString& input) {
  return {"-protocol_whitelist", "file", "-format_whitelist", kDemuxers, "-i", input};
}

// The first of `names` found on PATH; the last one is the name shown when none is.
QString find_tool(const QStringList& names, const char* role) {
  for (const QString& name : names) {
    const QString found = QStandardPaths::findExecutable(name);
    if (!found.isEmpty()) return found;
  }
  throw AudioSegmentError("Impossible de décoder le fichier : l'outil " + std::string(role) +
                          " de FFmpeg « " + names.last().toStdString() + " » (ou « " +
                          names.first().toStdString() + " ») est introuvable dans le PATH");
}

// A child process that is killed and reaped whenever it goes out of scope early.
class ChildProcess {
 public:
  ChildProcess(const QString& program, const QStringList& args, bool large_output) {
    process_.setStandardInputFile(QProcess::nullDevice());
    if (large_output)
      process_.setChildProcessModifier([] { ::fcntl(STDOUT_FILENO, F_SETPIPE_SZ, kPipeBytes); });
    process_.start(program, args, QIODevice::ReadOnly);
    if (!process_.waitForStarted(-1))
      throw AudioSegmentError("Impossible de lancer « " + program.toStdString() +
                              " » : " + process_.errorString().toStdString());
  }
  ~ChildProcess() {
    if (process_.state() != QProcess::NotRunning) {
      process_.kill();
      process_.waitForFinished(-1);
    }
  }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  QProcess& process() { return process_; }

  // Exit status as a number: the exit code, or minus the signal after a crash.
  int status() const {
    return process_.exitStatus() == QProcess::CrashExit ? -process_.exitCode() : process_.exitCode();
  }

 private:
  QProcess process_;
};

// Waits for the prober; the first audio stream, or an empty object when the
// prober failed or found none (the converter then reports the failure).
QJsonObject probed_stream(ChildProcess& prober) {
  QProcess& p = prober.process();
  p.waitForFinished(-1);
  if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) return {};
  const QJsonDocument doc = QJsonDocument::fromJson(p.readAllStandardOutput());
  for (const QJsonValue& s : doc.object().value("streams").toArray())
    if (s.toObject().value("codec_type").toString() == "audio") return s.toObject();
  return {};
}

int json_int(const QJsonValue& v) { return v.isString() ? v.toString().toInt() : v.toInt(); }

// The coding that files of this name nearly always probe to, or 0 for none.
int bits_expected_from_name(const QString& path) {
  const QString suffix = QFileInfo(path).suffix().toLower();
  if (suffix == "mp3" || suffix == "flac") return 16;
  if (suffix == "ogg" || suffix == "oga" || suffix == "opus" || suffix == "wav") return 32;
  return 0;
}

QStringList converter_args(const QString& input, int bits) {
  const QString codec = bits == 8 ? QStringLiteral("pcm_u8") : QStringLiteral("pcm_s%1le").arg(bits);
  return QStringList{"-nostdin", "-hide_banner", "-v", "error"} + input_options(input) +
         QStringList{"-map", "0:a:0", "-vn", "-map_metadata", "-1",    "-fflags", "+bitexact",
                     "-c:a", codec,   "-f",  "wav",           "pipe:1"};
}

// Expected size of the converter's output, from the prober's duration.
std::size_t expected_bytes(const QJsonObject& stream, int bits) {
  const double seconds = stream.value("duration").toString().toDouble();
  const double bytes =
      seconds * json_int(stream.value("sample_rate")) * json_int(stream.value("channels")) * (bits / 8) +
      4096.0;
  return bytes > 0 && bytes < kMaxReserveBytes ? static_cast<std::size_t>(bytes) : 0;
}

// Everything the converter writes on standard output, read as it streams into
// one buffer that grows by half whenever it is full, in batches. More than
// `limit` bytes end the decode.
std::vector<std::uint8_t> read_output(QProcess& p, std::size_t expected, std::size_t limit) {
  std::vector<std::uint8_t> out;
  try {
    out.reserve(std::min(expected, limit));
  } catch (const std::bad_alloc&) {
    // Only a hint: the buffer grows as the data arrives.
  }
  for (;;) {
    const bool more = p.waitForReadyRead(-1);
    const qint64 available = p.bytesAvailable();
    if (available > 0) {
      const std::size_t used = out.size();
      const std::size_t need = used + static_cast<std::size_t>(available);
      if (need > limit) throw AudioSegmentError(too_long_message(limit));
      if (need > out.capacity())
        out.reserve(std::min(limit, std::max(need, out.capacity() + out.capacity() / 2)));
      out.resize(need);
      const qint64 got = p.read(reinterpret_cast<char*>(out.data() + used), available);
      out.resize(used + static_cast<std::size_t>(std::max<qint64>(got, 0)));
    }
    if (!more) break;  // the converter has ended (its last output is read with its end)
    // Waking for every 32 KiB write costs more than the copy; a short pause lets
    // a few hundred KiB gather in the pipe, far from filling it.
    std::this_thread::sleep_for(kReadPause);
  }
  return out;
}

}  // namespace

int ffmpeg_output_bits(const QJsonObject& stream) {
  QString format = stream.value("sample_fmt").toString();
  const QString codec = stream.value("codec_name").toString();
  if (format == "fltp" && QStringList{"mp3", "mp4", "aac", "webm", "ogg"}.contains(codec)) return 16;

  switch (const int bits = json_int(stream.value("bits_per_sample")); bits) {
    case 8:
    case 16:
    case 24:
    case 32:
      return bits;
    case 64:
      return 32;
    default:
      break;  // 0 (not stated) or a packed width such as ADPCM's 4: go by the sample format
  }
  if (format.endsWith('p')) format.chop(1);
  if (format == "u8") return 8;
  if (format == "s16") return 16;
  if (format == "s32" || format == "flt" || format == "dbl" || format == "s64") return 32;
  return 16;
}

AudioSegment decode_with_ffmpeg(const QString& path, std::size_t max_output_bytes) {
  check_regular_file(path);
  const QString prober_path = find_tool({"avprobe", "ffprobe"}, "d'analyse");
  const QString converter_path = find_tool({"avconv", "ffmpeg"}, "de conversion");
  const QString input = "file:" + QFileInfo(path).absoluteFilePath();

  // The converter is the longer road, so it starts first.
  const int expected_bits = bits_expected_from_name(path);
  std::optional<ChildProcess> converter;
  if (expected_bits != 0) converter.emplace(converter_path, converter_args(input, expected_bits), true);
  ChildProcess prober(prober_path,
                      QStringList{"-hide_banner", "-v", "error"} + input_options(input) +
                          QStringList{"-of", "json", "-show_streams"},
                      false);

  const QJsonObject stream = probed_stream(prober);
  const int bits = ffmpeg_output_bits(stream);
  if (bits != expected_bits) {
    converter.reset();
    converter.emplace(converter_path, converter_args(input, bits), true);
  }

  QProcess& p = converter->process();
  std::vector<std::uint8_t> wav = read_output(p, expected_bytes(stream, bits), max_output_bytes);
  p.waitForFinished(-1);
  if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
    const QString errors = QString::fromLocal8Bit(p.readAllStandardError());
    throw AudioSegmentError(
        "Decoding failed. ffmpeg returned error code: " + std::to_string(converter->status()) +
        "\n\nOutput from ffmpeg/avlib:\n\n" + errors.toStdString());
  }
  return parse_wav(std::move(wav));
}
