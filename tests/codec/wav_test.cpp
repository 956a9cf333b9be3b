/*
 * Exercises reading and writing of WAV data with files assembled byte by byte, so that sizes, tags
 * and chunk order can be made wrong on purpose. Small builders nest a format body in a chunk and
 * chunks in a RIFF container; the resulting bytes go to the in-memory parser, to the lookup that
 * sees only a file's head, or through disk to the streaming reader. The writer is held to an exact
 * header and to a round trip through the parser. The last tests cover the segment type on top: its
 * length, sample access, export and the errors of loading.
 */
#include "codec/wav.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "codec/audiosegment.h"
#include "support/workdir.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Appends the low `width` bytes of v, lowest first, as RIFF stores its numbers: 44100 in 4 bytes
// becomes 44 AC 00 00.
void put_le(Bytes& b, std::uint32_t v, int width) {
  for (int i = 0; i < width; ++i) b.push_back(std::uint8_t(v >> (8 * i)));
}

// The id must have four characters, so the format chunk needs the trailing space in "fmt ".
// `declared` writes a size other than the body's, for streamed or truncated files. No pad byte is
// added after an odd body; a caller that wants one puts it in the body.
Bytes chunk(const char* id, const Bytes& body, std::optional<std::uint32_t> declared = std::nullopt) {
  Bytes b(id, id + 4);
  put_le(b, declared.value_or(std::uint32_t(body.size())), 4);
  b.insert(b.end(), body.begin(), body.end());
  return b;
}

// Builds the fields in file order, deriving the byte rate and frame size: 44100 Hz, 2 channels and
// 16 bits give 176400 bytes a second and 4 bytes a frame. Tag 0xFFFE, the extensible form, goes
// with a size of 40.
Bytes fmt_body(int tag, int channels, int rate, int bits, std::size_t size = 16) {
  Bytes b;
  put_le(b, std::uint32_t(tag), 2);
  put_le(b, std::uint32_t(channels), 2);
  put_le(b, std::uint32_t(rate), 4);
  put_le(b, std::uint32_t(rate * channels * bits / 8), 4);
  put_le(b, std::uint32_t(channels * bits / 8), 2);
  put_le(b, std::uint32_t(bits), 2);
  // The extension begins after the 16 basic bytes with a size, valid bits and channel mask of 2 +
  // 2 + 4 bytes, which puts the sub-format code at offset 24.
  if (size >= 40) {
    put_le(b, 22, 2);                   // extension size
    put_le(b, std::uint32_t(bits), 2);  // valid bits
    put_le(b, 0, 4);                    // channel mask
    put_le(b, 1, 2);                    // sub-format: PCM
    b.resize(40, 0);
  }
  // Cuts or zero-pads to the size asked for: 14 drops the bits field, and 18 adds two zero bytes,
  // which read as an empty extension.
  b.resize(size, 0);
  return b;
}

// The WAVE tag is part of the body, so the RIFF size counts its 4 bytes along with the chunks.
Bytes riff(std::initializer_list<Bytes> chunks, std::optional<std::uint32_t> riff_size = std::nullopt) {
  Bytes body = {'W', 'A', 'V', 'E'};
  for (const Bytes& c : chunks) body.insert(body.end(), c.begin(), c.end());
  return chunk("RIFF", body, riff_size);
}

