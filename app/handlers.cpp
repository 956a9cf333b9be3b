#include "app/handlers.h"

#include <QFileDialog>

// Loading, playback, compression and statistics are filled in
// by their own sources; until then their controls are wired but do nothing.
void load_audio_file(const QString& /*file_path*/) {}
void play_original_audio() {}
void play_compressed_audio() {}
void compress_audio() {}
void show_size_difference() {}
void show_compression_percentage() {}

void open_audio_file_dialog() {
  const QString path = QFileDialog::getOpenFileName(nullptr, QStringLiteral("Open Audio File"), QString(),
                                                    QStringLiteral("Audio Files (*.wav *.mp3 *.flac *.ogg)"));
  if (!path.isEmpty()) load_audio_file(path);
}
