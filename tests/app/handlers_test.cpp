// The window's handlers end to end: loads on the loading worker, compressions
// on the compression worker, playback through a real ALSA device, and the
// statistics, all driven through the handlers on a built main window.

#include "app/handlers.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QPointer>
#include <QTest>
#include <QVBoxLayout>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

#include "app/mainwindow.h"
#include "app/palette.h"
#include "app/plotfigure.h"
#include "app/plots.h"
#include "app/ui.h"
#include "app/widgets.h"
#include "app/window_state.h"
#include "app/workers.h"
#include "codec/appstate.h"
#include "codec/audiosegment.h"
#include "support/alsa_file_device.h"
#include "support/workdir.h"
#include "window_support.h"

namespace {

// Upper bound in milliseconds for one worker. A wait returns as soon as its condition holds, so
// this long limit costs time only when a test is about to fail.
constexpr int kWorkerTimeoutMs = 60000;

// A tone with a little of everything so the coders have real work.
AudioSegment tone(double seconds, int rate, int width, int channels) {
  // The frame count is truncated. 0.3333 s at 8000 Hz is 2666.4, so 2666 frames or 333.25 ms,
  // which still shows as 0.33 seconds.
  const auto frames = static_cast<std::size_t>(seconds * rate);
  std::vector<std::uint8_t> data(frames * static_cast<std::size_t>(width * channels));
  // The index runs over interleaved samples. The integer division i / channels gives every channel
  // of a frame the same phase of the 440 Hz tone, while the second sine uses i itself and so makes
  // the channels differ.
  for (std::size_t i = 0; i < frames * static_cast<std::size_t>(channels); ++i) {
    const double v = 0.6 * std::sin(2.0 * M_PI * 440.0 * static_cast<double>(i / channels) / rate) +
                     0.1 * std::sin(static_cast<double>(i) * 0.37);
    // The two sines peak at 0.7 together, so the scaled value cannot overflow. The copy takes the
    // low bytes of the integer, which are the sample on a little-endian machine: v = -0.5 at width
    // 2 gives -16383, stored as 01 C0.
    const auto full = static_cast<std::int32_t>(v * (width == 1 ? 127 : width == 2 ? 32767 : 2147483000));
    std::memcpy(&data[i * static_cast<std::size_t>(width)], &full, static_cast<std::size_t>(width));
  }
  return AudioSegment(std::move(data), rate, width, channels);
}

// The key must match one in stats_labels exactly, accents included, as in "compresseé". An unknown
// key gives a null label, and reading its text would crash the test.
QString label_text(const QString& key) { return ui().stats_labels.value(key)->text(); }

// Builds the expected text where a size is known only at run time. It shares two_decimals with the
// rest of the program, so the rounding itself is pinned by the literal texts in
// StatisticsFromTheFileSizes.
QString kb(qint64 bytes) { return two_decimals(static_cast<double>(bytes) / 1024.0) + " KB"; }

// Runs the event loop while it polls. Queued signals from the workers and deferred deletions are
// delivered during the wait; a plain blocking wait would hold them back and the condition might
// not come true. Returns false on timeout.
bool wait_until(const std::function<bool()>& condition, int timeout_ms = kWorkerTimeoutMs) {
  return QTest::qWaitFor(condition, timeout_ms);
}

// Gives each handler test its own work folder and a newly built window. The state behind
// app_state() and window_state() is shared by the process, so it has to be reset rather than
// rebuilt.
class Handlers : public ::testing::Test {
 protected:
  // The ALSA configuration must be in place before the process first opens
  // PortAudio: the default PCM writes every played byte into out.raw.
  void SetUp() override {
    // A failed ASSERT in SetUp makes gtest skip the test body, so no handler runs without the file
    // device or the icons.
    ASSERT_TRUE(write_alsa_file_device(work_.home(), work_.file("out.raw")));
    ASSERT_TRUE(copy_project_icons(work_.path()));
    // Both resets come before the window is built, so that audio, paths or thread entries of an
    // earlier test are gone by the time the new window exists.
    reset_application_state();
    reset_window_state();
    set_theme_mode("dark");
    build_main_window();
  }
  // gtest calls TearDown before it destroys the fixture, so the threads are dealt with while work_
  // still exists.
  void TearDown() override { cleanup_threads(); }

  // Creates the folders of the relative path first, since a case may name one such as "in/" that
  // does not exist yet. Returns the full path, ready to hand to load_audio_file.
  QString write_audio(const QString& relative, const AudioSegment& audio) {
    const QString path = work_.file(relative);
    QDir().mkpath(QFileInfo(path).path());
    audio.export_file(path);
    return path;
  }
  // An empty name gives the Downloads folder itself, which some tests use to check for it or to
  // create it.
  QString downloads(const QString& name) const { return QDir(work_.home()).filePath("Downloads/" + name); }

