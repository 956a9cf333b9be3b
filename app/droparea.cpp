#include "app/droparea.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <array>

#include "app/handlers.h"
#include "app/sheets.h"
#include "app/window_state.h"
#include "codec/appstate.h"

namespace {

// The names in braces are colour roles, filled in by with_colors each time the look is applied.
const char* const kNormalLook =
    "border: 2px dashed {accent}; border-radius: 8px; padding: 20px; background: {panel_bg}; "
    "color: {text_secondary}; font-size: 15px;";
const char* const kDragOverLook =
    "border: 2px dashed {highlight}; border-radius: 8px; padding: 20px; background: {secondary_dark}; "
    "color: {text_primary}; font-size: 15px;";

}  // namespace

DropArea::DropArea(QWidget* parent) : QLabel(parent), start_load(&load_audio_file) {
  setAlignment(Qt::AlignCenter);
  setText(QStringLiteral("Déposez le fichier audio ici"));
  setAcceptDrops(true);
  setMinimumHeight(100);
  show_normal_look();
}

bool DropArea::is_accepted_audio(const QString& path) {
  static const std::array<QLatin1String, 4> extensions{QLatin1String(".wav"), QLatin1String(".mp3"),
                                                       QLatin1String(".flac"), QLatin1String(".ogg")};
  // Only the end of the name counts: "Take.WAV" passes, "take.wav.bak" does not.
  const QString lower = path.toLower();
  for (const QLatin1String& ext : extensions)
    if (lower.endsWith(ext)) return true;
  return false;
}

namespace {

// The user's file is read, never taken: a drop is a copy, so that the drag
// source never deletes it. A source that cannot copy is refused.
bool accept_as_copy(QDropEvent* event) {
  if (!(event->possibleActions() & Qt::CopyAction)) return false;
  event->setDropAction(Qt::CopyAction);
  event->accept();
  return true;
}

}  // namespace

void DropArea::dragEnterEvent(QDragEnterEvent* event) {
  // Left unaccepted, the toolkit refuses the drag.
  if (!event->mimeData()->hasUrls() || !accept_as_copy(event)) return;
  show_drag_over_look();
}

void DropArea::dragMoveEvent(QDragMoveEvent* event) {
  if (event->mimeData()->hasUrls()) accept_as_copy(event);
}

void DropArea::dragLeaveEvent(QDragLeaveEvent* /*event*/) { show_normal_look(); }

void DropArea::dropEvent(QDropEvent* event) {
  if (!event->mimeData()->hasUrls() || !accept_as_copy(event)) return;
  const QList<QUrl> urls = event->mimeData()->urls();
  // A URL that names no local file gives the empty path.
  const QString path = urls.isEmpty() ? QString() : urls.first().toLocalFile();
  window_state().file_path.store(path);
  if (is_accepted_audio(path) && start_load && !run_handler([&] { start_load(path); })) return;
  show_normal_look();
}

void DropArea::show_normal_look() { setStyleSheet(with_colors(kNormalLook)); }

void DropArea::show_drag_over_look() { setStyleSheet(with_colors(kDragOverLook)); }
