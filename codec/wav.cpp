#include "codec/wav.h"

AudioSegment parse_wav(const std::uint8_t*, std::size_t) { throw WavError("not built yet"); }
AudioSegment parse_wav(std::vector<std::uint8_t>&&) { throw WavError("not built yet"); }
AudioSegment read_wav_file(const QString&) { throw WavError("not built yet"); }
std::vector<std::uint8_t> wav_bytes(const AudioSegment&) { throw WavError("not built yet"); }
