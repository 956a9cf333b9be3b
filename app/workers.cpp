#include "app/workers.h"

#include <exception>
#include <memory>
#include <new>
#include <utility>

#include "app/plots.h"
#include "codec/appstate.h"
#include "codec/audiosegment.h"
#include "codec/playback.h"

namespace {

// A failed allocation's own text ("std::bad_alloc") tells the user nothing.
QString message_of(const std::exception& e) {
  if (dynamic_cast<const std::bad_alloc*>(&e))
    return QStringLiteral("Mémoire insuffisante pour décoder le fichier");
  return QString::fromUtf8(e.what());
}

}  // namespace

AudioLoadWorker::AudioLoadWorker(QString path, int columns)
    : QThread(nullptr), file_path(std::move(path)), plot_columns(columns) {}

void AudioLoadWorker::run() {
  try {
    emit progress(10, QStringLiteral("Chargement du fichier audio..."));
    segment_ = std::make_shared<const AudioSegment>(AudioSegment::from_file(file_path));
    if (plot_columns > 0 && audio_loaded(segment_)) {
      // Only a head start for the window: a failure here is the window's to meet.
      try {
        lines_ = plot_lines(*segment_, plot_columns);
      } catch (const std::exception&) {
        lines_.reset();
      }
    }
    emit finished(true);
  } catch (const std::exception& e) {
    emit error(message_of(e));
    emit finished(false);
  }
}

PlaybackWorker::PlaybackWorker(QString path) : QThread(nullptr), file_path(std::move(path)) {}

PlaybackWorker::PlaybackWorker(std::shared_ptr<const AudioSegment> segment)
    : QThread(nullptr), segment_(std::move(segment)) {}

void PlaybackWorker::run() {
  try {
    const std::shared_ptr<const AudioSegment> segment =
        segment_ ? segment_ : std::make_shared<const AudioSegment>(AudioSegment::from_file(file_path));
    play(*segment, [this] { return isInterruptionRequested(); });
    if (isInterruptionRequested()) return;
    emit finished();
  } catch (const std::exception& e) {
    emit error(message_of(e));
  }
}

void delete_when_ended(QThread* worker) {
  // Connected before the test: isRunning() turns false before the thread
  // emits its end-of-thread signal, so one of the two deletes it.
  QObject::connect(worker, &QThread::finished, worker, &QObject::deleteLater);
  // If both paths request deletion, the second request has no further effect.
  if (!worker->isRunning()) worker->deleteLater();
}
