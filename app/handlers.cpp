#include "app/handlers.h"

#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QPointer>
#include <QTimer>
#include <algorithm>
#include <charconv>
#include <stdexcept>

#include "app/effects.h"
#include "app/plots.h"
#include "app/ui.h"
#include "app/widgets.h"
#include "app/window_state.h"
#include "app/workers.h"
#include "codec/appstate.h"
#include "codec/compressionworker.h"

namespace {

// Sizes are shown in KB of 1024 bytes, with two decimals.
constexpr double kBytesPerKb = 1024.0;
// Applies after a compression only; a finished load hides the bar at once.
constexpr int kProgressLingerMs = 2000;

void show_status(const QString& text) { ui().file_label->setText(text); }

// Worker signals are queued to the window's thread: the callbacks below run
// there in the order of emission, and with the worker as their context a
// callback still queued when the worker is deleted never runs.
template <class Worker>
void show_errors_of(Worker* worker) {
  QObject::connect(
      worker, &Worker::error, worker,
      [](const QString& message) { run_handler([&] { show_status(QStringLiteral("Error: ") + message); }); },
      Qt::QueuedConnection);
}

template <class Worker>
void show_progress_of(Worker* worker) {
  // Here the bar is the receiver, not the worker, so the connection ends when either of them is
  // destroyed.
  QObject::connect(worker, &Worker::progress, ui().progress_bar, &EnhancedProgressBar::update_progress,
                   Qt::QueuedConnection);
}

// The registry holds a worker from its start until its completion handler.
void retire(QThread* worker) {
  window_state().active_threads.removeOne(worker);
  delete_when_ended(worker);
}

// The load started last; an earlier load that ends after it was started is
// out of date and changes nothing the user sees.
QPointer<QThread>& latest_load() {
  static QPointer<QThread> worker;
  return worker;
}

bool compression_running() {
  const QList<QThread*>& threads = window_state().active_threads;
  return std::any_of(threads.begin(), threads.end(),
                     [](QThread* t) { return qobject_cast<CompressionWorker*>(t) != nullptr; });
}

// The segment that the last finished compression of this run reconstructed,
// kept while its comparison is shown, so that a redraw pairs the
// reconstruction with its own original even after another file was loaded.
AudioPtr& reconstruction_source() {
  static AudioPtr source;
  return source;
}

// "Compresser" and the load button come back when a compression ends,
// finished or failed; compression only while audio is loaded.
void enable_compression_controls() {
  Ui& u = ui();
  u.compress_button->setEnabled(audio_loaded());
  u.load_button->setEnabled(true);
}

struct Sizes {
  double original_kb;
  double compressed_kb;
};

bool both_files_exist(const QString& compressed_file = app_state().compressed_file.load()) {
  return QFileInfo::exists(app_state().original_file) && QFileInfo::exists(compressed_file);
}

// Read anew on every call: a compression or a load may have changed either.
Sizes current_sizes(const QString& compressed_file = app_state().compressed_file.load()) {
  return {static_cast<double>(QFileInfo(app_state().original_file).size()) / kBytesPerKb,
          static_cast<double>(QFileInfo(compressed_file).size()) / kBytesPerKb};
}

void start_playback(PlaybackWorker* worker, QPushButton* button) {
  button->setEnabled(false);
  window_state().active_threads.append(worker);
  QObject::connect(
      worker, &PlaybackWorker::finished, worker,
      [button = QPointer<QPushButton>(button), worker] {
        run_handler([&] { on_playback_finished(button.data(), worker); });
      },
      Qt::QueuedConnection);
  show_errors_of(worker);
  worker->start();
}

void show_loaded_file(const QString& file_path, const AudioPtr& audio) {
  Ui& u = ui();
  const QString name = base_name(file_path);
  show_status(QStringLiteral("Fichier chargé: ") + name);
  if (!audio) throw std::logic_error("no audio after a successful load");
  u.duration_label->setText(two_decimals(static_cast<double>(audio->length_ms()) / 1000.0) +
                            QStringLiteral(" seconds"));
  u.channels_label->setText(QString::number(audio->channels()));
  u.sample_rate_label->setText(QString::number(audio->frame_rate()) + QStringLiteral(" Hz"));
  u.bit_depth_label->setText(QString::number(audio->sample_width() * 8) + QStringLiteral(" bits"));
  if (u.recent_files_combo->findText(name, Qt::MatchExactly | Qt::MatchCaseSensitive) < 0)
    u.recent_files_combo->addItem(name);
  // One compression at a time: a running one gives the button back when it ends.
  u.compress_button->setEnabled(!compression_running());
  u.play_original_button->setEnabled(true);
  highlight_widget(u.file_info_card);
  plot_original_waveform();
}

}  // namespace