  // Loads through the handler and waits for its worker to be retired.
  void load(const QString& path) {
    load_audio_file(path);
    // Must precede last(), which may not be called on an empty list. A failing ASSERT leaves this
    // helper but not the test that called it.
    ASSERT_FALSE(window_state().active_threads.isEmpty());
    // The QPointer turns null when the worker is deleted, so the wait covers the retirement of the
    // thread as well as the end of its work.
    QPointer<QThread> worker = window_state().active_threads.last();
    ASSERT_TRUE(wait_until([&] { return worker.isNull(); })) << "load of " << path.toStdString();
  }
  // Waits on the start of the status text, not on the worker. Call it while the label shows
  // something else, as after a load or an error; with the text of an earlier compression still
  // there, the wait could end at once.
  void compress(const QString& method) {
    ui().compression_combo->setCurrentText(method);
    compress_audio();
    ASSERT_TRUE(wait_until([] { return ui().file_label->text().startsWith("Compressé par"); }))
        << ui().file_label->text().toStdString();
  }
  // A missing file gives an empty array, so a playback that wrote nothing fails the byte
  // comparison in the test.
  QByteArray played() const {
    QFile f(work_.file("out.raw"));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }

  ScopedWorkdir work_;
};

// The numbers feed tone(); the texts after them are what the labels must show once the file is
// loaded. voq is a name inside Downloads.
struct LoadCase {
  const char* name;
  const char* file;  // relative to the working folder
  int rate, width, channels;
  double seconds;
  const char *duration, *channels_text, *rate_text, *bits, *voq;
};

// The cases share one window and run in order, so each load also has to replace what the one
// before it left on display.
TEST_F(Handlers, LoadShowsTheFileAndEnablesCompressionAndPlayback) {
  const LoadCase cases[] = {
      {"16-bit stereo", "in/tone.wav", 44100, 2, 2, 2.5, "2.50 seconds", "2", "44100 Hz", "16 bits",
       "tone.voq"},
      {"8-bit mono, dotted name", "in/a.b.wav", 8000, 1, 1, 0.3333, "0.33 seconds", "1", "8000 Hz", "8 bits",
       "a.b.voq"},
      {"upper-case extension through the decoder tools", "in/Song.MP3", 22050, 2, 1, 1.0, "1.00 seconds", "1",
       "22050 Hz", "16 bits", "Song.voq"},
      // 1125 ms: the exact half goes to the even digit.
      {"duration of an exact half", "in/half.wav", 8000, 2, 1, 1.125, "1.12 seconds", "1", "8000 Hz",
       "16 bits", "half.voq"},
  };
  Ui& u = ui();
  for (const LoadCase& c : cases) {
    SCOPED_TRACE(c.name);
    const QString path = write_audio(c.file, tone(c.seconds, c.rate, c.width, c.channels));
    const QString name = QFileInfo(path).fileName();

    // From the second case on this is the path of the previous file, for instance "tone.voq" while
    // "a.b.wav" is loading. That makes an early change of the path visible.
    const QString voq_before = app_state().compressed_file.load();
    load_audio_file(path);
    EXPECT_EQ(u.file_label->text(), "Chargement: " + name + "...");
    // The VOQ path follows the audio: it changes when the load succeeds.
    EXPECT_EQ(app_state().compressed_file.load(), voq_before);
    EXPECT_TRUE(QFileInfo(downloads("")).isDir());
    // The window is not shown in this test, so isVisible() would be false whatever the handler
    // did. isVisibleTo() tells whether the bar would appear together with its window.
    EXPECT_TRUE(u.progress_bar->isVisibleTo(u.window));
    // Everything checked up to here relies on the event loop not having run since the handler
    // returned, so the worker's result has not yet been handled, however fast the decode was.
    ASSERT_EQ(window_state().active_threads.size(), 1);
    QPointer<QThread> worker = window_state().active_threads.last();
    ASSERT_TRUE(wait_until([&] { return worker.isNull(); }));

    EXPECT_EQ(u.file_label->text(), "Fichier chargé: " + name);
    EXPECT_EQ(app_state().compressed_file.load(), downloads(c.voq));
    EXPECT_EQ(u.duration_label->text(), c.duration);
    EXPECT_EQ(u.channels_label->text(), c.channels_text);
    EXPECT_EQ(u.sample_rate_label->text(), c.rate_text);
    EXPECT_EQ(u.bit_depth_label->text(), c.bits);
    EXPECT_EQ(u.recent_files_combo->itemText(u.recent_files_combo->count() - 1), name);
    EXPECT_TRUE(u.compress_button->isEnabled());
    EXPECT_TRUE(u.play_original_button->isEnabled());
    EXPECT_FALSE(u.play_compressed_button->isEnabled());
    EXPECT_FALSE(u.progress_bar->isVisibleTo(u.window));
    EXPECT_TRUE(window_state().active_threads.isEmpty());
    // Stays at one through all four rounds: a new preview takes the place of the old one instead
    // of being added below it.
    ASSERT_EQ(u.waveform_preview_layout->count(), 1);
    // The preview's points are the plots' lines of the loaded audio, made on the loading worker.
    const PlotLine head = plot_lines(*app_state().audio.load(), plot_columns()).head;
    const QCPGraph* drawn =
        qobject_cast<FigureCanvas*>(u.waveform_preview_layout->itemAt(0)->widget())->line();
    ASSERT_EQ(static_cast<std::size_t>(drawn->dataCount()), head.size());
    for (int i = 0; i < drawn->dataCount(); ++i) {
      // Exact comparison of doubles is right here, because both sides come from the same
      // calculation on the same segment.
      ASSERT_EQ(drawn->dataMainKey(i), head.x[static_cast<std::size_t>(i)]);
      ASSERT_EQ(drawn->dataMainValue(i), head.y[static_cast<std::size_t>(i)]);
    }
  }
  EXPECT_EQ(u.recent_files_combo->count(), 4);
}

// Names are compared with case and without their folder. Of the four loads, the repeated
// a/Song.wav and the later b/Song.wav add nothing, while b/song.wav adds a second entry. The paths
// rely on a file system that tells the two spellings apart.
TEST_F(Handlers, RecentFilesGainEachExactNameOnce) {
  const AudioSegment audio = tone(0.2, 8000, 2, 1);
  const QString paths[] = {write_audio("a/Song.wav", audio), write_audio("a/Song.wav", audio),
                           write_audio("b/song.wav", audio), write_audio("b/Song.wav", audio)};
  for (const QString& path : paths) load(path);
  const QComboBox* combo = ui().recent_files_combo;
  ASSERT_EQ(combo->count(), 2);
  EXPECT_EQ(combo->itemText(0), "Song.wav");
  EXPECT_EQ(combo->itemText(1), "song.wav");
}

// An empty path has an empty file name, which is why its loading text is just "Chargement: ...".
struct FailedLoad {
  const char* name;
  QString path;  // relative to the working folder, or empty
  const char* shown_while_loading;
  const char* voq;
};

TEST_F(Handlers, FailedLoadKeepsTheLoadedAudioAndItsVoqPath) {
  Ui& u = ui();
  load(write_audio("good.wav", tone(1.5, 16000, 2, 2)));
  ASSERT_EQ(app_state().compressed_file.load(), downloads("good.voq"));
  const AudioPtr loaded = app_state().audio.load();
  QFile damaged(work_.file("damaged.wav"));
  ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
  // The length is given because the text contains zero bytes, at which a plain string would end.
  // The outer header is consistent, 16 being the 24 bytes less the first 8, but then comes a chunk
  // "junk" whose length field is again "junk", about 1.8 billion, and there is no format or sample
  // data.
  damaged.write("RIFF\x10\x00\x00\x00WAVEjunkjunkjunk", 24);
  damaged.close();

  // The next compression of the audio still loaded keeps its name.
  const FailedLoad cases[] = {
      {"missing file", work_.file("gone.flac"), "Chargement: gone.flac...", "good.voq"},
      {"damaged file", work_.file("damaged.wav"), "Chargement: damaged.wav...", "good.voq"},
      {"empty path", QString(), "Chargement: ...", "good.voq"},
  };
  for (const FailedLoad& c : cases) {
    SCOPED_TRACE(c.name);
    load_audio_file(c.path);
    EXPECT_EQ(u.file_label->text(), c.shown_while_loading);
    QPointer<QThread> worker = window_state().active_threads.last();
    ASSERT_TRUE(wait_until([&] { return worker.isNull(); }));
    EXPECT_EQ(u.file_label->text(), "Failed to load file");
    EXPECT_EQ(app_state().compressed_file.load(), downloads(c.voq));
    // Compares the pointers, so the very segment loaded before must still be in place; a reload of
    // the same sound would not pass.
    EXPECT_EQ(app_state().audio.load(), loaded);
    EXPECT_EQ(u.duration_label->text(), "1.50 seconds");
    EXPECT_EQ(u.channels_label->text(), "2");
    EXPECT_TRUE(u.compress_button->isEnabled());
    EXPECT_FALSE(u.progress_bar->isVisibleTo(u.window));
    EXPECT_TRUE(window_state().active_threads.isEmpty());
    // A file that fails to load must not enter the recent files, so the one entry is still
    // good.wav.
    EXPECT_EQ(u.recent_files_combo->count(), 1);
  }
}

TEST_F(Handlers, CancelledFileDialogChangesNothing) {
  Ui& u = ui();
  load(write_audio("good.wav", tone(0.5, 8000, 2, 1)));
  const AudioPtr loaded = app_state().audio.load();
  u.window->show();
  // Goes through the button's own click and not through load_audio_file(), so that the path from
  // the dialog to the loader is covered too.
  EXPECT_TRUE(cancel_file_dialog([&] { u.load_button->click(); }));
  EXPECT_TRUE(window_state().active_threads.isEmpty());
  EXPECT_EQ(u.file_label->text(), QString::fromUtf8("Fichier chargé: good.wav"));
  EXPECT_EQ(app_state().compressed_file.load(), downloads("good.voq"));
  EXPECT_EQ(app_state().audio.load(), loaded);
  EXPECT_FALSE(u.progress_bar->isVisibleTo(u.window));

  // A compression afterwards writes the loaded audio under its own name.
  compress("LZW only");
  EXPECT_TRUE(QFileInfo::exists(downloads("good.voq")));
  // An empty choice passed on as a load would have an empty base name and so lead to the file
  // ".voq". Its absence shows that cancelling did not redirect the output.
  EXPECT_FALSE(QFileInfo::exists(downloads(".voq")));
}

// What each kind of worker emits, in order, read on the worker's own thread.
TEST(Workers, EmitTheirSignalsInOrderAndFinishOnlyWhereStated) {
  ScopedWorkdir work;
  tone(0.1, 8000, 2, 1).export_file("ok.wav");
  // make builds a worker whose connections append to the given list. They hold it by reference, so
  // the list has to outlive the worker's run.
  struct Case {
    const char* name;
    std::function<QThread*(QStringList&)> make;
    QStringList expected;
  };
  const auto load_worker = [](const char* path, int plot_columns = 0) {
    return [path, plot_columns](QStringList& seen) -> QThread* {
      auto* w = new AudioLoadWorker(path, plot_columns);
      // The worker object belongs to the test's thread, so a default connection would queue these
      // calls, and QThread::wait() runs no event loop to deliver them. A direct connection records
      // on the emitting thread, in the order of emission.
      QObject::connect(
          w, &AudioLoadWorker::progress, w,
          [&seen](int p, const QString& m) { seen << QString("progress %1 %2").arg(p).arg(m); },
          Qt::DirectConnection);
      QObject::connect(
          w, &AudioLoadWorker::finished, w, [&seen](bool ok) { seen << QString("finished %1").arg(ok); },
          Qt::DirectConnection);
      QObject::connect(
          w, &AudioLoadWorker::error, w, [&seen](const QString&) { seen << "error"; }, Qt::DirectConnection);
      return w;
    };
  };
  const Case cases[] = {
      {"load of a WAV file",
       load_worker("ok.wav"),
       {"progress 10 Chargement du fichier audio...", "finished 1"}},
      {"load of a WAV file with the plots' lines",
       load_worker("ok.wav", 640),
       {"progress 10 Chargement du fichier audio...", "finished 1"}},
      {"load of a missing file",
       load_worker("none.wav"),
       {"progress 10 Chargement du fichier audio...", "error", "finished 0"}},
      {"playback of a missing file",
       [](QStringList& seen) -> QThread* {
         // A failed playback reports its error and no finished signal, unlike a failed load, which
         // sends error and then finished with false. Code that listens to finished alone would
         // miss the end of such a playback.
         auto* w = new PlaybackWorker("none.wav");
         QObject::connect(
             w, &PlaybackWorker::finished, w, [&seen] { seen << "finished"; }, Qt::DirectConnection);
         QObject::connect(
             w, &PlaybackWorker::error, w, [&seen](const QString&) { seen << "error"; },
             Qt::DirectConnection);
         return w;
       },
       {"error"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QStringList seen;
    QThread* worker = c.make(seen);
    // Without a parent nothing else owns the worker, so the delete at the end of the round is the
    // one that frees it.
    EXPECT_EQ(worker->parent(), nullptr);
    worker->start();
    // Waiting for the thread's end also makes it correct to read seen without a lock, since
    // nothing appends to it afterwards.
    ASSERT_TRUE(worker->wait(kWorkerTimeoutMs));
    EXPECT_EQ(seen, c.expected);
    // A load hands its segment to the window, which decides what is loaded,
    // and, given the plots' width, the lines they draw of it.
    if (const auto* loader = qobject_cast<AudioLoadWorker*>(worker)) {
      if (c.expected.endsWith("finished 1")) {
        ASSERT_NE(loader->segment(), nullptr);
        EXPECT_EQ(loader->segment()->frame_count(), 800u);
        // A plot width of 0 asks for no lines, and lines() then stays empty even though the load
        // succeeded. The 800 frames above are 0.1 s at 8000 Hz.
        if (loader->plot_columns > 0) {
          ASSERT_TRUE(loader->lines().has_value());
          const SegmentEnvelopes expected = plot_lines(*loader->segment(), loader->plot_columns);
          EXPECT_TRUE(loader->lines()->head == expected.head);
          EXPECT_TRUE(loader->lines()->whole == expected.whole);
        } else {
          EXPECT_FALSE(loader->lines().has_value());
        }
      } else {
        EXPECT_EQ(loader->segment(), nullptr);
        EXPECT_FALSE(loader->lines().has_value());
      }
    }
    delete worker;
  }
  EXPECT_EQ(app_state().audio.load(), nullptr);
}

// A retired worker whose run() is still returning must not be destroyed
// before its thread has ended.
TEST(Workers, RetiredWorkerIsDeletedOnlyOnceItsThreadHasEnded) {
  // Its run() has no event loop and sleeps 300 ms, long enough for the check below to meet a
  // thread that is still running.
  class Slow : public QThread {
    void run() override { QThread::msleep(300); }
  };
  for (const bool still_running : {true, false}) {
    SCOPED_TRACE(still_running ? "still running" : "already ended");
    QPointer<QThread> worker = new Slow;
    worker->start();
    // In this case the thread has ended before delete_when_ended() is called. A deletion tied only
    // to a later finished signal would not happen, as that signal has already gone out.
    if (!still_running) {
      ASSERT_TRUE(worker->wait());
    }
    delete_when_ended(worker);
    // Carries out any deletion already posted. Had delete_when_ended() posted one straight away,
    // the object would be destroyed here while run() still sleeps, and Qt aborts the program when
    // a running QThread is destroyed.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    if (still_running) {
      EXPECT_FALSE(worker.isNull());
    }
    EXPECT_TRUE(wait_until([&] { return worker.isNull(); }, 5000));
  }
}

TEST_F(Handlers, ActionsWithoutTheirFilesOnlyReportWhatIsMissing) {
  struct Case {
    const char* name;
    void (*handler)();
    const char* status;
  };
  const Case cases[] = {
      {"compress", &compress_audio, "Aucun fichier audio chargé"},
      {"play original", &play_original_audio, "Aucun fichier audio chargé"},
      {"play compressed", &play_compressed_audio, "Aucun fichier compressé disponible"},
      {"size difference", &show_size_difference, "Fichiers requis non disponibles"},
      {"percentage", &show_compression_percentage, "Fichiers requis non disponibles"},
  };
  Ui& u = ui();
  // An empty, zero-length segment counts as no audio.
  write_audio("empty.wav", AudioSegment({}, 8000, 2, 1));
  // The load itself succeeds and leaves the buttons enabled, so the refusals below come from the
  // handlers and not from disabled buttons.
  load(work_.file("empty.wav"));
  EXPECT_EQ(u.file_label->text(), "Fichier chargé: empty.wav");
  EXPECT_EQ(u.duration_label->text(), "0.00 seconds");
  EXPECT_EQ(u.waveform_preview_layout->count(), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A known text before each call, so that the status read afterwards must have been set by this
    // handler and not by the one before.
    u.file_label->setText("before");
    c.handler();
    EXPECT_EQ(u.file_label->text(), c.status);
    EXPECT_TRUE(window_state().active_threads.isEmpty());
    EXPECT_TRUE(u.compress_button->isEnabled());
    EXPECT_TRUE(u.load_button->isEnabled());
    EXPECT_TRUE(u.play_original_button->isEnabled());
    EXPECT_FALSE(u.play_compressed_button->isEnabled());
    EXPECT_FALSE(u.progress_bar->isVisibleTo(u.window));
    for (const QString& key : u.stats_labels.keys()) EXPECT_EQ(label_text(key), "0.00");
  }
}

// Sizes in bytes with the texts they must produce. For 1024 and 1536 the difference is (1024 -
// 1536) / 1024 = -0.50 KB and the percentage (1 - 1536 / 1024) * 100 = -50.00%: a VOQ file that
// grew is shown as negative, not cut off at zero.
struct SizesCase {
  const char* name;
  qint64 original_bytes, voq_bytes;
  const char *original, *compressed, *difference, *percentage;
  const char* percentage_status;  // what "Afficher %" shows in the status, or null
};

TEST_F(Handlers, StatisticsFromTheFileSizes) {
  const SizesCase cases[] = {
      {"a quarter", 2048000, 512000, "2000.00 KB", "500.00 KB", "1500.00 KB", "75.00%", nullptr},
      {"larger VOQ file", 1024, 1536, "1.00 KB", "1.50 KB", "-0.50 KB", "-50.00%", nullptr},
      {"rounding to two decimals", 3000, 1000, "2.93 KB", "0.98 KB", "1.95 KB", "66.67%", nullptr},
      // 2000.125 and 0.625 KB are exact halves: they go to the even digit.
      {"exact halves", 2048128, 640, "2000.12 KB", "0.62 KB", "1999.50 KB", "99.97%", nullptr},
      {"empty original", 0, 100, "0.00 KB", "0.10 KB", "-0.10 KB", "0.00%", "Taille originale invalide"},
  };
  Ui& u = ui();
  // No audio is loaded in this test, so the VOQ path that a load would set is stored by hand.
  app_state().compressed_file.store(downloads("x.voq"));
  QDir().mkpath(downloads(""));
  for (const SizesCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The statistics depend on file sizes alone, so files without real content will do. Truncating
    // and then resizing gives the exact size whatever the previous round left.
    for (const auto& [path, size] : {std::pair{app_state().original_file, c.original_bytes},
                                     std::pair{app_state().compressed_file.load(), c.voq_bytes}}) {
      QFile f(path);
      ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
      ASSERT_TRUE(f.resize(size));
    }
    for (const QString& key : u.stats_labels.keys()) u.stats_labels.value(key)->setText("stale");
    update_stats();
    EXPECT_EQ(label_text("original"), c.original);
    EXPECT_EQ(label_text("compresseé"), c.compressed);
    EXPECT_EQ(label_text("différence"), c.difference);
    EXPECT_EQ(label_text("pourcentage"), c.percentage);

    // Marks the labels again, because the two handlers below must each write their own statistic
    // and leave the others as they are.
    for (const QString& key : u.stats_labels.keys()) u.stats_labels.value(key)->setText("stale");
    u.file_label->setText("before");
    show_size_difference();
    EXPECT_EQ(label_text("différence"), c.difference);
    show_compression_percentage();
    // With an original of 0 bytes the percentage handler leaves its label alone and reports in the
    // status instead, whereas update_stats() above writes "0.00%" for the same files.
    EXPECT_EQ(label_text("pourcentage"), c.percentage_status ? "stale" : c.percentage);
    EXPECT_EQ(u.file_label->text(), c.percentage_status ? c.percentage_status : "before");
    EXPECT_EQ(label_text("original"), "stale");
  }
}

TEST_F(Handlers, CompressionFillsTheStatisticsPlotsAndStatus) {
  struct Case {
    const char* method;
    int code;
  };
  const Case cases[] = {{"LZW only", 0}, {"Huffman + Masquage", 4}};
  Ui& u = ui();
  load(write_audio("in/Piece.wav", tone(1.0, 22050, 2, 2)));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method);
    // Removes the file of the previous round, so that finding it later proves this round wrote it.
    QFile::remove(downloads("Piece.voq"));
    u.compression_combo->setCurrentText(c.method);
    compress_audio();
    EXPECT_FALSE(u.compress_button->isEnabled());
    EXPECT_FALSE(u.load_button->isEnabled());
    EXPECT_TRUE(u.progress_bar->isVisibleTo(u.window));
    EXPECT_EQ(window_state().active_threads.size(), 1);
    QPointer<QThread> worker = window_state().active_threads.last();
    ASSERT_TRUE(wait_until([&] { return worker.isNull(); }));

    EXPECT_EQ(u.file_label->text(), QString("Compressé par %1\nOutput: Piece.voq").arg(c.method));
    const QFileInfo voq(downloads("Piece.voq"));
    ASSERT_TRUE(voq.exists());
    QFile header(voq.filePath());
    ASSERT_TRUE(header.open(QIODevice::ReadOnly));
    const QByteArray head = header.read(7);
    // The explicit length keeps the zero byte in the expected mark; without it the array would
    // hold three bytes and the comparison would fail. The method's code is then read from offset
    // 6.
    EXPECT_EQ(head.left(4), QByteArray("VOQ\0", 4));
    EXPECT_EQ(head.at(6), c.code);

    // The statistics are measured on "original.wav" in the working folder, not on the input file
    // in/Piece.wav.
    const qint64 original = QFileInfo("original.wav").size();
    const qint64 compressed = voq.size();
    EXPECT_EQ(label_text("original"), kb(original));
    EXPECT_EQ(label_text("compresseé"), kb(compressed));
    EXPECT_EQ(label_text("différence"), kb(original - compressed));
    EXPECT_EQ(label_text("pourcentage"),
              two_decimals((1.0 - static_cast<double>(compressed) / original) * 100.0) + "%");
    // Still two after the second round, so the plots of a new compression replace the earlier
    // ones.
    EXPECT_EQ(u.visualization_layout->count(), 2);
    EXPECT_TRUE(u.compress_button->isEnabled());
    EXPECT_TRUE(u.load_button->isEnabled());
    EXPECT_TRUE(u.play_compressed_button->isEnabled());
    EXPECT_TRUE(window_state().active_threads.isEmpty());
    EXPECT_EQ(u.progress_bar->text(), "100% - Compression terminée !");
    // The bar stays up with the final progress for two seconds.
    EXPECT_TRUE(u.progress_bar->isVisibleTo(u.window));
    // The limit leaves room beyond the two seconds. Waiting for the bar to hide also gives the
    // next round a hidden bar, so its check right after compress_audio() really sees the bar being
    // shown again.
    EXPECT_TRUE(wait_until([&] { return !u.progress_bar->isVisibleTo(u.window); }, 4000));
  }
}

