#pragma once
// Decoding through the FFmpeg command-line tools (prober, then converter whose
// WAV output on standard output is parsed by the WAV reader).

#include <QJsonObject>
#include <QString>

#include "codec/audiosegment.h"

// Throws AudioSegmentError "Decoding failed. ffmpeg returned error code: ..." on a
// failed conversion, or with the file system's message for a missing file.
AudioSegment decode_with_ffmpeg(const QString& path);

// Bits per sample of the PCM that the converter is asked for, from the prober's
// description of the first audio stream: 8, 16, 24 or 32 (16 when unknown).
int ffmpeg_output_bits(const QJsonObject& stream);
