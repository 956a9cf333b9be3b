#include "codec/compressionworker.h"

CompressionWorker::CompressionWorker(QString compression_type) : QThread(nullptr), compression_type(std::move(compression_type)) {}
std::optional<std::vector<std::uint8_t>> CompressionWorker::compress_data(const Matrix<std::int16_t>&) const {
  throw CodecError("not built yet");
}
Matrix<std::int16_t> CompressionWorker::decode_values(std::span<const std::uint8_t>, const HeaderInfo&, std::size_t,
                                                      std::size_t) const {
  throw CodecError("not built yet");
}
Matrix<float> CompressionWorker::decompress_data(std::span<const std::uint8_t>, const HeaderInfo&, std::size_t,
                                                 std::size_t, double) const {
  throw CodecError("not built yet");
}
void CompressionWorker::run() { emit error(QStringLiteral("not built yet")); }
void CompressionWorker::round_trip() {}