TEST_F(Handlers, PlaybackSendsTheLoadedAudioAndTheReconstructionToTheDevice) {
  Ui& u = ui();
  const AudioSegment first = tone(0.6, 16000, 2, 1);
  const AudioSegment second = tone(0.4, 8000, 2, 2);
  // The device file holds bare samples without a header, so it can be compared directly with the
  // segment's bytes. The array copies them and does not depend on a temporary segment staying
  // alive.
  const auto pcm = [](const AudioSegment& audio) {
    return QByteArray(reinterpret_cast<const char*>(audio.raw_data().data()),
                      static_cast<qsizetype>(audio.raw_data().size()));
  };
  // Pass a handler together with its own button, which must be disabled during playback and
  // enabled after it. The checks are EXPECT because ASSERT needs a function that returns nothing,
  // and this one returns the bytes played.
  const auto play_and_wait = [&](void (*handler)(), StyledButton* button) {
    // Clears what earlier playbacks wrote, so the bytes returned belong to this one alone.
    QFile::remove(work_.file("out.raw"));
    handler();
    EXPECT_FALSE(button->isEnabled());
    QPointer<QThread> worker = window_state().active_threads.last();
    EXPECT_TRUE(wait_until([&] { return worker.isNull(); }));
    EXPECT_TRUE(button->isEnabled());
    return played();
  };
  // An "original.wav" of another file, as an earlier run may leave.
  tone(2.0, 22050, 2, 1).export_file("original.wav");
  load(write_audio("in/first.wav", first));
  EXPECT_EQ(play_and_wait(&play_original_audio, u.play_original_button), pcm(first));

  compress("LZW only");
  EXPECT_EQ(play_and_wait(&play_compressed_audio, u.play_compressed_button),
            pcm(AudioSegment::from_file("reconstructed.wav")));

  // After a load "original.wav" still holds the compressed file; what plays
  // is the audio loaded now.
  load(write_audio("in/second.wav", second));
  EXPECT_EQ(play_and_wait(&play_original_audio, u.play_original_button), pcm(second));
  EXPECT_TRUE(window_state().active_threads.isEmpty());
}

