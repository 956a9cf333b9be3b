#pragma once
// Decoding through the FFmpeg command-line tools (prober, then converter whose
// WAV output on standard output is parsed by the WAV reader).

#include <QJsonObject>
#include <QString>

#include "codec/audiosegment.h"

// The most PCM bytes (WAV header included) that one decode may produce: 2 GiB.
inline constexpr std::size_t kMaxDecodedBytes = std::size_t(2) << 30;

// Throws AudioSegmentError "Decoding failed. ffmpeg returned error code: ..." on a
// failed conversion, with the file system's message for a missing file, and
// with a message of its own when the output would exceed max_output_bytes.
AudioSegment decode_with_ffmpeg(const QString& path, std::size_t max_output_bytes = kMaxDecodedBytes);

// Bits per sample of the PCM that the converter is asked for, from the prober's
// description of the first audio stream: 8, 16, 24 or 32 (16 when unknown).
int ffmpeg_output_bits(const QJsonObject& stream);