TEST(WavReader, ReadsEveryWidthAndChunkLayout) {
  // Four little-endian samples: 1, -1, -32768 and 32767, including both ends of the range.
  const Bytes pcm16 = {0x01, 0x00, 0xFF, 0xFF, 0x00, 0x80, 0xFF, 0x7F};
  // The expected width is the one held in memory, not the file's: 24-bit samples are held in 4
  // bytes with a zero low byte, so 01 02 03 becomes 0x03020100. 8-bit samples lose their offset of
  // 128, so 0x00 becomes -128 and 0x80 becomes 0. In the truncated case 5 bytes remain, and with
  // 4-byte frames one frame, {1, 2}, is kept.
  struct Case {
    const char* name;
    Bytes file;
    int rate, width, channels;
    std::vector<std::int32_t> samples;
  } cases[] = {
      {"8-bit unsigned held signed",
       riff({chunk("fmt ", fmt_body(1, 1, 8000, 8)), chunk("data", {0x00, 0x80, 0xFF})}),
       8000,
       1,
       1,
       {-128, 0, 127}},
      {"16-bit stereo",
       riff({chunk("fmt ", fmt_body(1, 2, 44100, 16)), chunk("data", pcm16)}),
       44100,
       2,
       2,
       {1, -1, -32768, 32767}},
      {"24-bit in the upper three bytes",
       riff({chunk("fmt ", fmt_body(1, 1, 48000, 24)), chunk("data", {0x01, 0x02, 0x03, 0xFF, 0xFF, 0xFF})}),
       48000,
       4,
       1,
       {0x03020100, -256}},
      {"32-bit",
       riff({chunk("fmt ", fmt_body(1, 1, 96000, 32)), chunk("data", {0x01, 0x00, 0x00, 0x80})}),
       96000,
       4,
       1,
       {std::int32_t(0x80000001u)}},
      {"extensible PCM",
       riff({chunk("fmt ", fmt_body(0xFFFE, 2, 44100, 16, 40)), chunk("data", pcm16)}),
       44100,
       2,
       2,
       {1, -1, -32768, 32767}},
      {"odd unknown chunk and its pad byte",
       riff({chunk("fmt ", fmt_body(1, 2, 44100, 16)), chunk("LIST", {'a', 'b', 'c', 0}, 3),
             chunk("data", pcm16)}),
       44100,
       2,
       2,
       {1, -1, -32768, 32767}},
      {"fmt longer than 16 bytes",
       riff({chunk("fmt ", fmt_body(1, 2, 44100, 16, 18)), chunk("data", pcm16)}),
       44100,
       2,
       2,
       {1, -1, -32768, 32767}},
      {"streamed sizes 0 and 0xFFFFFFFF",
       riff({chunk("fmt ", fmt_body(1, 2, 44100, 16)), chunk("data", pcm16, 0xFFFFFFFF)}, 0),
       44100,
       2,
       2,
       {1, -1, -32768, 32767}},
      {"data size 0 reads to the end",
       riff({chunk("fmt ", fmt_body(1, 2, 44100, 16)), chunk("data", pcm16, 0)}),
       44100,
       2,
       2,
       {1, -1, -32768, 32767}},
      {"truncated data keeps whole frames",
       riff({chunk("fmt ", fmt_body(1, 2, 44100, 16)), chunk("data", {1, 0, 2, 0, 3}, 400)}),
       44100,
       2,
       2,
       {1, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both overloads must give the same result: one takes over the vector, the other reads from a
    // pointer and a size.
    for (bool owned : {false, true}) {
      try {
        // A fresh copy for each round, because the owning overload moves from it and the case's
        // own bytes are needed again.
        Bytes copy = c.file;
        const AudioSegment audio =
            owned ? parse_wav(std::move(copy)) : parse_wav(c.file.data(), c.file.size());
        EXPECT_EQ(audio.frame_rate(), c.rate);
        EXPECT_EQ(audio.sample_width(), c.width);
        EXPECT_EQ(audio.channels(), c.channels);
        EXPECT_EQ(audio.get_array_of_samples(), c.samples);
      } catch (const std::exception& e) {
        // Turns an exception into a failure of this case, so the remaining cases still run.
        ADD_FAILURE() << e.what();
      }
    }
  }
}

TEST(WavReader, RejectsWhatItCannotReadWithAReason) {
  const Bytes data = chunk("data", {0, 0});
  Bytes float_extensible = fmt_body(0xFFFE, 1, 8000, 32, 40);
  // Offset 24 holds the low byte of the sub-format, which fmt_body set to 1 for PCM. The tag
  // itself stays 0xFFFE, so the reader must look into the extension to refuse this file.
  float_extensible[24] = 3;  // sub-format: IEEE float
  // The texts are compared in full, so rewording a message in the parser means changing it here
  // too. Numbers in them, such as the 14 bytes or the format code 3, come from the file being
  // read.
  struct Case {
    const char* name;
    Bytes file;
    const char* message;  // the whole message, as the window shows it
  } cases[] = {
      {"truncated header", Bytes{'R', 'I', 'F', 'F', 4, 0},
       "Ce n'est pas un fichier WAV : l'en-tête RIFF WAVE est absent"},
      {"raw bytes", Bytes(64, 0x11), "Ce n'est pas un fichier WAV : l'en-tête RIFF WAVE est absent"},
      {"14-byte fmt", riff({chunk("fmt ", fmt_body(1, 1, 8000, 16, 14)), data}),
       "Fichier WAV invalide : le bloc « fmt  » fait 14 octets, il en faut au moins 16"},
      {"float samples", riff({chunk("fmt ", fmt_body(3, 1, 8000, 32)), data}),
       "Fichier WAV non pris en charge : le code de format 3 n'est pas du PCM"},
      {"extensible float samples", riff({chunk("fmt ", float_extensible), data}),
       "Fichier WAV non pris en charge : le sous-format 3 n'est pas du PCM"},
      {"12-bit samples", riff({chunk("fmt ", fmt_body(1, 1, 8000, 12)), data}),
       "Fichier WAV non pris en charge : échantillons de 12 bits (seuls 8, 16, 24 et 32 bits sont lus)"},
      {"no channels", riff({chunk("fmt ", fmt_body(1, 0, 8000, 16)), data}),
       "Fichier WAV invalide : il déclare 0 canal"},
      {"rate 0", riff({chunk("fmt ", fmt_body(1, 1, 0, 16)), data}),
       "Fichier WAV invalide : la fréquence d'échantillonnage de 0 Hz n'est pas valable"},
      {"no data", riff({chunk("fmt ", fmt_body(1, 1, 8000, 16))}),
       "Fichier WAV invalide : il n'a pas de bloc « data »"},
      {"no fmt", riff({chunk("LIST", {})}), "Fichier WAV invalide : il n'a pas de bloc « fmt  »"},
      {"data before fmt", riff({data}), "Fichier WAV invalide : le bloc « data » précède le bloc « fmt  »"},
      {"chunk longer than the file", riff({chunk("fmt ", fmt_body(1, 1, 8000, 16), 1u << 30), data}),
       "Fichier WAV tronqué : le bloc « fmt  » est coupé avant sa fin"},
  };
  for (const Case& c : cases) {
    try {
      parse_wav(c.file.data(), c.file.size());
      ADD_FAILURE() << c.name << ": accepted";
    } catch (const WavError& e) {
      // Reached for WavError alone; an exception of another type leaves the loop and fails the
      // whole test.
      EXPECT_STREQ(e.what(), c.message) << c.name;
    }
  }
}

// Located from the first bytes of a file only (its samples read later in
// pieces): the data chunk's length comes from the whole file's size.
TEST(WavReader, LocatesTheSamplesFromTheHeadOfTheFile) {
  // Takes 8 + 16 = 24 bytes. After the 12 bytes of RIFF and WAVE and the 8 of the data header,
  // samples start at 44, or at 56 with a 4-byte LIST chunk in between.
  const Bytes fmt = chunk("fmt ", fmt_body(1, 2, 44100, 16));
  const Bytes samples(4000, 0x11);
  // `head` is how many bytes the lookup may read, while the length is worked out from the full
  // file size. A declared 9000 is cut to the 4000 bytes that follow offset 44. A head of 40 ends
  // inside the data chunk's header, which spans bytes 36 to 43, so the samples cannot be located.
  struct Case {
    const char* name;
    Bytes file;
    std::size_t head;
    std::size_t offset, length;  // length 0: WavError
  } cases[] = {
      {"declared data", riff({fmt, chunk("LIST", {'a', 'b', 'c', 'd'}), chunk("data", samples)}), 100, 56,
       4000},
      {"streamed data runs to the end", riff({fmt, chunk("data", samples, 0xFFFFFFFFu)}), 60, 44, 4000},
      {"declared past the end is cut", riff({fmt, chunk("data", samples, 9000)}), 44, 44, 4000},
      {"data header beyond the head", riff({fmt, chunk("data", samples)}), 40, 0, 0},
      {"chunk before the data runs past the head",
       riff({fmt, chunk("LIST", Bytes(300, 0)), chunk("data", samples)}), 200, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.length == 0) {
      EXPECT_THROW(locate_wav_samples(c.file.data(), c.head, c.file.size()), WavError);
      continue;
    }
    const WavSamples from_head = locate_wav_samples(c.file.data(), c.head, c.file.size());
    // Without a separate file size the bytes given count as the whole file, and the answer must be
    // the same as from the head.
    const WavSamples from_all = locate_wav_samples(c.file.data(), c.file.size());
    EXPECT_EQ(from_head.offset, c.offset);
    EXPECT_EQ(from_head.length, c.length);
    EXPECT_EQ(from_all.offset, c.offset);
    EXPECT_EQ(from_all.length, c.length);
    EXPECT_EQ(from_head.bits, 16);
    EXPECT_EQ(from_head.channels, 2);
  }
}

// Returns void because the ASSERT macros need that. A failed assertion leaves this helper only,
// and the calling test carries on. The file is closed on return, so it can be opened for reading
// straight away.
void write_bytes(const QString& path, const Bytes& bytes) {
  QFile out(path);
  ASSERT_TRUE(out.open(QIODevice::WriteOnly));
  ASSERT_EQ(out.write(reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size())),
            qint64(bytes.size()));
}

// The i / 256 term shifts the pattern by one every 256 bytes, so neighbouring blocks of that size
// differ and a block read twice or skipped is noticed.
Bytes ramp(std::size_t size) {
  Bytes b(size);
  for (std::size_t i = 0; i < size; ++i) b[i] = std::uint8_t(i * 7 + i / 256);
  return b;
}

TEST(WavStreamReader, HandsOutTheStoredSamplesInWholePiecesWhateverTheBufferSize) {
  ScopedWorkdir dir;
  // Whole frames decide what is kept: 1001 / 4 gives 250 stereo frames or 500 samples, 1001 / 3
  // gives 333 samples, and 1001 / 8 gives 125 frames or 250 samples.
  const Bytes data = ramp(1001);  // not a whole number of frames: the tail is left out
  struct Case {
    const char* name;
    Bytes file;
    int bits, channels;
    std::size_t offset, samples;
  } cases[] = {
      {"16-bit stereo after a LIST chunk",
       riff({chunk("fmt ", fmt_body(1, 2, 8000, 16)), chunk("LIST", {'a', 'b', 'c', 'd'}),
             chunk("data", data)}),
       16, 2, 56, 500},
      {"24-bit mono", riff({chunk("fmt ", fmt_body(1, 1, 8000, 24)), chunk("data", data)}), 24, 1, 44, 333},
      {"32-bit stereo, streamed data size",
       riff({chunk("fmt ", fmt_body(1, 2, 8000, 32)), chunk("data", data, 0u)}), 32, 2, 44, 250},
  };
  for (const Case& c : cases) {
    write_bytes(dir.file("in.wav"), c.file);
    const std::size_t width = std::size_t(c.bits / 8);
    // 64 bytes is enough for the 56-byte header but is no multiple of 3, 101 is a multiple of none
    // of the sample widths, and 65536 holds the whole file at once.
    for (std::size_t buffer_size : {std::size_t(64), std::size_t(101), std::size_t(1 << 16)}) {
      SCOPED_TRACE(std::string(c.name) + ", buffer of " + std::to_string(buffer_size));
      Bytes buffer(buffer_size);
      // The reader works in the caller's buffer, which must outlive it.
      WavStreamReader reader(buffer);
      ASSERT_TRUE(reader.open(dir.file("in.wav")));
      EXPECT_EQ(reader.format().bits, c.bits);
      EXPECT_EQ(reader.format().channels, c.channels);
      EXPECT_EQ(reader.format().offset, c.offset);
      EXPECT_EQ(reader.sample_count(), c.samples);
      Bytes streamed;
      for (int pieces = 0;; ++pieces) {
        // Stops the test if the reader never reports its end.
        ASSERT_LT(pieces, 1000);
        // There are three outcomes: samples, an empty span at the end of the data, and no value
        // when reading fails. Callers have to tell the last two apart.
        const std::optional<std::span<const std::uint8_t>> piece = reader.next();
        ASSERT_TRUE(piece.has_value());
        if (piece->empty()) break;
        // Pieces are views into the same buffer, so the next call overwrites them; that is why the
        // bytes are copied out before the loop goes round.
        EXPECT_EQ(piece->data(), buffer.data());
        EXPECT_EQ(piece->size() % width, 0u);
        streamed.insert(streamed.end(), piece->begin(), piece->end());
      }
      EXPECT_EQ(streamed, Bytes(data.begin(), data.begin() + std::ptrdiff_t(c.samples * width)));
      // Asking again after the end gives the empty span again, not an error.
      const std::optional<std::span<const std::uint8_t>> after = reader.next();
      ASSERT_TRUE(after.has_value());
      EXPECT_TRUE(after->empty());
    }
  }
}

TEST(WavStreamReader, RefusesWhatItCannotStreamAndNoticesAFileCutShort) {
  ScopedWorkdir dir;
  // 400 bytes of 16-bit samples, so 200 samples across both channels, after a 44-byte header.
  const Bytes wav = riff({chunk("fmt ", fmt_body(1, 2, 8000, 16)), chunk("data", ramp(400))});
  write_bytes(dir.file("in.wav"), wav);
  write_bytes(dir.file("empty.wav"), {});
  write_bytes(dir.file("text.wav"), Bytes(100, 'x'));
  // The last case uses a file that is otherwise readable: its 44-byte header does not fit in a
  // 40-byte buffer, so open fails before any sample is handed out.
  struct Case {
    const char* name;
    QString path;
    std::size_t buffer_size;
  } refused[] = {
      {"missing file", dir.file("missing.wav"), 64},
      {"empty file", dir.file("empty.wav"), 64},
      {"not a WAV", dir.file("text.wav"), 64},
      {"header larger than the buffer", dir.file("in.wav"), 40},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.name);
    Bytes buffer(c.buffer_size);
    WavStreamReader reader(buffer);
    EXPECT_FALSE(reader.open(c.path));
  }

  // Shortened after its header was read: the reader says so instead of
  // handing out fewer samples than it announced.
  Bytes buffer(64);
  WavStreamReader reader(buffer);
  ASSERT_TRUE(reader.open(dir.file("in.wav")));
  ASSERT_EQ(reader.sample_count(), 200u);
  // Leaves 100 of the 400 sample bytes while the reader still expects all of them.
  ASSERT_TRUE(QFile::resize(dir.file("in.wav"), 44 + 100));
  std::size_t bytes = 0;
  // Declared outside the loop so that its final state can be checked: the loop ends both on an
  // empty piece and on no value, and only the second reports the cut.
  std::optional<std::span<const std::uint8_t>> piece;
  while ((piece = reader.next()) && !piece->empty()) bytes += piece->size();
  EXPECT_FALSE(piece.has_value());
  // The 100 bytes still present are handed out before the failure is reported.
  EXPECT_EQ(bytes, 100u);
}

