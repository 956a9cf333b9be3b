#pragma once
// Blocking playback of a segment on the default output device (PortAudio).

#include "codec/audiosegment.h"

#include <stdexcept>

class PlaybackError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Plays `audio` in consecutive 500 ms pieces and returns when all were written.
void play(const AudioSegment& audio);
