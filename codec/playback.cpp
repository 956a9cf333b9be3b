#include "codec/playback.h"

void play(const AudioSegment&) { throw PlaybackError("playback is not built yet"); }
