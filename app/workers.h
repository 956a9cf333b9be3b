#pragma once
// The window's two small workers: one decodes a chosen file into the
// application state (and reduces it to the lines the plots draw of it), one
// decodes and plays a WAV file. Each runs once on its
// own thread and reports only through its signals, which the window receives
// as queued calls.
//
// Each class declares its own finished(), which hides QThread::finished: it is
// emitted by run() where stated, whereas the thread's end-of-thread
// notification comes whenever run() returns. A connection made with
// &AudioLoadWorker::finished or &PlaybackWorker::finished gets the worker's own.

#include <QString>
#include <QThread>
#include <memory>
#include <optional>

#include "app/waveform_envelope.h"

class AudioLoadWorker : public QThread {
  Q_OBJECT

 public:
  // With `plot_columns` (plot_columns() when the load starts), the lines the
  // plots draw of the decoded audio are made here too, off the window's thread.
  explicit AudioLoadWorker(QString file_path, int plot_columns = 0);

  const QString file_path;
  const int plot_columns;

  // The decoded segment once finished(true) was emitted; the window decides
  // whether it becomes the loaded audio (a load started later wins).
  std::shared_ptr<const AudioSegment> segment() const { return segment_; }
  // plot_lines(*segment(), plot_columns) once finished(true) was emitted;
  // absent without plot_columns, for audio the plots do not draw, or when it
  // could not be made (the window then makes it as it draws).
  const std::optional<SegmentEnvelopes>& lines() const { return lines_; }

 signals:
  void progress(int percent, QString message);
  // Always emitted last: true after the file was decoded into segment(),
  // false after error().
  void finished(bool success);
  void error(QString message);

 protected:
  void run() override;

 private:
  std::shared_ptr<const AudioSegment> segment_;
  std::optional<SegmentEnvelopes> lines_;
};

class PlaybackWorker : public QThread {
  Q_OBJECT

 public:
  explicit PlaybackWorker(QString file_path);
  // Plays a segment already decoded (the loaded audio); file_path stays empty.
  explicit PlaybackWorker(std::shared_ptr<const AudioSegment> segment);

  const QString file_path;

 signals:
  // Emitted once the whole sound has been played; never after error(), nor
  // after a playback stopped by requestInterruption() (the window closing),
  // which aborts the stream at the next 500 ms piece.
  void finished();
  void error(QString message);

 protected:
  void run() override;

 private:
  const std::shared_ptr<const AudioSegment> segment_;
};

// Schedules the deletion of a worker that is being retired. A thread object
// must not be destroyed while its run() is still returning, so the deletion
// waits for the end of the thread when that has not come yet.
void delete_when_ended(QThread* worker);