TEST(WavWriter, HeaderAndRoundTripForEveryWidth) {
  const AudioSegment stereo({0x01, 0x00, 0xFF, 0xFF}, 44100, 2, 2);
  // The RIFF size is 36 + 4 = 40, the rate 44100 is 44 AC 00 00, and the byte rate 176400 is 10 B1
  // 02 00. The frame size is 4 bytes, and the samples follow at offset 44.
  const Bytes expected = {'R',  'I',  'F', 'F', 40,   0,    0, 0, 'W',  'A',  'V',  'E',
                          'f',  'm',  't', ' ', 16,   0,    0, 0, 1,    0,    2,    0,
                          0x44, 0xAC, 0,   0,   0x10, 0xB1, 2, 0, 4,    0,    16,   0,
                          'd',  'a',  't', 'a', 4,    0,    0, 0, 0x01, 0x00, 0xFF, 0xFF};
  EXPECT_EQ(wav_bytes(stereo), expected);

  // Width 3 is left out because a segment holds 24-bit samples in 4 bytes. Six samples make two
  // frames of three channels, and for width 1 the sign change on writing must be undone on
  // reading.
  for (int width : {1, 2, 4}) {
    Bytes raw;
    for (int i = 0; i < 6 * width; ++i) raw.push_back(std::uint8_t(i * 37 + 5));
    const AudioSegment audio(raw, 22050, width, 3);
    const Bytes image = wav_bytes(audio);
    const AudioSegment back = parse_wav(image.data(), image.size());
    EXPECT_EQ(back.raw_data(), raw) << width;
    EXPECT_EQ(back.channels(), 3);
    EXPECT_EQ(back.frame_rate(), 22050);
  }
  // 8-bit samples are unsigned in the file.
  EXPECT_EQ(wav_bytes(AudioSegment({0x80, 0x00, 0x7F}, 8000, 1, 1)).back(), 0xFF);

  // The 32-bit sizes of the header hold at most 4294967259 bytes of samples.
  EXPECT_EQ(wav_header(8000, 2, 1, 0xFFFFFFFFull - 36).size(), 44u);
  // One byte more than the header just accepted: 4294967260 + 36 no longer fits in 32 bits, and a
  // wrapped size would describe an almost empty file.
  try {
    wav_header(8000, 2, 1, 0xFFFFFFFFull - 35);
    ADD_FAILURE() << "a header past the 32-bit sizes was written";
  } catch (const WavError& e) {
    EXPECT_STREQ(e.what(),
                 "Audio trop long pour un fichier WAV : ses échantillons dépassent 4294967259 octets");
  }
}

