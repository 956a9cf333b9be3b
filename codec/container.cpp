/*
 * Writes and reads the fixed header in front of a VOQ payload. Both directions go through the
 * fields in the same order with the widths from the voq constants, so a change on one side needs
 * the same change on the other. Writing range-checks each size field and throws on an incomplete
 * write. Reading insists on the magic, version and method byte, then accepts size fields that are
 * cut short. Both work from the device's current position and do not seek.
 */
#include "codec/container.h"

#include <QFileDevice>
#include <charconv>
#include <cstring>

namespace {

// A failure gives the system's reason, with the file's name when it has one.
void put(QIODevice& file, const std::uint8_t* bytes, int size) {
  // A short write is a failure just as -1 is, because a partial field would shift everything after
  // it.
  if (file.write(reinterpret_cast<const char*>(bytes), size) == size) return;
  std::string message = file.errorString().toStdString();
  if (const auto* named = qobject_cast<const QFileDevice*>(&file))
    message += ": '" + named->fileName().toStdString() + "'";
  throw std::runtime_error(message);
}

// Writes `value` as an unsigned little-endian integer of `width` bytes;
// `what` names the field for the user, as in "la taille de trame".
void put_field(QIODevice& file, std::int64_t value, int width, const char* what) {
  // Shifting a 64-bit value by 64 is undefined, hence the separate case for width 8. For width 2
  // the limit is 65535, so 65536 throws instead of being stored as 0.
  const std::uint64_t limit = width >= 8 ? ~0ull : (1ull << (8 * width)) - 1;
  if (value < 0 || std::uint64_t(value) > limit)
    throw VoqFormatError(std::string("En-tête VOQ impossible à écrire : ") + what + " (" +
                         std::to_string(value) + ") n'est pas entre 0 et " + std::to_string(limit));
  std::uint8_t bytes[8];
  // Shifting gives the same bytes on any host: 1024 in two bytes becomes 00 04.
  for (int i = 0; i < width; ++i) bytes[i] = std::uint8_t(std::uint64_t(value) >> (8 * i));
  put(file, bytes, width);
}

[[noreturn]] void throw_bad_version(std::string_view version) {
  throw VoqFormatError("Version VOQ « " + std::string(version) +
                       " » invalide : il faut deux nombres de 0 à 255 séparés par un point");
}

int version_part(std::string_view text, std::string_view version) {
  int value = -1;
  const char* begin = text.data();
  const char* end = text.data() + text.size();
  // std::from_chars does not accept a leading plus, so one is skipped here. The test below refuses
  // an empty part, as in "1.", and trailing text, as in "1.0b", which from_chars alone would stop
  // at without an error.
  if (begin != end && *begin == '+') ++begin;
  const auto [ptr, ec] = std::from_chars(begin, end, value);
  if (begin == end || ec != std::errc() || ptr != end || value < 0 || value > 255) throw_bad_version(version);
  return value;
}

// Reads up to `width` bytes as an unsigned little-endian integer (0 when none are left).
std::uint32_t get_field(QIODevice& file, int width) {
  char bytes[4] = {};
  const qint64 got = file.read(bytes, width);
  std::uint32_t value = 0;
  // A failed read returns -1 and leaves the value 0. If only the first byte of 44 AC is left, the
  // result is 0x44, that is 68, instead of 44100.
  for (qint64 i = 0; i < got; ++i) value |= std::uint32_t(std::uint8_t(bytes[i])) << (8 * i);
  return value;
}

}  // namespace

void write_voq_header(QIODevice& file, std::int64_t fs, std::int64_t frame_size,
                      std::span<const std::int64_t> coeffs_shape, std::string_view compression_type_str,
                      std::string_view version) {
  // A method name that is not in the map is stored as code 0.
  const auto known = compression_map().find(compression_type_str);
  const int code = known == compression_map().end() ? 0 : known->second;

  put(file, voq::kMagic.data(), voq::kMagicBytes);

  // Exactly one full stop is required: "1" and "1.0.0" both throw. Both parts are parsed before
  // either is written, so a bad version leaves only the magic in the file.
  const std::size_t dot = version.find('.');
  if (dot == std::string_view::npos || version.find('.', dot + 1) != std::string_view::npos)
    throw_bad_version(version);
  const std::uint8_t version_bytes[2] = {std::uint8_t(version_part(version.substr(0, dot), version)),
                                         std::uint8_t(version_part(version.substr(dot + 1), version))};
  put(file, version_bytes, voq::kVersionBytes);

  const std::uint8_t code_byte = std::uint8_t(code);
  put(file, &code_byte, voq::kMethodBytes);

  put_field(file, fs, voq::kFsBytes, "la fréquence d'échantillonnage");
  put_field(file, frame_size, voq::kFrameSizeBytes, "la taille de trame");

  // This must precede the two index accesses below. By now 13 bytes are already written, and they
  // stay there when it throws.
  if (coeffs_shape.size() != 2)
    throw VoqFormatError(
        "En-tête VOQ impossible à écrire : la matrice des coefficients doit avoir "
        "deux dimensions (trames, coefficients), et non " +
        std::to_string(coeffs_shape.size()));
  put_field(file, coeffs_shape[0], voq::kRowsBytes, "le nombre de trames");
  put_field(file, coeffs_shape[1], voq::kColsBytes, "le nombre de coefficients par trame");
}

HeaderInfo read_voq_header(QIODevice& file) {
  char signature[voq::kMagicBytes];
  // The length is tested first, so memcmp never looks at bytes that a short read left unset.
  if (file.read(signature, voq::kMagicBytes) != voq::kMagicBytes ||
      std::memcmp(signature, voq::kMagic.data(), voq::kMagicBytes) != 0)
    throw VoqFormatError(voq::kInvalidFileMessage);

  char version[voq::kVersionBytes];
  if (file.read(version, voq::kVersionBytes) != voq::kVersionBytes)
    throw VoqFormatError("Fichier VOQ tronqué : l'en-tête s'arrête dans son numéro de version");
  char code = 0;
  if (file.read(&code, voq::kMethodBytes) != voq::kMethodBytes)
    throw VoqFormatError("Fichier VOQ tronqué : l'en-tête s'arrête avant le code de la méthode");

  HeaderInfo info;
  // char may be signed, and without the cast a version byte of 200 could come out as -56.
  info.version = std::to_string(std::uint8_t(version[0])) + "." + std::to_string(std::uint8_t(version[1]));
  info.compression_type = std::uint8_t(code);
  // The code comes from the file, so it is compared with the table's size before it is used as an
  // index.
  info.compression_type_str = info.compression_type < int(compression_types.size())
                                  ? std::string(compression_types[std::size_t(info.compression_type)])
                                  : std::string(voq::kUnknownMethod);
  info.fs = get_field(file, voq::kFsBytes);
  info.frame_size = std::uint16_t(get_field(file, voq::kFrameSizeBytes));
  info.shape.first = get_field(file, voq::kRowsBytes);
  info.shape.second = get_field(file, voq::kColsBytes);
  return info;
}