TEST_F(Handlers, LoadDuringACompressionLeavesTheFinishedFileWhole) {
  Ui& u = ui();
  load(write_audio("first.wav", tone(4.0, 44100, 2, 2)));
  const QString second = write_audio("second.wav", tone(0.5, 8000, 2, 1));
  u.compression_combo->setCurrentText("Huffman + LZW");
  compress_audio();
  // A person drops the next file once the run is under way (it has then
  // taken the segment and the VOQ path it works with).
  ASSERT_TRUE(wait_until([&] { return u.progress_bar->value() >= 10; }));
  load_audio_file(second);  // the drop area stays usable during a compression
  // The second load has begun but not succeeded, so the path still names the first file. It moves
  // on to second.voq once that load is through.
  EXPECT_EQ(app_state().compressed_file.load(), downloads("first.voq"));
  ASSERT_TRUE(wait_until([] { return window_state().active_threads.isEmpty(); }));
  EXPECT_EQ(app_state().compressed_file.load(), downloads("second.voq"));

  const QFileInfo first_voq(downloads("first.voq"));
  ASSERT_TRUE(first_voq.exists());
  // The change of path during the run must not redirect its output: the compression writes to the
  // name it took at its start.
  EXPECT_FALSE(QFileInfo::exists(downloads("second.voq")));
  EXPECT_EQ(AudioSegment::from_file("original.wav").frame_count(), 4u * 44100);
  // The reconstruction holds whole blocks of 512 samples. 4 s of stereo are 352800 samples, so
  // (352800 - 512) / 512 + 1 = 689 blocks or 352768 samples, which is 176384 frames, 16 fewer than
  // the original.
  EXPECT_EQ(AudioSegment::from_file("reconstructed.wav").frame_count(),
            512u * ((8 * 44100 - 512) / 512 + 1) / 2);
  // Whichever ended first, the statistics measure the file that was written.
  if (u.file_label->text().startsWith("Compressé par"))
    EXPECT_EQ(u.file_label->text(), "Compressé par Huffman + LZW\nOutput: first.voq");
  else
    EXPECT_EQ(u.file_label->text(), "Fichier chargé: second.wav");
  EXPECT_EQ(label_text("compresseé"), kb(first_voq.size()));
  EXPECT_TRUE(u.load_button->isEnabled());
  EXPECT_TRUE(u.compress_button->isEnabled());
  EXPECT_EQ(u.recent_files_combo->count(), 2);
}