QString two_decimals(double value) {
  // std::to_chars rounds like printf in the C locale: the exact binary value
  // to the nearest, an exact half to the even digit (2000.125 gives 2000.12),
  // whatever the process's locale. QString::number would round halves up.
  char text[320];  // room for the largest double's 309 digits, sign and decimals
  const std::to_chars_result end =
      std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 2);
  // std::to_chars writes no terminating zero, so the length has to come from the end pointer.
  return QString::fromLatin1(text, end.ptr - text);
}

QString base_name(const QString& path) {
  // Both separators count, whichever comes last: "C:\a/b.wav" is cut at the slash and gives
  // "b.wav". Without a separator both searches return -1, and mid(0) returns the whole text.
  const qsizetype cut = std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
  return path.mid(cut + 1);
}

QString voq_path_for(const QString& file_path) {
  const QString downloads = QDir(QDir::homePath()).filePath(QStringLiteral("Downloads"));
  // mkpath also succeeds when the folder already exists, so this throws only if it is missing and
  // cannot be made.
  if (!QDir().mkpath(downloads)) throw std::runtime_error("cannot create " + downloads.toStdString());

  // The extension starts at the last dot, unless only dots come before it
  // (".profile" has none, "a.b.flac" has ".flac").
  QString stem = base_name(file_path);
  const qsizetype dot = stem.lastIndexOf(QLatin1Char('.'));
  bool leading_dots_only = true;
  for (qsizetype i = 0; i < dot && leading_dots_only; ++i) leading_dots_only = stem[i] == QLatin1Char('.');
  // "a.b.flac" becomes "a.b" and then "a.b.voq", while ".profile" keeps its name and becomes
  // ".profile.voq". The source folder and extension are lost, so "song.wav" and "song.mp3" lead to
  // the same output path.
  if (dot >= 0 && !leading_dots_only) stem.truncate(dot);
  return QDir(downloads).filePath(stem + QStringLiteral(".voq"));
}

void load_audio_file(const QString& file_path) {
  run_handler([&] {
    Ui& u = ui();
    show_status(QStringLiteral("Chargement: ") + base_name(file_path) + QStringLiteral("..."));
    // The VOQ path becomes the next compression's only with the audio it is
    // named after, when the load succeeds.
    voq_path_for(file_path);

    auto* worker = new AudioLoadWorker(file_path, plot_columns());
    window_state().active_threads.append(worker);
    latest_load() = worker;
    show_progress_of(worker);
    QObject::connect(
        worker, &AudioLoadWorker::finished, worker,
        [file_path, worker](bool success) {
          run_handler([&] { on_audio_load_finished(success, file_path, worker); });
        },
        Qt::QueuedConnection);
    QObject::connect(
        worker, &AudioLoadWorker::error, worker,
        [worker](const QString& message) {
          if (latest_load() == worker) show_status(QStringLiteral("Error: ") + message);
        },
        Qt::QueuedConnection);
    worker->start();
    u.progress_bar->show();
  });
}

void on_audio_load_finished(bool success, const QString& file_path, QThread* worker) {
  run_handler([&] {
    Ui& u = ui();
    if (latest_load() != worker) {
      retire(worker);  // out of date: the later load decides what is loaded
      return;
    }
    if (success) {
      const auto* loader = qobject_cast<AudioLoadWorker*>(worker);
      const AudioPtr audio = loader ? loader->segment() : app_state().audio.load();
      if (loader && loader->lines()) keep_plot_lines(audio, loader->plot_columns, *loader->lines());
      publish_loaded_audio(audio, voq_path_for(file_path));
      show_loaded_file(file_path, audio);
    } else {
      show_status(QStringLiteral("Failed to load file"));
    }
    u.progress_bar->hide();
    retire(worker);
  });
}

void open_audio_file_dialog() {
  const QString path = QFileDialog::getOpenFileName(nullptr, QStringLiteral("Open Audio File"), QString(),
                                                    QStringLiteral("Audio Files (*.wav *.mp3 *.flac *.ogg)"));
  if (path.isEmpty()) return;  // cancelled
  load_audio_file(path);
}

void play_original_audio() {
  run_handler([] {
    // The segment loaded now, played as it is held: "original.wav" belongs
    // to the last compression, which may have been of another file.
    const AudioPtr audio = app_state().audio.load();
    if (!audio_loaded(audio)) {
      show_status(QStringLiteral("Aucun fichier audio chargé"));
      return;
    }
    start_playback(new PlaybackWorker(audio), ui().play_original_button);
  });
}

void play_compressed_audio() {
  run_handler([] {
    if (!QFileInfo::exists(app_state().reconstructed_file)) {
      show_status(QStringLiteral("Aucun fichier compressé disponible"));
      return;
    }
    start_playback(new PlaybackWorker(app_state().reconstructed_file), ui().play_compressed_button);
  });
}

