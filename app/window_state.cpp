#include "app/window_state.h"

#include <QThread>

WindowState& window_state() {
  static WindowState state;
  return state;
}

void reset_window_state() {
  WindowState& s = window_state();
  s.file_path.store(QString());
  s.active_threads.clear();
}

void cleanup_threads() {
  QList<QThread*>& threads = window_state().active_threads;
  for (QThread* worker : threads) {
    // A playback stops at once when asked; a compression or a load ignores
    // the request and ends its run with whole files.
    worker->requestInterruption();
    worker->quit();
    worker->wait();
    worker->deleteLater();
  }
  threads.clear();
}
