#pragma once
// What the main window's controls call. Every handler runs on the window's
// thread and is called with no arguments except the path of a load.

#include <QString>
#include <exception>
#include <utility>

class QPushButton;
class QThread;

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

// Starts loading the audio file at `file_path` on an AudioLoadWorker; returns
// at once. When it succeeds, and no load was started after it, its segment
// becomes the loaded audio and the VOQ path of the next compression
// ~/Downloads/<base name without extension>.voq.
void load_audio_file(const QString& file_path);

// Completion of a load: shows the file's information, adds it to the recent
// files and draws its waveform when `success`; retires the worker either way.
void on_audio_load_finished(bool success, const QString& file_path, QThread* worker);

// Runs the modal open-file dialog for audio files and loads the path it
// yields; a cancelled dialog changes nothing.
void open_audio_file_dialog();

// Click handlers of the two play buttons, and the completion of a playback,
// which enables `button` again and retires the worker.
void play_original_audio();
void play_compressed_audio();
void on_playback_finished(QPushButton* button, QThread* worker);

// Click handler of "Compresser": compresses the loaded audio with the method
// chosen in the method combo.
void compress_audio();

// Completion of a compression: statistics, comparison plots, buttons, status.
void on_compression_finished(const QString& compression_type, QThread* worker);

// A compression that reported an error: the status shows it, the progress bar
// hides, the buttons it disabled come back and the worker is retired.
void on_compression_failed(const QString& message, QThread* worker);

// Draws the comparison again from "reconstructed.wav" and the segment that
// the last compression finished in this run made it from (which a later load
// may have replaced as the loaded audio). Does nothing before such a
// compression: a "reconstructed.wav" of an earlier run is never drawn.
void redraw_comparison();

// Fills the four statistics from the sizes of "original.wav" and the VOQ file
// (by default the one named after the loaded audio); does nothing while either
// is missing.
void update_stats();
void update_stats(const QString& compressed_file);

// Click handlers of the two statistics buttons.
void show_size_difference();
void show_compression_percentage();

// `value` in fixed-point notation with two decimals ("75.00", "-0.50"),
// rounded to the nearest, an exact half to the even digit.
QString two_decimals(double value);

// The last component of a path, after the last "/" or "\".
QString base_name(const QString& path);

// Where the compression of `file_path` is written: the Downloads folder of
// the home directory (made when missing; throws when it cannot be) joined with
// the base name without its extension, plus ".voq".
QString voq_path_for(const QString& file_path);
