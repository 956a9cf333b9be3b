/*
 * Pins the VOQ header format from both sides, working on in-memory buffers instead of files on
 * disk. The writer tests go through one helper that returns whatever bytes reached the buffer,
 * even when the write was refused, so they can check complete headers and the exact point where a
 * bad field stops the output. The reader is fed handmade byte strings, cut short at various
 * places, and must either fill a header or fail with a set message. A last round trip joins the
 * two through the method table and checks that reading stops right where the payload begins.
 */
#include "codec/container.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Returns the bytes written before success or failure. A VoqFormatError doesn't leave this helper:
// its text goes to `error` when given, otherwise the only trace of it is a shorter result. Other
// exception types pass through and fail the test.
Bytes header_bytes(std::int64_t fs, std::int64_t frame_size, std::vector<std::int64_t> shape,
                   const std::string& name, const std::string& version, std::string* error = nullptr) {
  // QBuffer keeps a pointer to this array, so the array is declared first and outlives it.
  QByteArray storage;
  QBuffer buffer(&storage);
  buffer.open(QIODevice::WriteOnly);
  try {
    write_voq_header(buffer, fs, frame_size, shape, name, version);
  } catch (const VoqFormatError& e) {
    if (error) *error = e.what();
  }
  return Bytes(storage.begin(), storage.end());
}

