// Writes the seed corpus of every fuzz target: valid inputs of each kind that
// its decoder meets, made by our own coders and writers, and each cut short at
// the boundaries of its structure. The output is the same on every run, so the
// committed corpus can be regenerated and compared.
//
//   voq-fuzz-corpus <folder>   writes <folder>/<target>/<seed name>

#include <QBuffer>
#include <QByteArray>
#include <QString>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "codec/audiosegment.h"
#include "codec/container.h"
#include "codec/payload.h"
#include "codec/wav.h"
#include "coders/LZW.h"
#include "coders/huffman.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

class Corpus {
 public:
  Corpus(const fs::path& root, const char* target) : dir_(root / target) {
    // Emptied first so that a seed renamed or dropped here does not linger from an earlier run.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }

  // Writes `bytes` as `name`, and its first n bytes as `name`.cut-n for each
  // n of `cuts` below its size (0 is left out: every target starts from it).
  void add(const std::string& name, const Bytes& bytes, std::initializer_list<std::size_t> cuts = {}) {
    write(name, bytes);
    std::set<std::size_t> lengths(cuts);
    lengths.insert({1, bytes.size() / 2, bytes.size() - 1});
    for (std::size_t n : lengths)
      if (n > 0 && n < bytes.size())
        write(name + ".cut-" + std::to_string(n), Bytes(bytes.begin(), bytes.begin() + long(n)));
  }
  void add_text(const std::string& name, const std::string& text) {
    write(name, Bytes(text.begin(), text.end()));
  }

 private:
  void write(const std::string& name, const Bytes& bytes) {
    std::ofstream out(dir_ / name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    // A stream that failed to open ignores the write and stays failed, so this one check covers
    // both steps.
    if (!out) throw std::runtime_error("cannot write " + (dir_ / name).string());
  }
  fs::path dir_;
};

Bytes bytes_of(const std::string& text) { return Bytes(text.begin(), text.end()); }

// A fixed pseudo-random sequence (a 32-bit linear congruential generator).
class Lcg {
 public:
  // Unsigned arithmetic wraps modulo 2^32, which is the generator's modulus. Callers take the top
  // byte, as the low bits of such a generator repeat after short periods.
  std::uint32_t next() { return state_ = state_ * 1664525u + 1013904223u; }

 private:
  std::uint32_t state_ = 12345;
};

// Values like a quantised spectrum: large at low frequencies, mostly 0 above.
std::vector<std::int16_t> spectrum_values(std::size_t rows, std::size_t cols) {
  std::vector<std::int16_t> out;
  for (std::size_t r = 0; r < rows; ++r)
    for (std::size_t c = 0; c < cols; ++c)
      out.push_back(std::int16_t(
          std::lround(900 * std::sin(0.37 * double(r * cols + c)) * std::exp(-0.15 * double(c)))));
  return out;
}

Bytes value_bytes(const std::vector<std::int16_t>& values) {
  // Low byte first: 280 (0x0118) becomes 18 01.
  Bytes out;
  for (std::int16_t v : values) out.insert(out.end(), {std::uint8_t(v), std::uint8_t(std::uint16_t(v) >> 8)});
  return out;
}

void lzw_seeds(const fs::path& root) {
  Corpus c(root, "lzw");
  // The first two bytes are the table limit, high byte first (32768). The records then give A, B,
  // code 256 (AB) and code 258, which is the very string being defined at that point (ABA): seven
  // letters in all. The cuts fall after the limit and after each of the first three records.
  c.add("abababa", {0x80, 0x00, 0x00, 0x41, 0x00, 0x42, 0x01, 0x01, 0x00, 0x01, 0x01, 0x02}, {2, 4, 6, 9});
  c.add("frozen-257", LZWCoder(257).compress(bytes_of("AAAA")));
  c.add("no-codes-256", LZWCoder(256).compress(bytes_of("abcabcabc")));
  c.add("unknown-type", {0x80, 0x00, 0x00, 0x41, 0x03, 0x00, 0x42});
  c.add("wide-records", {0x80, 0x00, 0x02, 0x00, 0x00, 0x00, 0x41, 0x00, 0x42, 0x02, 0x00, 0x00, 0x01, 0x00});
  // After A alone, the next string to be defined is 256, so code 261 (0x0105) has no meaning yet.
  c.add("unassigned-code", {0x80, 0x00, 0x00, 0x41, 0x01, 0x01, 0x05, 0x00, 0x42});
  c.add("first-code-unassigned", {0x80, 0x00, 0x01, 0x01, 0x00});
  c.add("coefficient-values", LZWCoder().compress(value_bytes(spectrum_values(2, 256))), {5, 100});
  c.add("silence", LZWCoder().compress(Bytes(8192, 0)));
  std::string text;
  for (int i = 0; i < 40; ++i) text += "le signal est coupe en trames de 1024 echantillons; ";
  c.add("text-frozen-at-300", LZWCoder(300).compress(bytes_of(text)));
  Lcg rng;
  Bytes noise(1000);
  for (auto& b : noise) b = std::uint8_t(rng.next() >> 24);
  // 65535 is the largest limit the two leading bytes can hold.
  c.add("noise-highest-limit", LZWCoder(65535).compress(noise));
}

// Huffman packages and the code table texts inside them.
void huffman_seeds(const fs::path& root) {
  Corpus packages(root, "huffman");
  Corpus codes(root, "huffman_codes");
  auto add = [&](const std::string& name, const Bytes& package) {
    const std::size_t codes_len = std::size_t(package[0]) << 24 | std::size_t(package[1]) << 16 |
                                  std::size_t(package[2]) << 8 | package[3];
    packages.add(name, package, {9, 10, 10 + codes_len / 2, 10 + codes_len});
    if (codes_len > 0)
      codes.add_text(name, std::string(package.begin() + 10, package.begin() + 10 + long(codes_len)));
  };
  add("one-one-two-three", HuffmanCoder().compress(std::vector<std::int16_t>{1, 1, 2, 3}));
  add("empty", HuffmanCoder().compress(std::vector<std::int16_t>{}));
  add("one-symbol", HuffmanCoder().compress(std::vector<std::int16_t>{5, 5, 5}));
  add("reals-precision-2", HuffmanCoder(2).compress(std::vector<Symbol>{0.125, 0.135, 2.5, 2.5}));
  add("texts", HuffmanCoder().compress(std::vector<Symbol>{"a", "b", "a", "\xC3\xA9t\xC3\xA9", ""}));
  add("coefficient-values", HuffmanCoder().compress(spectrum_values(2, 300)));
  // Counts 1, 1, 2, 4, ...: codes up to 14 bits, beyond the decoder's table,
  // kept with the first 240 bits only (a cut package that still decodes); the
  // rare values, with the longest codes, come first.
  std::vector<std::int16_t> skewed;
  for (int k = 0; k < 15; ++k)
    skewed.insert(skewed.end(), k == 0 ? 1 : std::size_t{1} << (k - 1), std::int16_t(k * 1000 - 9000));
  Bytes long_codes = HuffmanCoder().compress(skewed);
  const std::size_t table_end = 10 + (std::size_t(long_codes[2]) << 8 | long_codes[3]);
  long_codes[4] = long_codes[5] = long_codes[6] = 0;
  long_codes[7] = 240;
  long_codes[8] = 0;
  long_codes.resize(table_end + 240 / 8);
  add("long-codes", long_codes);
  const std::string mixed = "f1.0:0|i2:10|i3:11";
  Bytes mixed_package = {0, 0, 0, std::uint8_t(mixed.size()), 0, 0, 0, 6, 2, 0};
  mixed_package.insert(mixed_package.end(), mixed.begin(), mixed.end());
  mixed_package.push_back(0x2C);
  add("real-and-integer-symbols", mixed_package);

  const char* const texts[] = {"i1:0||i2:10",
                               "i1:0|x|i2:10",
                               "iabc:0",
                               "f1e-05:10",
                               "s:0",
                               "sa:b:1",
                               "q7:1",
                               "i2:0|f2.0:1",
                               ":5",
                               "fnan:0|finf:1|f-inf:10|f-0.0:11",
                               "f1.2345678901234568e+17:0",
                               "i+7:0| i8 :1|i-9223372036854775808:10",
                               "\xC3\xA9\x35:1"};
  for (std::size_t i = 0; i < std::size(texts); ++i)
    codes.add_text("text-" + std::to_string(i + 1), texts[i]);
}

Bytes voq_file(const char* method, std::uint32_t rows, std::uint32_t cols, const Bytes& payload) {
  QByteArray bytes;
  QBuffer file(&bytes);
  file.open(QIODevice::WriteOnly);
  const std::int64_t shape[2] = {rows, cols};
  write_voq_header(file, 8000, cols, shape, method);
  Bytes out(bytes.begin(), bytes.end());
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}

void voq_seeds(const fs::path& root) {
  Corpus c(root, "voq");
  const std::size_t rows = 3, cols = 64;
  Matrix<std::int16_t> qcoeffs(rows, cols);
  const std::vector<std::int16_t> values = spectrum_values(rows, cols);
  std::copy(values.begin(), values.end(), qcoeffs.data());
  for (std::size_t code = 0; code < compression_types.size(); ++code) {
    const std::string method(compression_types[code]);
    const Bytes payload = *compress_payload(method, qcoeffs);
    std::string name = "method-" + std::to_string(code);
    c.add(name, voq_file(method.c_str(), rows, cols, payload), {3, 4, 6, 7, 12, 21, 22, 23, 31});
  }
  Bytes unknown = voq_file("LZW only", rows, cols, *compress_payload(voq::kLzwOnly, qcoeffs));
  unknown[6] = 9;
  c.add("method-unknown", unknown);
  c.add("silence-lzw", voq_file("LZW only", 8, 1024, LZWCoder().compress(Bytes(2 * 8 * 1024, 0))));
  c.add("no-frames", voq_file("Huffman only", 0, 1024, HuffmanCoder().compress(std::vector<std::int16_t>{})));
}

void put16(Bytes& out, std::uint16_t v) { out.insert(out.end(), {std::uint8_t(v), std::uint8_t(v >> 8)}); }
void put32(Bytes& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(std::uint8_t(v >> (8 * i)));
}

struct WavLayout {
  std::uint16_t tag = 1;
  bool extensible_fmt = false;             // 40-byte fmt chunk with the PCM sub-format
  bool odd_list_chunk = false;             // an odd-sized chunk (and its pad byte) before the data
  std::optional<std::uint32_t> riff_size;  // as written by a stream; else the true size
  std::optional<std::uint32_t> data_size;
};

// A WAV image of `data` (samples as stored in the file) laid out as asked.
Bytes wav_image(int channels, int rate, int bits, const Bytes& data, const WavLayout& layout) {
  Bytes fmt;
  put16(fmt, layout.tag);
  put16(fmt, std::uint16_t(channels));
  put32(fmt, std::uint32_t(rate));
  put32(fmt, std::uint32_t(rate * channels * bits / 8));
  put16(fmt, std::uint16_t(channels * bits / 8));
  put16(fmt, std::uint16_t(bits));
  if (layout.extensible_fmt) {
    put16(fmt, 22);
    put16(fmt, std::uint16_t(bits));
    put32(fmt, channels == 2 ? 3 : 4);
    put16(fmt, 1);  // sub-format GUID: PCM
    for (std::uint8_t b :
         {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71})
      fmt.push_back(b);
  }
  Bytes body = bytes_of("WAVEfmt ");
  put32(body, std::uint32_t(fmt.size()));
  body.insert(body.end(), fmt.begin(), fmt.end());
  if (layout.odd_list_chunk) {
    const Bytes list = bytes_of("LIST");
    body.insert(body.end(), list.begin(), list.end());
    put32(body, 5);
    const Bytes info = bytes_of("INFO!");
    body.insert(body.end(), info.begin(), info.end());
    body.push_back(0);  // pad byte
  }
  const Bytes tag = bytes_of("data");
  body.insert(body.end(), tag.begin(), tag.end());
  put32(body, layout.data_size.value_or(std::uint32_t(data.size())));
  body.insert(body.end(), data.begin(), data.end());
  Bytes out = bytes_of("RIFF");
  put32(out, layout.riff_size.value_or(std::uint32_t(body.size())));
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

void wav_seeds(const fs::path& root) {
  Corpus c(root, "wav");
  Lcg rng;
  auto samples = [&rng](std::size_t bytes) {
    Bytes out(bytes);
    for (auto& b : out) b = std::uint8_t(rng.next() >> 24);
    return out;
  };
  const std::initializer_list<std::size_t> cuts = {4, 12, 16, 20, 36, 40, 44, 45};
  // Files as our own writer makes them, in every held width.
  c.add("mono-8bit", wav_bytes(AudioSegment(samples(64), 8000, 1, 1)), cuts);
  c.add("stereo-16bit", wav_bytes(AudioSegment(samples(128), 44100, 2, 2)), cuts);
  c.add("mono-32bit", wav_bytes(AudioSegment(samples(64), 48000, 4, 1)), cuts);
  c.add("stereo-24bit", wav_image(2, 22050, 24, samples(60), {}), cuts);
  c.add("extensible", wav_image(2, 44100, 16, samples(64), {.tag = 0xFFFE, .extensible_fmt = true}),
        {60, 68});
  c.add("odd-chunk-before-data", wav_image(1, 8000, 16, samples(32), {.odd_list_chunk = true}), {40, 49, 50});
  c.add("data-longer-than-file", wav_image(1, 8000, 16, samples(33), {.data_size = 4096}));
  // The converter's stream: it cannot seek back, so the sizes say "unknown".
  c.add("stream-sizes-unknown",
        wav_image(2, 44100, 16, samples(256), {.riff_size = 0xFFFFFFFF, .data_size = 0xFFFFFFFF}), cuts);
  c.add("stream-sizes-zero", wav_image(1, 44100, 16, samples(130), {.riff_size = 0, .data_size = 0}), cuts);
  c.add("stream-float-tag", wav_image(1, 44100, 32, samples(64), {.tag = 3, .riff_size = 0xFFFFFFFF}));
  // Text files named ".wav" that name other files: a playlist and a list to concatenate.
  c.add_text("playlist-text", "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1,\nseg.mp3\n#EXT-X-ENDLIST\n");
  c.add_text("concat-list-text", "ffconcat version 1.0\nfile 'seg.mp3'\n");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
    return 2;
  }
  // Each function empties and refills its own folders, so their order is free. An error stops the
  // run with the earlier targets already written.
  try {
    const fs::path root = argv[1];
    lzw_seeds(root);
    huffman_seeds(root);
    voq_seeds(root);
    wav_seeds(root);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}