TEST(AudioSegment, ConstructorLengthAndSamples) {
  try {
    AudioSegment({1, 2, 3}, 44100, 2, 1);
    ADD_FAILURE() << "odd byte count accepted";
  } catch (const AudioSegmentError& e) {
    EXPECT_STREQ(e.what(), "data length must be a multiple of '(sample_width * channels)'");
  }
  // Length is rounded to the nearest millisecond with ties going to the even one: at 2000 Hz, 3
  // frames last 1.5 ms and give 2, 5 last 2.5 ms and also give 2, and 7 last 3.5 ms and give 4. At
  // 44100 Hz, 44122 frames last about 1000.499 ms and 44123 about 1000.52 ms, on either side of
  // the step.
  struct Case {
    std::size_t frames;
    int rate;
    std::int64_t ms;
  } cases[] = {{0, 44100, 0}, {1, 2000, 0}, {3, 2000, 2},         {5, 2000, 2},         {7, 2000, 4},
               {2, 3000, 1},  {1, 3000, 0}, {44100, 44100, 1000}, {44122, 44100, 1000}, {44123, 44100, 1001}};
  for (const Case& c : cases) {
    EXPECT_EQ(AudioSegment(Bytes(c.frames * 4), c.rate, 2, 2).length_ms(), c.ms) << c.frames << "@" << c.rate;
  }
  // Samples are stored low byte first, so FF 7F is 32767 and 00 80 is -32768.
  const AudioSegment audio({0xFF, 0x7F, 0x00, 0x80}, 8000, 2, 1);
  EXPECT_EQ(audio.sample(0), 32767);
  EXPECT_EQ(audio.sample(1), -32768);
}

