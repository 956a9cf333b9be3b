// Opening an audio file of any kind: a PCM WAV is read directly, anything
// else through the FFmpeg tools.
#include "codec/audiosegment.h"
#include "codec/ffmpeg_decoder.h"
#include "codec/wav.h"

AudioSegment AudioSegment::from_file(const QString& path) {
  // Before anything opens it: opening a FIFO or a device can block for good.
  check_regular_file(path);
  if (path.endsWith(QStringLiteral(".wav"), Qt::CaseInsensitive)) {
    try {
      return read_wav_file(path);
    } catch (const WavError&) {
      // Not a PCM WAV this reader understands: the FFmpeg tools get their turn.
    }
  }
  return decode_with_ffmpeg(path);
}
