/*
 * Checks the Huffman methods of CompressionWorker at two levels. The first codes a quantised
 * matrix directly, inspects the package bytes and decodes them through a worker set to a different
 * method; the second runs the worker as a thread, then examines the VOQ file and the reconstructed
 * WAV it leaves. The thread takes its input and output path from the application state, so load()
 * must come before run_worker(). Expected matrices come from quantised(), which repeats the signal
 * chain outside the worker, and damaged packages are checked by their exact messages.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QSignalSpy>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <string>
#include <vector>

#include "codec/appstate.h"
#include "codec/compressionworker.h"
#include "codec/quantiser.h"
#include "codec/signal.h"
#include "codec/transform.h"
#include "coders/LZW.h"
#include "coders/huffman.h"
#include "support/workdir.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Two seconds of a chord with harmonics and a decaying envelope, 16-bit mono.
AudioPtr chord(std::size_t frames = 2 * 22050, int rate = 22050) {
  std::vector<std::uint8_t> bytes;
  for (std::size_t i = 0; i < frames; ++i) {
    const double t = double(i) / rate;
    double v = 0;
    // The harmonics weigh 1/h², about 1.46 in sum, so three notes stay below 4.4 and the peak
    // below 7000 * 4.4 = 30800, within 16 bits.
    for (double f : {196.0, 247.0, 294.0})
      for (int h = 1; h <= 5; ++h) v += std::sin(2 * std::numbers::pi * f * h * t) / (h * h);
    // Going through int16_t and then uint16_t keeps the two's complement bits, which are then
    // stored low byte first.
    const auto s = std::uint16_t(std::int16_t(std::lround(7000 * v * std::exp(-0.8 * t))));
    bytes.push_back(std::uint8_t(s));
    bytes.push_back(std::uint8_t(s >> 8));
  }
  return std::make_shared<const AudioSegment>(std::move(bytes), rate, 2, 1);
}

// The uniform path with a step of 0.02. The round-trip test compares the stored matrix with this
// one exactly, so a change of order or step on either side breaks it.
Matrix<std::int16_t> quantised(const AudioSegment& audio) {
  return quantifier(mdct(normaliser_signal(centrer_signal(audio_to_signal(audio)))), 0.02);
}

// Does no bounds check: the caller must know that four bytes exist at the offset. Bytes 0, 0, 0, 4
// give 4.
std::uint32_t be32(const Bytes& b, std::size_t at) {
  return std::uint32_t(b[at]) << 24 | std::uint32_t(b[at + 1]) << 16 | std::uint32_t(b[at + 2]) << 8 |
         b[at + 3];
}

// The Huffman package inside a payload: the payload itself, or its LZW stream decoded.
Bytes package_of(const Bytes& payload, bool through_lzw) {
  return through_lzw ? LZWCoder().decompress(payload) : payload;
}

void expect_package_header(const Bytes& package, std::size_t values) {
  // The package starts with ten bytes: code table length, number of coded bits, padding count and
  // a zero. The table follows, then the packed bits. With 13 bits, the padding is 3 and the bits
  // take 2 bytes.
  ASSERT_GE(package.size(), 10u);
  const std::uint32_t codes_len = be32(package, 0);
  ASSERT_LE(10 + codes_len, package.size());
  EXPECT_EQ(package[10], 'i') << "the code table lists integer symbols";
  EXPECT_EQ(package[8], (8 - be32(package, 4) % 8) % 8);
  EXPECT_EQ(package[9], 0) << "precision";
  EXPECT_EQ(package.size(), 10 + codes_len + (be32(package, 4) + 7) / 8);
  EXPECT_GE(be32(package, 4), values) << "at least one bit per value";
}

// The code is the number the VOQ header stores for the method, and through_lzw tells whether the
// package is wrapped in an LZW stream.
struct MethodCase {
  const char* name;
  const char* method;
  int code;
  bool through_lzw;
};

class HuffmanMethod : public testing::TestWithParam<MethodCase> {};

// The coding branches on their own: the payload's first bytes, and the decoder,
// which goes by the header's name rather than the worker's own method.
TEST_P(HuffmanMethod, PayloadDecodesToTheCodedMatrix) {
  const MethodCase& c = GetParam();
  const Matrix<std::int16_t> qcoeffs = quantised(*chord());
  ASSERT_GT(qcoeffs.rows(), 10u);

  // compress_data receives values that are already quantised, so the masking methods can be tested
  // here on the uniform matrix as well.
  const Bytes payload = *CompressionWorker(c.method).compress_data(qcoeffs);
  if (c.through_lzw) {
    ASSERT_GE(payload.size(), 2u);
    // A bare package cannot start like this: its first four bytes are the table length, which
    // would then exceed 2 GB. The check therefore shows that the LZW stage ran.
    EXPECT_EQ(payload[0], 0x80);
    EXPECT_EQ(payload[1], 0x00);
  }
  expect_package_header(package_of(payload, c.through_lzw), qcoeffs.size());

  const HeaderInfo info{"1.0", c.code, c.method, 22050, 1024, {std::uint32_t(qcoeffs.rows()), 1024}};
  const CompressionWorker other("LZW only");
  EXPECT_EQ(other.decode_values(payload, info, qcoeffs.rows(), 1024), qcoeffs);
  EXPECT_EQ(other.decompress_data(payload, info, qcoeffs.rows(), 1024, 0.02), dequantifier(qcoeffs, 0.02));

  // A header that promises another shape is refused, not reshaped.
  EXPECT_THROW(other.decode_values(payload, info, qcoeffs.rows() + 1, 1024), CodecError);
  // This shape needs more bytes than 64 bits can count at two per value. It must end in
  // CodecError; another exception type, such as a failed allocation, fails the test.
  EXPECT_THROW(other.decode_values(payload, info, 0xFFFFFFFF, 0xFFFFFFFF), CodecError);
}

INSTANTIATE_TEST_SUITE_P(Methods, HuffmanMethod,
                         testing::Values(MethodCase{"HuffmanOnly", "Huffman only", 1, false},
                                         MethodCase{"HuffmanLzw", "Huffman + LZW", 2, true},
                                         MethodCase{"HuffmanLzwMasking", "Huffman + LZW + Masquage", 3, true},
                                         MethodCase{"HuffmanMasking", "Huffman + Masquage", 4, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// Nine bytes are one short of the fixed header. The second payload announces a 9-byte code table
// but carries a single byte of it.
TEST(HuffmanMethod, DamagedPayloadsFailWithThePackageMessages) {
  const CompressionWorker worker("Huffman only");
  const HeaderInfo info{"1.0", 1, "Huffman only", 22050, 1024, {1, 1024}};
  struct Row {
    Bytes payload;
    const char* message;
  } rows[] = {
      {Bytes(9, 0), "Invalid package format"},
      {{0, 0, 0, 9, 0, 0, 0, 0, 0, 0, 'i'}, "Corrupted package - codes length mismatch"},
  };
  for (const Row& r : rows) {
    try {
      worker.decode_values(r.payload, info, 1, 1024);
      ADD_FAILURE() << "decoded a damaged payload";
    } catch (const std::exception& e) {
      EXPECT_STREQ(e.what(), r.message);
    }
  }
}

struct WorkerRun {
  int finished = 0;
  QStringList errors;
};

// The spies are attached before start(), so an early signal is not missed, and they are read after
// wait(), when the thread has ended and the counts are final.
WorkerRun run_worker(const QString& method) {
  CompressionWorker worker(method);
  QSignalSpy finished(&worker, &CompressionWorker::finished);
  QSignalSpy error(&worker, &CompressionWorker::error);
  worker.start();
  worker.wait();
  WorkerRun run;
  run.finished = int(finished.count());
  for (const auto& args : error) run.errors << args.at(0).toString();
  return run;
}

// The payload that the worker stored after its 21-byte header.
Bytes stored_payload(const ScopedWorkdir& dir, HeaderInfo& info) {
  // read_voq_header leaves the file positioned at the payload, so the header must be read before
  // the rest is taken.
  QFile file(dir.file("song.voq"));
  EXPECT_TRUE(file.open(QIODevice::ReadOnly));
  info = read_voq_header(file);
  const QByteArray rest = file.readAll();
  return Bytes(rest.begin(), rest.end());
}

void load(const ScopedWorkdir& dir, AudioPtr audio) {
  // The reset comes before the stores, so that the worker finds these two values and nothing from
  // an earlier case.
  reset_application_state();
  app_state().audio.store(std::move(audio));
  app_state().compressed_file.store(dir.file("song.voq"));
}

// The whole round trip for the uniformly quantised Huffman methods.
TEST(HuffmanMethodRoundTrip, WorkerStoresAndRestoresTheQuantisedMatrix) {
  for (const MethodCase& c :
       {MethodCase{"", "Huffman only", 1, false}, MethodCase{"", "Huffman + LZW", 2, true}}) {
    SCOPED_TRACE(c.method);
    ScopedWorkdir dir;
    const AudioPtr audio = chord();
    load(dir, audio);
    const WorkerRun run = run_worker(c.method);
    ASSERT_EQ(run.errors, QStringList());
    EXPECT_EQ(run.finished, 1);

    HeaderInfo info;
    const Bytes payload = stored_payload(dir, info);
    EXPECT_EQ(info.compression_type, c.code);
    const Matrix<std::int16_t> expected = quantised(*audio);
    EXPECT_EQ(info.shape, (std::pair<std::uint32_t, std::uint32_t>(expected.rows(), 1024)));
    if (c.through_lzw) {
      EXPECT_EQ(be32(payload, 0) >> 16, 0x8000u);
    }
    expect_package_header(package_of(payload, c.through_lzw), expected.size());
    EXPECT_EQ(CompressionWorker(c.method).decode_values(payload, info, info.shape.first, info.shape.second),
              expected);

    // The worker's WAV must equal, byte for byte, what the expected matrix gives through the
    // inverse chain.
    const AudioSegment recon = AudioSegment::from_file(dir.file("reconstructed.wav"));
    const AudioSegment by_matrix =
        signal_to_audio(normaliser_signal(imdct(dequantifier(expected, 0.02))), audio->frame_rate());
    EXPECT_EQ(recon.raw_data(), by_matrix.raw_data());
  }
}

// With a single distinct value a Huffman tree has no branches, yet the symbol still needs a
// one-bit code, or the payload could not tell how many values there are.
TEST(HuffmanMethodRoundTrip, SilenceStoresOneZeroCode) {
  ScopedWorkdir dir;
  load(dir, std::make_shared<const AudioSegment>(std::vector<std::uint8_t>(2 * 4096), 8000, 2, 1));
  const WorkerRun run = run_worker("Huffman only");
  ASSERT_EQ(run.errors, QStringList());

  HeaderInfo info;
  const Bytes payload = stored_payload(dir, info);
  // Widened before multiplying. Here 7 * 1024 = 7168 values take one bit each, so the payload is
  // 14 + 896 = 910 bytes with no padding.
  const std::size_t values = std::size_t(info.shape.first) * info.shape.second;
  ASSERT_EQ(info.shape.first, 7u);
  // Header, "i0:0", then one zero bit per value.
  const Bytes head = {0,
                      0,
                      0,
                      4,
                      std::uint8_t(values >> 24),
                      std::uint8_t(values >> 16),
                      std::uint8_t(values >> 8),
                      std::uint8_t(values),
                      0,
                      0,
                      'i',
                      '0',
                      ':',
                      '0'};
  ASSERT_EQ(payload.size(), head.size() + values / 8);
  EXPECT_EQ(Bytes(payload.begin(), payload.begin() + 14), head);
  EXPECT_EQ(Bytes(payload.begin() + 14, payload.end()), Bytes(values / 8, 0));
  EXPECT_EQ(CompressionWorker("Huffman only").decode_values(payload, info, 7, 1024),
            Matrix<std::int16_t>(7, 1024));

  const AudioSegment recon = AudioSegment::from_file(dir.file("reconstructed.wav"));
  EXPECT_EQ(recon.get_array_of_samples(), std::vector<std::int32_t>(recon.frame_count(), 0));
}

}  // namespace