TEST_F(Handlers, OverlappingLoadsKeepTheOneStartedLast) {
  struct Case {
    const char* name;
    double first_seconds, second_seconds;
  };
  // The earlier load ends last, or first (then it is out of date all the same).
  const Case cases[] = {{"earlier decode ends last", 3.0, 0.25}, {"earlier decode ends first", 0.25, 3.0}};
  Ui& u = ui();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The window stays the same for both rounds, so its list of recent files has to be emptied by
    // hand along with the two states.
    reset_application_state();
    reset_window_state();
    u.recent_files_combo->clear();
    const QString first = write_audio("first.wav", tone(c.first_seconds, 44100, 2, 2));
    const QString second = write_audio("second.wav", tone(c.second_seconds, 8000, 1, 1));
    load_audio_file(first);
    load_audio_file(second);
    // Starting a second load does not remove the first from the list; both run side by side and
    // the outdated result has to be dropped when it arrives.
    EXPECT_EQ(window_state().active_threads.size(), 2);
    ASSERT_TRUE(wait_until([] { return window_state().active_threads.isEmpty(); }));
    EXPECT_EQ(app_state().compressed_file.load(), downloads("second.voq"));
    const AudioPtr audio = app_state().audio.load();
    ASSERT_NE(audio, nullptr);
    // The two files differ in rate, channels and width, so 8000 Hz can only be the second one. The
    // earlier file must leave no trace in the labels or the recent files, whichever decode ends
    // last.
    EXPECT_EQ(audio->frame_rate(), 8000);
    EXPECT_EQ(u.file_label->text(), QString::fromUtf8("Fichier chargé: second.wav"));
    EXPECT_EQ(u.channels_label->text(), "1");
    EXPECT_EQ(u.sample_rate_label->text(), "8000 Hz");
    EXPECT_EQ(u.recent_files_combo->count(), 1);
    EXPECT_EQ(u.recent_files_combo->itemText(0), "second.wav");
    EXPECT_FALSE(u.progress_bar->isVisibleTo(u.window));
  }
}

}  // namespace

