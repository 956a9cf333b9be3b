#pragma once
// Process-wide application state that the compression worker reads: the
// loaded audio, the file names and the codec's settings. `audio` and
// `compressed_file` are written on one thread and read on others, so each read
// or write of them is atomic and whole; the rest is set at start-up and then
// only read. The window's own part is in app/window_state.h.

#include <QString>
#include <atomic>
#include <memory>
#include <mutex>

#include "codec/audiosegment.h"

// A value read and written whole under a lock.
template <class T>
class Guarded {
 public:
  explicit Guarded(T value = T()) : value_(std::move(value)) {}
  T load() const {
    std::lock_guard lock(mutex_);
    return value_;
  }
  void store(T value) {
    std::lock_guard lock(mutex_);
    value_ = std::move(value);
  }

 private:
  mutable std::mutex mutex_;
  T value_;
};

struct ApplicationState {
  std::atomic<std::shared_ptr<const AudioSegment>> audio;  // absent until a load succeeds
  QString original_file = QStringLiteral("original.wav");
  QString reconstructed_file = QStringLiteral("reconstructed.wav");
  Guarded<QString> compressed_file;  // VOQ path of the last load
  double quantization_factor = 0.02;
  int frame_size = 1024;
};

// The loaded audio with the VOQ path named after the file it was decoded
// from. Both change together when a load succeeds: read them through
// loaded_audio() and write them through publish_loaded_audio(), so that no
// reader pairs the segment of one file with the path of another.
struct LoadedAudio {
  AudioPtr audio;
  QString compressed_file;
};
LoadedAudio loaded_audio();
void publish_loaded_audio(AudioPtr audio, QString compressed_file);

// The one instance of the process.
ApplicationState& app_state();

// Puts every variable back to its start-up value (start-up and tests).
void reset_application_state();

// True when `audio` is present and at least one whole millisecond long.
bool audio_loaded();
// The same test on a segment already read, for callers that go on to use it.
bool audio_loaded(const AudioPtr& audio);
