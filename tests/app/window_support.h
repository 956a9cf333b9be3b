#pragma once
// Helpers for the tests that build the main window.

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QString>
#include <QTimer>
#include <QtGlobal>
#include <functional>

// Copies the project's icons into `workdir`/icons, as the program expects them
// next to its working folder.
inline bool copy_project_icons(const QString& workdir) {
  const QDir source(QStringLiteral(VOQ_SOURCE_DIR "/icons"));
  QDir target(workdir);
  if (!target.mkpath(QStringLiteral("icons"))) return false;
  bool ok = true;
  for (const QString& name : source.entryList(QDir::Files))
    ok = QFile::copy(source.filePath(name), target.filePath(QStringLiteral("icons/") + name)) && ok;
  return ok;
}

// Runs `open`, which shows a modal file dialog, and cancels that dialog as
// soon as it is up, as a user pressing "Cancel" would. True when a dialog was seen.
inline bool cancel_file_dialog(const std::function<void()>& open) {
  bool dialog_seen = false;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
      dialog_seen = true;
      dialog->reject();
    }
  });
  poll.start(10);
  open();
  poll.stop();
  return dialog_seen;
}
