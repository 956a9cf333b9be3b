#pragma once
// The window's two small workers: one decodes a chosen file into the
// application state, one decodes and plays a WAV file. Each runs once on its
// own thread and reports only through its signals, which the window receives
// as queued calls.
//
// Each class declares its own finished(), which hides QThread::finished: it is
// emitted by run() where stated, whereas the thread's end-of-thread
// notification comes whenever run() returns. A connection made with
// &AudioLoadWorker::finished or &PlaybackWorker::finished gets the worker's own.

#include <QString>
#include <QThread>

class AudioLoadWorker : public QThread {
  Q_OBJECT

 public:
  explicit AudioLoadWorker(QString file_path);

  const QString file_path;

 signals:
  void progress(int percent, QString message);
  // Always emitted last: true after the decoded segment was stored in `audio`,
  // false after error().
  void finished(bool success);
  void error(QString message);

 protected:
  void run() override;
};

class PlaybackWorker : public QThread {
  Q_OBJECT

 public:
  explicit PlaybackWorker(QString file_path);

  const QString file_path;

 signals:
  // Emitted once the whole file has been played; never after error().
  void finished();
  void error(QString message);

 protected:
  void run() override;
};

// Schedules the deletion of a worker that is being retired. A thread object
// must not be destroyed while its run() is still returning, so the deletion
// waits for the end of the thread when that has not come yet.
void delete_when_ended(QThread* worker);
