#pragma once
// The drop target for audio files in the controls card. A drop stores the
// first file's path in the application state and starts a load when the file
// has one of the accepted extensions; the look follows the current palette at
// every drag.

#include <QLabel>
#include <QString>
#include <functional>

class QDragEnterEvent;
class QDragLeaveEvent;
class QDragMoveEvent;
class QDropEvent;

class DropArea : public QLabel {
  Q_OBJECT
 public:
  explicit DropArea(QWidget* parent = nullptr);

  // True when `path`, lower-cased, ends in ".wav", ".mp3", ".flac" or ".ogg".
  static bool is_accepted_audio(const QString& path);

  // What a drop of an accepted file calls with the path as dropped;
  // load_audio_file unless replaced (tests replace it to watch the drops).
  std::function<void(const QString&)> start_load;

 protected:
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dragLeaveEvent(QDragLeaveEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  void show_normal_look();
  void show_drag_over_look();
};
