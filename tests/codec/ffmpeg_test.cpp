// Decoding through the FFmpeg tools. Fixtures are encoded at test time by the
// converter from samples the test computes itself, so the lossless ones must
// come back bit for bit.

#include <gtest/gtest.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QProcess>
#include <QStandardPaths>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "codec/ffmpeg_decoder.h"
#include "support/workdir.h"

namespace {

// A failed decode's message is this prefix, the converter's exit code, the heading below and then
// whatever the converter printed. The tests pin everything up to the printed text, which they only
// require not to be empty.
const std::string kFailurePrefix = "Decoding failed. ffmpeg returned error code: ";
const std::string kOutputHeading = "\n\nOutput from ffmpeg/avlib:\n\n";

// Process ids whose parent is this process: a decode must leave none behind.
std::vector<int> child_processes() {
  // Walks /proc and compares each process's parent id with our own. A child that has ended but was
  // never waited for still has its entry there, so it is counted too.
  std::vector<int> children;
  for (const QString& entry : QDir("/proc").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    bool numeric = false;
    const int pid = entry.toInt(&numeric);
    if (!numeric) continue;
    QFile stat("/proc/" + entry + "/stat");
    // A process can end between the directory listing and this open; that is no child left behind,
    // so it is skipped.
    if (!stat.open(QIODevice::ReadOnly)) continue;
    const QByteArray text = stat.readAll();
    // pid (comm) state ppid ...: the command may hold spaces, so start after ')'.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    // Counted from after the command name, field 0 is the state and field 1 the parent id.
    if (fields.size() > 1 && fields[1].toInt() == getpid()) children.push_back(pid);
  }
  return children;
}

// The assertions are fatal, but they return from this helper only. A test that builds a fixture
// through it has to check HasFatalFailure() itself before it uses the file.
void run_converter(const QStringList& args) {
  QProcess p;
  p.setStandardInputFile(QProcess::nullDevice());
  p.start("ffmpeg", QStringList{"-nostdin", "-v", "error", "-y"} + args);
  // Waits without a time limit. The result is also false when the program could not be started, so
  // a machine without ffmpeg fails here and not at the exit code.
  ASSERT_TRUE(p.waitForFinished(-1));
  ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
}

// The file is closed when f goes out of scope, so the bytes are on disk for another process to
// read as soon as this returns.
void write_file(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(bytes);
}

// Two tones (one per channel) with a little deterministic noise, so that a
// predictive coder has work to do and any reordering shows.
std::vector<std::int32_t> tones(int rate, int channels, int frames, double amplitude) {
  std::vector<std::int32_t> s;
  for (int n = 0; n < frames; ++n)
    for (int c = 0; c < channels; ++c) {
      // Channel 0 carries 440 Hz and channel 1 carries 880 Hz, so swapped or merged channels
      // cannot compare equal.
      const double tone = amplitude * std::sin(2 * M_PI * 440.0 * (c + 1) * n / rate);
      // The product wraps modulo 2^32 and the shift keeps its top five bits, 0 to 31, so the noise
      // lies in -16 to 15. For n = 0, c = 0 it is -16; for n = 1, c = 0 the top bits are 19 and
      // the noise is 3.
      const int noise = static_cast<int>((static_cast<std::uint32_t>(n) * 2654435761u + c) >> 27) - 16;
      s.push_back(static_cast<std::int32_t>(std::lround(tone)) + noise);
    }
  return s;
}

// Layouts of the headerless input. s32le_24bit is a 32-bit container whose lowest byte is zero, so
// a 24-bit coder loses nothing from it.
enum class Raw { u8, s16le, s32le_24bit, f32le };

// The raw input for the converter and the samples a decode must give back
// (signed, at the width the segment holds).
struct Source {
  QByteArray raw;
  std::vector<std::int32_t> expected;
};

Source make_source(Raw kind, int rate, int channels, int frames) {
  Source src;
  // Each amplitude leaves room for the noise of up to 16. For u8, 100 + 16 keeps v + 128 within 12
  // to 243; for 24 bits, 8000016 is below 2^23 = 8388608, so the later multiplication by 256 still
  // fits in 32 bits.
  const double amplitude = kind == Raw::u8 ? 100 : kind == Raw::s32le_24bit ? 8e6 : 20000;
  for (const std::int32_t v : tones(rate, channels, frames, amplitude)) {
    switch (kind) {
      case Raw::u8:
        // Unsigned 8-bit PCM has its zero at 128, while the segment gives signed samples; hence
        // the shift in the raw byte but not in the expected value.
        src.raw.append(static_cast<char>(v + 128));
        src.expected.push_back(v);
        break;
      case Raw::s16le: {
        const std::int16_t x = static_cast<std::int16_t>(v);
        src.raw.append(reinterpret_cast<const char*>(&x), 2);
        src.expected.push_back(x);
        break;
      }
      case Raw::s32le_24bit: {
        const std::int32_t x = v * 256;  // 24-bit value in the upper three bytes
        src.raw.append(reinterpret_cast<const char*>(&x), 4);
        src.expected.push_back(x);
        break;
      }
      case Raw::f32le: {
        const float x = static_cast<float>(v) / 32768.0f;  // exact in float, and in 32-bit PCM
        src.raw.append(reinterpret_cast<const char*>(&x), 4);
        // Full scale moves from 2^15 to 2^31, a factor of 65536. For v = 16384 the float is 0.5
        // and the decoded sample must be 1073741824.
        src.expected.push_back(v * 65536);
        break;
      }
    }
  }
  return src;
}

// Gives the converter's name for the layout. The 24-bit kind is announced as plain s32le, because
// that is how its bytes are laid out.
const char* raw_format(Raw kind) {
  switch (kind) {
    case Raw::u8:
      return "u8";
    case Raw::s16le:
      return "s16le";
    case Raw::s32le_24bit:
      return "s32le";
    case Raw::f32le:
      return "f32le";
  }
  return "";
}

// Encodes the source into `file` with the converter's output options.
Source make_fixture(const QString& file, Raw kind, int rate, int channels, int frames,
                    const QStringList& output_options) {
  // The raw samples go through a temporary file next to the target. The rate and channel options
  // stand before -i because raw input has no header to tell them; the caller's options come after
  // it and so apply to the output.
  Source src = make_source(kind, rate, channels, frames);
  const QString raw_path = file + ".raw";
  write_file(raw_path, src.raw);
  run_converter(QStringList{"-f", raw_format(kind), "-ar", QString::number(rate), "-ac",
                            QString::number(channels), "-i", raw_path} +
                output_options + QStringList{file});
  QFile::remove(raw_path);
  return src;
}

// One row of the format table: how to encode the fixture, then what the decode must give. The
// width is in bytes per sample, and lossless selects between exact comparison and the tolerance
// checks.
struct FormatCase {
  const char* name;
  const char* file;
  Raw raw;
  int rate, channels;
  QStringList options;
  int width;
  bool lossless;
};

// GoogleTest builds a new fixture object for each test, so fixtures left in work_ by one test are
// not seen through it by another.
class FfmpegDecodeTest : public ::testing::Test {
 protected:
  ScopedWorkdir work_;
};

TEST_F(FfmpegDecodeTest, EachFormatKeepsChannelsRateWidthAndSamples) {
  // 24-bit sources are expected at width 4, with the value in the upper three bytes, just as
  // make_source builds them. Vorbis is also expected at width 4, but MP3 at 2.
  const FormatCase cases[] = {
      {"FLAC 16-bit stereo", "tone16.flac", Raw::s16le, 44100, 2, {"-c:a", "flac"}, 2, true},
      {"FLAC 16-bit mono 22050 Hz", "mono16.flac", Raw::s16le, 22050, 1, {"-c:a", "flac"}, 2, true},
      {"FLAC 24-bit mono",
       "tone24.flac",
       Raw::s32le_24bit,
       48000,
       1,
       {"-c:a", "flac", "-sample_fmt", "s32"},
       4,
       true},
      {"float WAV mono", "float.wav", Raw::f32le, 44100, 1, {"-c:a", "pcm_f32le"}, 4, true},
      {"8-bit PCM WAV stereo", "u8.wav", Raw::u8, 8000, 2, {"-c:a", "pcm_u8"}, 1, true},
      {"24-bit PCM WAV stereo", "s24.wav", Raw::s32le_24bit, 96000, 2, {"-c:a", "pcm_s24le"}, 4, true},
      {"MP3 stereo", "tone.mp3", Raw::s16le, 44100, 2, {"-c:a", "libmp3lame", "-b:a", "128k"}, 2, false},
      {"MP3 mono 22050 Hz", "mono.mp3", Raw::s16le, 22050, 1, {"-c:a", "libmp3lame"}, 2, false},
      {"OGG Vorbis mono", "tone.ogg", Raw::s16le, 48000, 1, {"-c:a", "libvorbis"}, 4, false},
      {"OGG Vorbis stereo", "stereo.ogg", Raw::s16le, 44100, 2, {"-c:a", "libvorbis"}, 4, false},
  };
  for (const FormatCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A whole number of frames at each rate in the table, for example 30870 at 44100 Hz and 15435
    // at 22050 Hz.
    const int frames = c.rate * 7 / 10;  // 700 ms
    const Source src = make_fixture(work_.file(c.file), c.raw, c.rate, c.channels, frames, c.options);
    // Stops here if the encoder failed; otherwise the decodes below would report misleading errors
    // about a file that does not exist.
    ASSERT_FALSE(HasFatalFailure());

    // The general loader has to give the same result as the direct call, so both run against the
    // same file and the same expectations.
    for (const bool through_from_file : {false, true}) {
      SCOPED_TRACE(through_from_file ? "AudioSegment::from_file" : "decode_with_ffmpeg");
      const AudioSegment audio = through_from_file ? AudioSegment::from_file(work_.file(c.file))
                                                   : decode_with_ffmpeg(work_.file(c.file));
      EXPECT_EQ(audio.channels(), c.channels);
      EXPECT_EQ(audio.frame_rate(), c.rate);
      EXPECT_EQ(audio.sample_width(), c.width);
      if (c.lossless) {
        EXPECT_EQ(audio.get_array_of_samples(), src.expected);
        continue;
      }
      // Lossy coders add a few ms of priming and padding, and keep the loudness.
      EXPECT_NEAR(static_cast<double>(audio.frame_count()), frames, 0.06 * c.rate);
      const std::vector<std::int32_t> got = audio.get_array_of_samples();
      // Brings both signals to a scale of 1 before comparing: 2^15 for width 2, 2^31 for width 4.
      // The input side divides by 32768 because the lossy rows all start from s16le.
      const double full_scale = std::ldexp(1.0, 8 * c.width - 1);
      double energy_in = 0, energy_out = 0;
      for (const std::int32_t v : src.expected) energy_in += (v / 32768.0) * (v / 32768.0);
      for (const std::int32_t v : got) energy_out += (v / full_scale) * (v / full_scale);
      // Compares the RMS levels, each averaged over its own length, so the few extra samples of a
      // lossy coder hardly matter. A decode at the wrong scale would be off by far more than the
      // 10 % allowed.
      EXPECT_NEAR(std::sqrt(energy_out / got.size()) / std::sqrt(energy_in / src.expected.size()), 1.0, 0.1);
    }
    EXPECT_TRUE(child_processes().empty());
  }
}

TEST_F(FfmpegDecodeTest, FileNamesAreNeverOptionsProtocolsOrShellText) {
  const Source src = make_fixture(work_.file("plain.flac"), Raw::s16le, 8000, 1, 4000, {"-c:a", "flac"});
  ASSERT_FALSE(HasFatalFailure());
  // Each name is a legal file name that a tool could read as something else. Taken as a protocol,
  // the concat name would join plain.flac to itself and give twice the samples.
  const QString names[] = {
      "-i.flac",              // relative, and looks like an option
      "-y -f null out.flac",  // several options in one
      "spaces and 'single' \"double\" quotes.flac",
      "non-ASCII éàü 音.flac",
      "concat:plain.flac|plain.flac",            // a protocol with a pipe
      "$(touch pwned); `touch pwned` & ;.flac",  // shell text
  };
  for (const QString& name : names) {
    SCOPED_TRACE(name.toStdString());
    ASSERT_TRUE(QFile::copy(work_.file("plain.flac"), work_.file(name)));
    // The bare name is passed on purpose: with a folder in front, the leading dash or the concat:
    // prefix would no longer come first and the case would test nothing.
    const AudioSegment audio = decode_with_ffmpeg(name);  // relative to the working folder
    EXPECT_EQ(audio.get_array_of_samples(), src.expected);
  }
  EXPECT_FALSE(QFile::exists(work_.file("pwned")));
}

TEST_F(FfmpegDecodeTest, DecodesOnSeveralThreadsAtOnce) {
  const Source flac = make_fixture(work_.file("a.flac"), Raw::s16le, 44100, 2, 30000, {"-c:a", "flac"});
  const Source wav = make_fixture(work_.file("b.wav"), Raw::f32le, 22050, 1, 20000, {"-c:a", "pcm_f32le"});
  ASSERT_FALSE(HasFatalFailure());
  // Each thread writes only the slots of its own index, so no lock is needed; the main thread
  // reads them after the joins.
  std::vector<std::int32_t> got[4];
  std::string errors[4];
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i)
    threads.emplace_back([&, i] {
      // An exception that leaves a thread's function ends the whole process, so it is turned into
      // text here and checked after the joins.
      try {
        got[i] = decode_with_ffmpeg(work_.file(i % 2 ? "b.wav" : "a.flac")).get_array_of_samples();
      } catch (const std::exception& e) {
        errors[i] = e.what();
      }
    });
  for (std::thread& t : threads) t.join();
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(errors[i], "");
    // Even threads decode the stereo FLAC and odd ones the mono float WAV, so data crossing
    // between two decodes would show as a mismatch.
    EXPECT_EQ(got[i], i % 2 ? wav.expected : flac.expected) << "thread " << i;
  }
  EXPECT_TRUE(child_processes().empty());
}

