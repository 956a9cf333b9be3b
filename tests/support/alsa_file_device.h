#pragma once
// Makes the default ALSA PCM of the user whose home is `home` a file device over
// a null slave, so that every byte played lands in `raw_path`. ALSA reads its
// configuration once per process, so this must run before the first playback.

#include <QFile>
#include <QString>

inline bool write_alsa_file_device(const QString& home, const QString& raw_path) {
  QFile rc(home + "/.asoundrc");
  if (!rc.open(QIODevice::WriteOnly)) return false;
  const QByteArray text =
      QStringLiteral("pcm.!default { type file; slave.pcm \"null\"; file \"%1\"; format \"raw\" }\n")
          .arg(raw_path)
          .toUtf8();
  return rc.write(text) == text.size();
}