namespace {

// A comparison that cannot decode "reconstructed.wav" ends the completion
// handler there: the statistics before it stay, nothing after it happens.
TEST_F(Handlers, CompletionEndsAtAFailingComparisonPlot) {
  Ui& u = ui();
  load(write_audio("in/tone.wav", tone(0.5, 8000, 2, 1)));
  // A real run first, so that "original.wav" and the VOQ file exist for the statistics and only
  // the reconstruction is broken afterwards.
  compress("LZW only");
  QFile broken(app_state().reconstructed_file);
  ASSERT_TRUE(broken.open(QIODevice::WriteOnly | QIODevice::Truncate));
  broken.write("not a wave file at all");
  broken.close();
  // Puts labels and buttons into the state of a running compression, so that whatever the
  // completion handler touches can be told from what it leaves alone.
  for (const QString& key : u.stats_labels.keys()) u.stats_labels.value(key)->setText("stale");
  u.compress_button->setEnabled(false);
  u.load_button->setEnabled(false);
  u.file_label->setText("during");

  auto* worker = new QThread;  // never started: stands for a worker that ended
  window_state().active_threads.append(worker);
  on_compression_finished("LZW only", worker);
  EXPECT_EQ(label_text("original"), kb(QFileInfo("original.wav").size()));
  EXPECT_EQ(u.file_label->text(), "during");
  EXPECT_FALSE(u.compress_button->isEnabled());
  EXPECT_FALSE(u.load_button->isEnabled());
  // Retiring the worker comes after the plots, so it is still listed here.
  EXPECT_EQ(window_state().active_threads, QList<QThread*>{worker});
  // The plots of the first, successful run are gone as well: the area is emptied before the
  // comparison fails.
  EXPECT_EQ(u.visualization_layout->count(), 0);
}

}  // namespace

