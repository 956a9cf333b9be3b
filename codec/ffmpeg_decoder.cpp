#include "codec/ffmpeg_decoder.h"

AudioSegment decode_with_ffmpeg(const QString& path) {
  throw AudioSegmentError("Cannot decode " + path.toStdString() + ": decoding through ffmpeg is not built yet");
}