// The layout is 21 bytes: magic (4), major and minor version (1 each), method code (1), fs (4),
// frame size (2), rows (4), cols (4), with numbers low byte first. For example, 44100 is 0xAC44
// and is stored as 44 AC 00 00, and 1024 as a frame size is 00 04.
TEST(VoqHeader, WriterGoldenBytes) {
  struct Case {
    const char* name;
    std::int64_t fs, frame_size;
    std::vector<std::int64_t> shape;
    std::string method, version;
    Bytes expected;
  } cases[] = {
      {"huffman + lzw", 44100, 1024, {85, 1024}, "Huffman + LZW", "1.0", {'V',  'O',  'Q', 0, 1, 0, 2,
                                                                          0x44, 0xAC, 0,   0, 0, 4, 0x55,
                                                                          0,    0,    0,   0, 4, 0, 0}},
      {"name outside the table is code 0", 8000, 1024, {1, 1024}, "LZW", "2.7", {'V', 'O',  'Q',  0, 2, 7,
                                                                                 0,   0x40, 0x1F, 0, 0, 0,
                                                                                 4,   1,    0,    0, 0, 0,
                                                                                 4,   0,    0}},
      {"largest fields",
       0xFFFFFFFF,
       0xFFFF,
       {0xFFFFFFFF, 0},
       "LZW + Masquage",
       "255.0",
       {'V', 'O', 'Q', 0, 255, 0, 5, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    // No error string is passed, so an unexpected refusal shows up here as missing bytes.
    EXPECT_EQ(header_bytes(c.fs, c.frame_size, c.shape, c.method, c.version), c.expected) << c.name;
  }
}

// Fields are checked one at a time, just before each is written, so the length shows which one
// failed: 4 bytes for the version, 7 for fs, 11 for the frame size, 13 for the number of
// dimensions or the rows, 17 for the cols. With shape {1, 2^32}, the rows are already out: 13 + 4
// = 17.
TEST(VoqHeader, WriterRejectsBadFieldsAfterWritingTheFieldsBeforeThem) {
  struct Case {
    const char* name;
    std::int64_t fs, frame_size;
    std::vector<std::int64_t> shape;
    std::string version;
    std::size_t bytes_written;
    std::string message;
  } cases[] = {
      {"one-part version",
       44100,
       1024,
       {1, 1024},
       "1",
       4,
       "Version VOQ « 1 » invalide : il faut deux nombres de 0 à 255 séparés par un point"},
      {"three-part version",
       44100,
       1024,
       {1, 1024},
       "1.0.0",
       4,
       "Version VOQ « 1.0.0 » invalide : il faut deux nombres de 0 à 255 séparés par un point"},
      {"version above 255",
       44100,
       1024,
       {1, 1024},
       "256.0",
       4,
       "Version VOQ « 256.0 » invalide : il faut deux nombres de 0 à 255 séparés par un point"},
      {"version not a number",
       44100,
       1024,
       {1, 1024},
       "a.b",
       4,
       "Version VOQ « a.b » invalide : il faut deux nombres de 0 à 255 séparés par un point"},
      {"negative fs",
       -1,
       1024,
       {1, 1024},
       "1.0",
       7,
       "En-tête VOQ impossible à écrire : la fréquence d'échantillonnage (-1) n'est pas entre 0 et "
       "4294967295"},
      {"fs beyond 32 bits",
       1ll << 32,
       1024,
       {1, 1024},
       "1.0",
       7,
       "En-tête VOQ impossible à écrire : la fréquence d'échantillonnage (4294967296) n'est pas entre 0 et "
       "4294967295"},
      {"frame size beyond 16 bits",
       44100,
       65536,
       {1, 1024},
       "1.0",
       11,
       "En-tête VOQ impossible à écrire : la taille de trame (65536) n'est pas entre 0 et 65535"},
      {"one-dimensional shape",
       44100,
       1024,
       {0},
       "1.0",
       13,
       "En-tête VOQ impossible à écrire : la matrice des coefficients doit avoir deux dimensions (trames, "
       "coefficients), et non 1"},
      {"negative rows",
       44100,
       1024,
       {-1, 1024},
       "1.0",
       13,
       "En-tête VOQ impossible à écrire : le nombre de trames (-1) n'est pas entre 0 et 4294967295"},
      {"cols beyond 32 bits",
       44100,
       1024,
       {1, 1ll << 32},
       "1.0",
       17,
       "En-tête VOQ impossible à écrire : le nombre de coefficients par trame (4294967296) n'est pas entre 0 "
       "et "
       "4294967295"},
  };
  for (const Case& c : cases) {
    // Fresh for each case, so an accepted write leaves it empty and can't match the previous
    // case's message.
    std::string error;
    const Bytes written = header_bytes(c.fs, c.frame_size, c.shape, "LZW only", c.version, &error);
    EXPECT_EQ(error, c.message) << c.name;
    EXPECT_EQ(written.size(), c.bytes_written) << c.name;
  }
}

// Up to the method code, a truncated header is an error; after it, missing bytes count as zero.
// With only 44 AC present for fs, the result is 44100, and frame size and shape stay 0. Codes 6
// and 255 are accepted under the name "Unknown", keeping their number.
TEST(VoqHeader, ReaderCases) {
  // Puts the valid magic in front, so a case lists only the bytes from the version on.
  auto with = [](const Bytes& tail) {
    Bytes b{'V', 'O', 'Q', 0};
    for (std::uint8_t byte : tail) b.push_back(byte);
    return b;
  };
  struct Case {
    const char* name;
    Bytes file;
    std::optional<HeaderInfo> expected;  // absent: must fail
    const char* message;                 // exact message, when it matters
  } cases[] = {
      {"empty file", {}, std::nullopt, voq::kInvalidFileMessage},
      {"short magic", {'V', 'O'}, std::nullopt, voq::kInvalidFileMessage},
      {"wrong magic", {'V', 'O', 'Q', 1, 1, 0, 0}, std::nullopt, voq::kInvalidFileMessage},
      {"ends within the version", with({1}), std::nullopt,
       "Fichier VOQ tronqué : l'en-tête s'arrête dans son numéro de version"},
      {"ends before the method", with({1, 0}), std::nullopt,
       "Fichier VOQ tronqué : l'en-tête s'arrête avant le code de la méthode"},
      {"ends after the method", with({1, 0, 2}), HeaderInfo{"1.0", 2, "Huffman + LZW", 0, 0, {0, 0}},
       nullptr},
      {"field cut short", with({1, 0, 0, 0x44, 0xAC}), HeaderInfo{"1.0", 0, "LZW only", 44100, 0, {0, 0}},
       nullptr},
      {"code 6", with({3, 12, 6, 0x44, 0xAC, 0, 0, 0, 4, 0x55, 0, 0, 0, 0, 4, 0, 0}),
       HeaderInfo{"3.12", 6, "Unknown", 44100, 1024, {85, 1024}}, nullptr},
      {"code 255", with({1, 0, 255, 1, 0, 0, 0, 2, 0, 3, 0, 0, 0, 4, 0, 0, 0}),
       HeaderInfo{"1.0", 255, "Unknown", 1, 2, {3, 4}}, nullptr},
  };
  for (const Case& c : cases) {
    QByteArray storage(reinterpret_cast<const char*>(c.file.data()), qsizetype(c.file.size()));
    QBuffer buffer(&storage);
    buffer.open(QIODevice::ReadOnly);
    // An exception in this branch is not caught here, so it fails the test and skips the remaining
    // cases.
    if (c.expected) {
      EXPECT_EQ(read_voq_header(buffer), *c.expected) << c.name;
    } else {
      try {
        read_voq_header(buffer);
        // Reached only when the reader accepted a file it had to refuse.
        ADD_FAILURE() << c.name << ": no error";
      } catch (const VoqFormatError& e) {
        if (c.message) {
          EXPECT_STREQ(e.what(), c.message) << c.name;
        }
      }
    }
  }
}

TEST(VoqHeader, EveryMethodReadsBackItsNameAndLeavesThePositionAtThePayload) {
  for (std::size_t code = 0; code < compression_types.size(); ++code) {
    const std::string name(compression_types[code]);
    // at() throws for a name the map lacks, so the table and the map must agree on both names and
    // positions.
    EXPECT_EQ(compression_map().at(name), int(code));
    Bytes file = header_bytes(48000, 1024, {3, 1024}, name, "1.0");
    // Two payload bytes follow the header. Reading one byte too many or too few would change what
    // readAll() returns below.
    file.insert(file.end(), {0xDE, 0xAD});
    QByteArray storage(reinterpret_cast<const char*>(file.data()), qsizetype(file.size()));
    QBuffer buffer(&storage);
    buffer.open(QIODevice::ReadOnly);
    // The extra parentheses are needed: the macro would otherwise split its arguments at the
    // commas inside the braces.
    EXPECT_EQ(read_voq_header(buffer), (HeaderInfo{"1.0", int(code), name, 48000, 1024, {3, 1024}}));
    EXPECT_EQ(buffer.readAll(), QByteArray("\xDE\xAD"));
  }
  EXPECT_EQ(is_perceptual_method("LZW + Masquage"), true);
  EXPECT_EQ(is_perceptual_method("Huffman + LZW"), false);
}

}  // namespace