// One row per kind of unusable input. With create and directory both false, nothing is put at the
// path and the decode meets a missing file.
struct BadInput {
  const char* name;
  const char* file;
  QByteArray content;  // empty with `directory` false: an empty file
  bool directory;
  bool create;
  std::string expected_start;  // the whole message up to the converter's output
};

TEST_F(FfmpegDecodeTest, BadInputGivesClearErrorAndLeavesNoProcess) {
  // The explicit length is needed because the text holds zero bytes. The fmt chunk announces 16
  // bytes but only its first 4 follow.
  const QByteArray wav_header("RIFF\x24\x00\x00\x00WAVEfmt \x10\x00\x00\x00\x01\x00\x01\x00", 24);
  const BadInput cases[] = {
      {"empty file", "empty.mp3", {}, false, true, kFailurePrefix + "1" + kOutputHeading},
      {"text named .mp3", "notes.mp3", "just some words\n", false, true,
       kFailurePrefix + "1" + kOutputHeading},
      {"MP3 cut to its first bytes", "stub.mp3", QByteArray("\xFF\xFB\x90\x64\x00\x00", 6), false, true,
       kFailurePrefix + "1" + kOutputHeading},
      {"WAV cut inside its header", "cut.wav", wav_header, false, true,
       kFailurePrefix + "1" + kOutputHeading},
      {"directory", "folder.mp3", {}, true, true, "Is a directory: '"},
      {"missing file", "absent.flac", {}, false, false, "No such file or directory: '"},
  };
  for (const BadInput& c : cases) {
    SCOPED_TRACE(c.name);
    const QString path = work_.file(c.file);
    if (c.directory)
      ASSERT_TRUE(QDir().mkpath(path));
    else if (c.create)
      write_file(path, c.content);
    try {
      decode_with_ffmpeg(path);
      ADD_FAILURE() << "decoded";
    } catch (const AudioSegmentError& e) {
      const std::string message = e.what();
      // Only the start is compared, as the converter's own wording follows it. A message shorter
      // than the expected start simply compares unequal.
      EXPECT_EQ(message.substr(0, c.expected_start.size()), c.expected_start) << message;
      // Either the converter said why, or the message names the path.
      if (c.expected_start.rfind(kFailurePrefix, 0) == 0)
        EXPECT_GT(message.size(), c.expected_start.size()) << message;
      else
        EXPECT_NE(message.find(path.toStdString()), std::string::npos) << message;
    }
    EXPECT_TRUE(child_processes().empty());
  }
}