namespace {

// A compression that fails reports its error and gives the user the window
// back: the load button and, with audio loaded, "Compresser" are usable
// again, the bar hides and the failed worker is retired.
TEST_F(Handlers, FailedCompressionGivesTheControlsBack) {
  Ui& u = ui();
  const QString input = write_audio("in/tone.wav", tone(0.5, 8000, 2, 1));
  load(input);
  // The VOQ path names a folder, so the file cannot be written.
  ASSERT_TRUE(QDir().mkpath(downloads("tone.voq")));
  compress_audio();
  // value(0) gives null on an empty list, so a compression that did not start is reported by the
  // next ASSERT; last() has no such answer for an empty list.
  QPointer<QThread> worker = window_state().active_threads.value(0);
  ASSERT_TRUE(worker);
  ASSERT_TRUE(wait_until([&] { return worker.isNull(); }));

  EXPECT_TRUE(u.file_label->text().startsWith("Error: ")) << u.file_label->text().toStdString();
  EXPECT_TRUE(u.compress_button->isEnabled());
  EXPECT_TRUE(u.load_button->isEnabled());
  EXPECT_FALSE(u.play_compressed_button->isEnabled());
  EXPECT_FALSE(u.progress_bar->isVisibleTo(u.window));
  EXPECT_TRUE(window_state().active_threads.isEmpty());
  // The statistics keep their initial text, since a failed run has no file to measure.
  for (const QString& key : u.stats_labels.keys()) EXPECT_EQ(label_text(key), "0.00");

  // The next attempt, once the folder is out of the way, succeeds.
  ASSERT_TRUE(QDir(downloads("tone.voq")).removeRecursively());
  // The label starts with "Error: " at this point, so the helper's wait cannot be satisfied by an
  // old text and does wait for the new run.
  compress("LZW only");
  EXPECT_EQ(u.file_label->text(), "Compressé par LZW only\nOutput: tone.voq");
  EXPECT_TRUE(QFileInfo(downloads("tone.voq")).isFile());
}

}  // namespace
