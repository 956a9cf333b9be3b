#pragma once
// Helpers for the tests that build the main window.

#include <QDir>
#include <QFile>
#include <QString>
#include <QtGlobal>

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