TEST(AudioSegment, ExportReplacesTheFileAndReadsBack) {
  ScopedWorkdir dir;
  const AudioSegment audio({1, 0, 2, 0, 3, 0, 4, 0}, 16000, 2, 2);
  {
    QFile old(dir.file("Out.WAV"));
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    // Longer than the 52 bytes exported next, so any remainder of the old content would show in
    // the file size.
    old.write(QByteArray(1000, 'x'));
  }
  audio.export_file(dir.file("Out.WAV"));
  EXPECT_EQ(QFileInfo(dir.file("Out.WAV")).size(), 44 + 8);
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"Out.WAV"});  // no temporary left
  const AudioSegment back = AudioSegment::from_file(dir.file("Out.WAV"));  // upper-case ending read directly
  EXPECT_EQ(back.raw_data(), audio.raw_data());
  EXPECT_EQ(back.channels(), 2);
  EXPECT_THROW(audio.export_file(dir.file("x.mp3"), "mp3"), AudioSegmentError);

  // Samples outside a segment are written the same way, and refused as the
  // constructor refuses them, before any file is made.
  export_wav(dir.file("raw.wav"), audio.raw_data(), 16000, 2, 2);
  EXPECT_EQ(AudioSegment::from_file(dir.file("raw.wav")).raw_data(), audio.raw_data());
  // Three bytes suit the first call's 8-bit mono, leaving the rate of 0 as the reason for refusal;
  // in the second call the rate is valid and 3 is no multiple of the 2-byte frame.
  const Bytes three = {1, 2, 3};
  EXPECT_THROW(export_wav(dir.file("rate.wav"), three, 0, 1, 1), AudioSegmentError);
  EXPECT_THROW(export_wav(dir.file("odd.wav"), three, 8000, 2, 1), AudioSegmentError);
  EXPECT_FALSE(QFileInfo::exists(dir.file("rate.wav")));
  EXPECT_FALSE(QFileInfo::exists(dir.file("odd.wav")));
}

TEST(AudioSegment, FromFileErrors) {
  ScopedWorkdir dir;
  try {
    AudioSegment::from_file(dir.file("missing.wav"));
    ADD_FAILURE() << "missing file accepted";
  } catch (const AudioSegmentError& e) {
    // The message must name the path, so that a user can see which file could not be opened.
    EXPECT_NE(std::string(e.what()).find(dir.file("missing.wav").toStdString()), std::string::npos)
        << e.what();
  }
  {
    // The enclosing block closes the file, and so flushes its bytes, before from_file reads it.
    QFile raw(dir.file("raw.wav"));
    ASSERT_TRUE(raw.open(QIODevice::WriteOnly));
    raw.write(QByteArray(256, '\x42'));
  }
  // Not a WAV the direct reader understands: it is left to the FFmpeg tools,
  // which fail on it too.
  EXPECT_THROW(AudioSegment::from_file(dir.file("raw.wav")), std::exception);
}

}  // namespace
