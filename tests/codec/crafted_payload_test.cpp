// Payloads that decode to more than their header's rows x cols values: every
// method stops at what that many values can need, while the payloads the
// encoder writes, the most expanding ones included, still decode exactly.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "codec/compressionworker.h"
#include "coders/LZW.h"
#include "coders/huffman.h"
#include "support/seed.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

const char* const kMethods[] = {
    "LZW only",           "Huffman only",   "Huffman + LZW", "Huffman + LZW + Masquage",
    "Huffman + Masquage", "LZW + Masquage", "Unknown"};

HeaderInfo header_for(const std::string& method, std::uint32_t rows, std::uint32_t cols) {
  return HeaderInfo{"1.0", 0, method, 44100, 1024, {rows, cols}};
}

// An LZW stream of about 6 KB that decodes to some 2 MB of 'A'.
Bytes expanding_lzw() {
  Bytes out = {0xFF, 0xFF, 0x00, 0x41};
  for (std::uint32_t code = 256; code < 2256; ++code)
    out.insert(out.end(), {0x01, std::uint8_t(code >> 8), std::uint8_t(code)});
  return out;
}

// A Huffman package of 2^20 one-bit codes for the value 0.
Bytes expanding_package() {
  const Bytes header = {0, 0, 0, 4, 0x00, 0x10, 0x00, 0x00, 0, 0, 'i', '0', ':', '0'};
  Bytes out(header.size() + (1u << 17), 0);
  std::copy(header.begin(), header.end(), out.begin());
  return out;
}

struct CraftedCase {
  const char* method;
  Bytes payload;
};

TEST(CraftedPayload, EveryMethodStopsAtWhatRowsTimesColsValuesNeed) {
  const CraftedCase cases[] = {
      {"LZW only", expanding_lzw()},
      {"LZW + Masquage", expanding_lzw()},
      {"Unknown", expanding_lzw()},
      {"Huffman + LZW", expanding_lzw()},
      {"Huffman + LZW + Masquage", expanding_lzw()},
      {"Huffman only", expanding_package()},
      {"Huffman + Masquage", expanding_package()},
      {"Huffman + LZW", LZWCoder().compress(expanding_package())},
  };
  for (const CraftedCase& c : cases) {
    try {
      CompressionWorker("LZW only").decompress_data(c.payload, header_for(c.method, 2, 4), 2, 4, 0.02);
      ADD_FAILURE() << c.method << ": no error";
    } catch (const CodecError& e) {
      EXPECT_EQ(std::string(e.what()),
                "Fichier VOQ endommagé : les données décodées dépassent les 2 x 4 valeurs attendues")
          << c.method;
    }
  }
}

TEST(CraftedPayload, HugeShapeWithATinyPayloadFailsWithoutAllocatingIt) {
  const Bytes lzw = LZWCoder().compress(Bytes{1, 0, 2, 0});
  const Bytes package = HuffmanCoder().compress(std::vector<std::int16_t>{1, 2});
  for (const char* method : kMethods) {
    const bool lzw_payload = std::string(method).find("Huffman") == std::string::npos;
    const Bytes& payload = lzw_payload ? lzw
                           : std::string(method).find("LZW") == std::string::npos
                               ? package
                               : LZWCoder().compress(package);
    EXPECT_THROW(CompressionWorker("LZW only")
                     .decompress_data(payload, header_for(method, 0xFFFFFFFF, 0xFFFFFFFF), 0xFFFFFFFF,
                                      0xFFFFFFFF, 0.02),
                 CodecError)
        << method;
  }
}

// The matrices whose payloads come closest to the limits: silence (LZW's
// longest strings, a one-entry code table) and values spread over the whole
// 16-bit range (LZW's shortest strings, the largest code table).
TEST(CraftedPayload, EncodedPayloadsOfEveryMethodStillDecodeExactly) {
  const std::uint64_t seed = test_seed();
  std::mt19937_64 rng(seed);
  Matrix<std::int16_t> silence(600, 1024);
  Matrix<std::int16_t> spread(70, 1024);
  for (std::int16_t& v : spread.values()) v = std::int16_t(rng());
  Matrix<std::int16_t> single(1, 1);
  single(0, 0) = -32768;
  for (const Matrix<std::int16_t>* qcoeffs : {&silence, &spread, &single}) {
    for (const char* method : kMethods) {
      const std::string name = method;
      if (name == "Unknown") continue;  // encodes nothing; decodes as "LZW + Masquage"
      const Bytes payload = *CompressionWorker(method).compress_data(*qcoeffs);
      const Matrix<std::int16_t> back =
          CompressionWorker("LZW only")
              .decode_values(payload,
                             header_for(name, std::uint32_t(qcoeffs->rows()), std::uint32_t(qcoeffs->cols())),
                             qcoeffs->rows(), qcoeffs->cols());
      ASSERT_TRUE(back == *qcoeffs) << method << ", " << qcoeffs->rows() << " rows, seed " << seed;
    }
  }
}

}  // namespace
