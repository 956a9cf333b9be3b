#pragma once
// What the main window's controls call. Every handler runs on the window's
// thread and is called with no arguments except the path of a load.

#include <QString>

#include <exception>
#include <utility>

// Runs one handler of the window (a click, a drop, a timer or a worker signal).
// A failure ends the handler at the failing step: what it did before stays
// done, nothing is shown and the event loop goes on. Returns false after a
// failure.
template <class Handler>
bool run_handler(Handler&& handler) {
  try {
    std::forward<Handler>(handler)();
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

// Starts loading the audio file at `file_path`; returns at once.
void load_audio_file(const QString& file_path);

// Runs the modal open-file dialog for audio files and loads the chosen file.
// A cancelled dialog starts nothing.
void open_audio_file_dialog();

// Click handlers of the two play buttons.
void play_original_audio();
void play_compressed_audio();

// Click handler of "Compresser": compresses the loaded audio with the method
// chosen in the method combo.
void compress_audio();

// Click handlers of the two statistics buttons.
void show_size_difference();
void show_compression_percentage();

// Click handler of the round theme button: flips between the dark and the
// light palette and recolours the window.
void toggle_theme();