// A decode may produce only so much: past that the converter is stopped and
// the load fails with a message of its own, not with a failed allocation.
TEST_F(FfmpegDecodeTest, OutputPastTheBoundEndsTheDecode) {
  // 441000 frames of two 16-bit channels make 1764000 bytes: more than the limit of 1048576, less
  // than twice that, so the same file must fail below and then decode in full.
  make_fixture(work_.file("long.flac"), Raw::s16le, 44100, 2, 44100 * 10, {"-c:a", "flac"});
  ASSERT_FALSE(HasFatalFailure());
  const std::size_t limit = 1 << 20;  // the file decodes to 1.7 MB
  try {
    decode_with_ffmpeg(work_.file("long.flac"), limit);
    ADD_FAILURE() << "decoded";
  } catch (const AudioSegmentError& e) {
    EXPECT_EQ(std::string(e.what()), "Fichier audio trop long : une fois décodé, il dépasse 1048576 octets");
  }
  EXPECT_TRUE(child_processes().empty());
  EXPECT_EQ(decode_with_ffmpeg(work_.file("long.flac"), 2 * limit).frame_count(), 441000u);
}

TEST_F(FfmpegDecodeTest, DamagedButReadableInputDecodesWhatIsThere) {
  make_fixture(work_.file("full.mp3"), Raw::s16le, 44100, 2, 44100, {"-c:a", "libmp3lame"});
  ASSERT_FALSE(HasFatalFailure());
  QFile full(work_.file("full.mp3"));
  ASSERT_TRUE(full.open(QIODevice::ReadOnly));
  write_file(work_.file("half.mp3"), full.readAll().left(static_cast<int>(full.size() / 2)));
  const AudioSegment half = decode_with_ffmpeg(work_.file("half.mp3"));
  EXPECT_EQ(half.channels(), 2);
  // Half the bytes of a one-second MP3 should hold about half a second; the bounds of 11025 and
  // 33075 frames leave room for whole-frame cuts and padding.
  EXPECT_GT(half.frame_count(), 44100u / 4);
  EXPECT_LT(half.frame_count(), 44100u * 3 / 4);

  // A "fmt " chunk of 14 bytes lacks the bits per sample; the converter takes it as 8-bit.
  QByteArray wav(
      "RIFF\x00\x00\x00\x00WAVEfmt \x0E\x00\x00\x00\x01\x00\x01\x00\x40\x1F\x00\x00\x40\x1F\x00\x00\x01\x00"
      "data\xE8\x03\x00\x00",
      42);
  // The data chunk announces 0x3E8 = 1000 bytes, so that many follow. At one byte per mono frame
  // they must give 1000 frames.
  wav.append(QByteArray(1000, '\x90'));
  write_file(work_.file("fmt14.wav"), wav);
  const AudioSegment audio = decode_with_ffmpeg(work_.file("fmt14.wav"));
  EXPECT_EQ(audio.channels(), 1);
  EXPECT_EQ(audio.frame_rate(), 8000);
  EXPECT_EQ(audio.frame_count(), 1000u);
  EXPECT_TRUE(child_processes().empty());
}