void on_playback_finished(QPushButton* button, QThread* worker) {
  run_handler([&] {
    if (button) {
      button->setEnabled(true);
      highlight_widget(button);
    }
    retire(worker);
  });
}

void compress_audio() {
  run_handler([] {
    Ui& u = ui();
    if (!audio_loaded()) {
      show_status(QStringLiteral("Aucun fichier audio chargé"));
      return;
    }
    const QString compression_type = u.compression_combo->currentText();
    u.progress_bar->show();
    u.progress_bar->update_progress(0, QStringLiteral("Début de la compression..."));
    u.compress_button->setEnabled(false);
    u.load_button->setEnabled(false);

    auto* worker = new CompressionWorker(compression_type);
    window_state().active_threads.append(worker);
    show_progress_of(worker);
    QObject::connect(
        worker, &CompressionWorker::finished, worker,
        [compression_type, worker] {
          run_handler([&] { on_compression_finished(compression_type, worker); });
        },
        Qt::QueuedConnection);
    QObject::connect(
        worker, &CompressionWorker::error, worker,
        [worker](const QString& message) { run_handler([&] { on_compression_failed(message, worker); }); },
        Qt::QueuedConnection);
    worker->start();
  });
}

void on_compression_finished(const QString& compression_type, QThread* worker) {
  run_handler([&] {
    Ui& u = ui();
    // What this compression read and wrote, even when a load finished meanwhile.
    const auto* compression = qobject_cast<CompressionWorker*>(worker);
    const AudioPtr source = compression ? compression->source() : app_state().audio.load();
    const QString output = compression ? compression->output_file() : app_state().compressed_file.load();
    update_stats(output);
    reconstruction_source() = source;
    plot_comparison(source);
    enable_compression_controls();
    u.play_compressed_button->setEnabled(true);
    pulse_effect(u.stats_frame);
    show_status(QStringLiteral("Compressé par ") + compression_type + QStringLiteral("\nOutput: ") +
                base_name(output));
    QTimer::singleShot(kProgressLingerMs, u.progress_bar, [bar = u.progress_bar] { bar->hide(); });
    retire(worker);
  });
}

void on_compression_failed(const QString& message, QThread* worker) {
  run_handler([&] {
    show_status(QStringLiteral("Error: ") + message);
    ui().progress_bar->hide();
    enable_compression_controls();
    retire(worker);
  });
}

void redraw_comparison() {
  const AudioPtr source = reconstruction_source();
  if (source && QFileInfo::exists(app_state().reconstructed_file)) redraw_comparison_of(source);
}

void update_stats() { update_stats(app_state().compressed_file.load()); }

void update_stats(const QString& compressed_file) {
  run_handler([&] {
    if (!both_files_exist(compressed_file)) return;
    const Sizes s = current_sizes(compressed_file);
    const double percentage = s.original_kb > 0 ? (1.0 - s.compressed_kb / s.original_kb) * 100.0 : 0.0;
    const LabelMap& labels = ui().stats_labels;
    labels.value(QStringLiteral("original"))->setText(two_decimals(s.original_kb) + QStringLiteral(" KB"));
    labels.value(QStringLiteral("compresseé"))
        ->setText(two_decimals(s.compressed_kb) + QStringLiteral(" KB"));
    labels.value(QStringLiteral("différence"))
        ->setText(two_decimals(s.original_kb - s.compressed_kb) + QStringLiteral(" KB"));
    labels.value(QStringLiteral("pourcentage"))->setText(two_decimals(percentage) + QStringLiteral("%"));
  });
}

void show_size_difference() {
  run_handler([] {
    if (!both_files_exist()) {
      show_status(QStringLiteral("Fichiers requis non disponibles"));
      return;
    }
    const Sizes s = current_sizes();
    // Positive when space was saved: 500 KB against 125 KB shows "375.00 KB".
    ui().stats_labels.value(QStringLiteral("différence"))
        ->setText(two_decimals(s.original_kb - s.compressed_kb) + QStringLiteral(" KB"));
    highlight_widget(ui().stats_frame);
  });
}

void show_compression_percentage() {
  run_handler([] {
    if (!both_files_exist()) {
      show_status(QStringLiteral("Fichiers requis non disponibles"));
      return;
    }
    const Sizes s = current_sizes();
    // Here an empty original is reported to the user, whereas update_stats shows 0.00% for it.
    if (!(s.original_kb > 0)) {
      show_status(QStringLiteral("Taille originale invalide"));
      return;
    }
    ui().stats_labels.value(QStringLiteral("pourcentage"))
        ->setText(two_decimals((1.0 - s.compressed_kb / s.original_kb) * 100.0) + QStringLiteral("%"));
    highlight_widget(ui().stats_frame);
  });
}
