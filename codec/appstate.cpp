/*
 * Keeps the process's single state object; publishing and reading the audio with its path take one
 * shared mutex, since two separately atomic fields could still change between two loads.
 */
#include "codec/appstate.h"

namespace {

std::mutex& loaded_audio_mutex() {
  static std::mutex mutex;
  return mutex;
}

}  // namespace

LoadedAudio loaded_audio() {
  std::lock_guard lock(loaded_audio_mutex());
  return {app_state().audio.load(), app_state().compressed_file.load()};
}

void publish_loaded_audio(AudioPtr audio, QString compressed_file) {
  std::lock_guard lock(loaded_audio_mutex());
  app_state().audio.store(std::move(audio));
  app_state().compressed_file.store(std::move(compressed_file));
}

ApplicationState& app_state() {
  static ApplicationState state;
  return state;
}

void reset_application_state() {
  ApplicationState& s = app_state();
  s.audio.store(nullptr);
  s.original_file = QStringLiteral("original.wav");
  s.reconstructed_file = QStringLiteral("reconstructed.wav");
  s.compressed_file.store(QString());
  s.quantization_factor = 0.02;
  s.frame_size = 1024;
}

bool audio_loaded() { return audio_loaded(app_state().audio.load()); }

// length_ms() rounds, so at 44100 Hz 22 frames (0.499 ms) fail and 23 (0.52 ms) pass.
bool audio_loaded(const AudioPtr& audio) { return audio && audio->length_ms() > 0; }