TEST_F(FfmpegDecodeTest, MissingToolIsNamed) {
  // Has to be made before PATH changes, since run_converter finds ffmpeg through PATH too.
  const Source src = make_fixture(work_.file("t.flac"), Raw::s16le, 8000, 1, 800, {"-c:a", "flac"});
  ASSERT_FALSE(HasFatalFailure());
  const QByteArray old_path = qgetenv("PATH");
  const QString bin = work_.file("bin");
  ASSERT_TRUE(QDir().mkpath(bin));
  qputenv("PATH", bin.toLocal8Bit());
  // Returns the outcome as text in either case, so the comparisons can wait until PATH has been
  // restored.
  auto message = [&] {
    try {
      decode_with_ffmpeg(work_.file("t.flac"));
    } catch (const AudioSegmentError& e) {
      return std::string(e.what());
    }
    return std::string("decoded");
  };
  const std::string without_tools = message();
  // With only the prober reachable, the decode gets past the first lookup and must name the
  // converter instead.
  ASSERT_TRUE(QFile::link("/usr/bin/ffprobe", bin + "/ffprobe"));
  const std::string without_converter = message();
  // PATH belongs to the whole process, and other tests start ffmpeg through it.
  qputenv("PATH", old_path);
  EXPECT_EQ(without_tools,
            "Impossible de décoder le fichier : l'outil d'analyse de FFmpeg « ffprobe » (ou « avprobe ») est "
            "introuvable dans le PATH");
  EXPECT_EQ(
      without_converter,
      "Impossible de décoder le fichier : l'outil de conversion de FFmpeg « ffmpeg » (ou « avconv ») est "
      "introuvable dans le PATH");
}

