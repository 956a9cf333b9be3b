#pragma once
// Blocking playback of a segment on the default output device (PortAudio).

#include <functional>
#include <stdexcept>

#include "codec/audiosegment.h"

class PlaybackError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Plays `audio` in consecutive 500 ms pieces and returns when all were played.
// `stop_requested`, when given, is asked before each piece: once it answers
// true the stream is aborted (what the device still holds is dropped, not
// played out) and play returns at once, without an error.
void play(const AudioSegment& audio, const std::function<bool()>& stop_requested = {});
