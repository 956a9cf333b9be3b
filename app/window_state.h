#pragma once
// The window's part of the application state: the last dropped path and the
// registry of running workers. Touched only on the window's thread; the
// codec's worker reads none of it (its part is in codec/appstate.h).

#include <QList>
#include <QString>

#include "codec/appstate.h"

class QThread;

struct WindowState {
  Guarded<QString> file_path;      // last dropped path
  QList<QThread*> active_threads;  // window's thread only
};

// The one instance of the process.
WindowState& window_state();

// Puts both variables back to their start-up values (start-up and tests).
void reset_window_state();

// Asks every listed worker to quit, waits for it without a time-out, schedules
// its deletion, then empties the list (the same list stays in use).
void cleanup_threads();