struct WidthCase {
  const char* name;
  const char* stream;  // the prober's JSON for the first audio stream
  int bits;
};

TEST(FfmpegOutputBits, FollowsCodecBitsAndSampleFormat) {
  // The rows pin which field wins. A usable bit count is taken even as text (16 over s32), 64 is
  // lowered to 32, and a packed size such as 4 gives way to the sample format. MP3 and AAC yield
  // 16 although their format is float, and an empty object also yields 16.
  const WidthCase cases[] = {
      {"MP3 planar float", R"({"codec_name":"mp3","sample_fmt":"fltp","bits_per_sample":0})", 16},
      {"AAC planar float", R"({"codec_name":"aac","sample_fmt":"fltp","bits_per_sample":0})", 16},
      {"MP3 fixed-point decoder", R"({"codec_name":"mp3","sample_fmt":"s16p","bits_per_sample":0})", 16},
      {"Vorbis gives no bits", R"({"codec_name":"vorbis","sample_fmt":"fltp","bits_per_sample":0})", 32},
      {"Opus gives no bits", R"({"codec_name":"opus","sample_fmt":"flt","bits_per_sample":0})", 32},
      {"FLAC 16", R"({"codec_name":"flac","sample_fmt":"s16","bits_per_sample":0})", 16},
      {"FLAC 24 in s32", R"({"codec_name":"flac","sample_fmt":"s32","bits_per_sample":0})", 32},
      {"PCM u8", R"({"codec_name":"pcm_u8","sample_fmt":"u8","bits_per_sample":8})", 8},
      {"PCM 24", R"({"codec_name":"pcm_s24le","sample_fmt":"s32","bits_per_sample":24})", 24},
      {"float WAV", R"({"codec_name":"pcm_f32le","sample_fmt":"flt","bits_per_sample":32})", 32},
      {"double WAV", R"({"codec_name":"pcm_f64le","sample_fmt":"dbl","bits_per_sample":64})", 32},
      {"64-bit integers", R"({"codec_name":"pcm_s64le","sample_fmt":"s64","bits_per_sample":64})", 32},
      {"ADPCM packs 4 bits", R"({"codec_name":"adpcm_ima_wav","sample_fmt":"s16p","bits_per_sample":4})", 16},
      {"planar u8", R"({"codec_name":"x","sample_fmt":"u8p","bits_per_sample":0})", 8},
      {"bits as text", R"({"codec_name":"x","sample_fmt":"s32","bits_per_sample":"16"})", 16},
      {"nothing known", R"({})", 16},
  };
  for (const WidthCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ffmpeg_output_bits(QJsonDocument::fromJson(c.stream).object()), c.bits);
  }
}

}  // namespace
