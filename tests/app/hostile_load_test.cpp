// Loads of files made to hang the loader, to make it read other files, or to
// show markup: each ends in a clear error (or, for the name, plain text) in
// far less than the test's timeout.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QProcess>
#include <QTest>
#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

#include "app/handlers.h"
#include "app/mainwindow.h"
#include "app/palette.h"
#include "app/ui.h"
#include "app/window_state.h"
#include "app/workers.h"
#include "codec/appstate.h"
#include "codec/audiosegment.h"
#include "support/alloc_fault.h"
#include "support/workdir.h"
#include "window_support.h"

namespace {

// In milliseconds. It bounds both the blocking wait in run_load and the event loop wait of the
// window fixture.
constexpr int kTimeoutMs = 60000;

// Makes a 440 Hz sine as 16-bit mono, two bytes per frame. The length in seconds is frames / rate,
// so 4410 frames at 44100 last a tenth of a second.
AudioSegment tone(std::size_t frames, int rate) {
  std::vector<std::uint8_t> data(2 * frames);
  for (std::size_t i = 0; i < frames; ++i) {
    const auto v = static_cast<std::int16_t>(12000 * std::sin(2.0 * M_PI * 440.0 * double(i) / rate));
    // Low byte first: 12000 is 0x2EE0 and is stored as E0 2E. The cast to unsigned before the
    // shift keeps the sign out of it, so -2 (0xFFFE) becomes FE FF.
    data[2 * i] = std::uint8_t(v);
    data[2 * i + 1] = std::uint8_t(std::uint16_t(v) >> 8);
  }
  return AudioSegment(std::move(data), rate, 2, 1);
}

// An MP3 file of one second beside the hostile files: what they point to.
void write_segment(const ScopedWorkdir& work) {
  tone(44100, 44100).export_file(work.file("source.wav"));
  QProcess p;
  // With an empty standard input ffmpeg cannot sit waiting for keys.
  p.setStandardInputFile(QProcess::nullDevice());
  p.start("ffmpeg", {"-nostdin", "-v", "error", "-y", "-i", work.file("source.wav"), work.file("seg.mp3")});
  // A failed assertion here returns from this helper only, so the caller has to check for a fatal
  // failure itself.
  ASSERT_TRUE(p.waitForFinished(-1));
  ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
}

// Builds an HLS playlist that lists the same segment the given number of times. The end marker
// declares it complete, so a reader has no reason to poll for further segments.
QByteArray playlist(const QString& segment, int repeats) {
  QByteArray text = "#EXTM3U\n#EXT-X-TARGETDURATION:2\n";
  for (int i = 0; i < repeats; ++i) text += "#EXTINF:1,\n" + segment.toUtf8() + "\n";
  return text + "#EXT-X-ENDLIST\n";
}

// What one load emitted: the signals in order of arrival, and the text of the last error.
struct Outcome {
  QStringList signals_seen;
  QString error;
};

// The loading worker on its own, as the window starts it.
Outcome run_load(const QString& path) {
  Outcome out;
  AudioLoadWorker worker(path);
  // The connections are direct because the calling thread blocks in wait() and runs no event loop,
  // so queued calls would not arrive. The lambdas therefore write to the outcome from the worker's
  // thread, and it is read only after wait() has seen that thread end.
  QObject::connect(
      &worker, &AudioLoadWorker::finished, &worker,
      [&](bool ok) { out.signals_seen << (ok ? "ok" : "failed"); }, Qt::DirectConnection);
  QObject::connect(
      &worker, &AudioLoadWorker::error, &worker,
      [&](const QString& m) {
        out.signals_seen << "error";
        out.error = m;
      },
      Qt::DirectConnection);
  worker.start();
  if (!worker.wait(kTimeoutMs)) {
    ADD_FAILURE() << "the load of " << path.toStdString() << " hangs";
    std::abort();  // the blocked thread cannot be stopped
  }
  return out;
}

TEST(HostileLoad, EachEndsInAClearErrorAndReadsNothingElse) {
  ScopedWorkdir work;
  write_segment(work);
  ASSERT_FALSE(testing::Test::HasFatalFailure());
  const QString segment = work.file("seg.mp3");
  const QByteArray not_regular = "Ce n'est pas un fichier ordinaire : '";
  // The exit code and ffmpeg's own output may follow, so only this start is compared.
  const QByteArray decoding_failed = "Decoding failed. ffmpeg returned error code: ";

  // One file to load: make creates it at the given path and returns whether that worked.
  struct Case {
    const char* name;
    const char* file;
    std::function<bool(const QString&)> make;
    QByteArray message_start;
  };
  // Opening a FIFO for reading normally blocks until something opens it for writing, and nothing
  // here does.
  const auto fifo = [](const QString& path) {
    return mkfifo(QFile::encodeName(path).constData(), 0600) == 0;
  };
  // The link has an ordinary audio name but leads to a device whose data has no end, so reading up
  // to the end would not finish.
  const auto link_to = [](const char* target) {
    return [target](const QString& path) { return QFile::link(target, path); };
  };
  // The contents are captured by value, because the returned function runs long after the argument
  // is gone.
  const auto text = [](QByteArray contents) {
    return [contents](const QString& path) {
      QFile f(path);
      return f.open(QIODevice::WriteOnly) && f.write(contents) == contents.size();
    };
  };
  const Case cases[] = {
      {"FIFO named .wav", "x.wav", fifo, not_regular},
      {"FIFO named .mp3", "x.mp3", fifo, not_regular},
      {"character device named .wav", "zero.wav", link_to("/dev/zero"), not_regular},
      {"character device named .flac", "urandom.flac", link_to("/dev/urandom"), not_regular},
      {"playlist named .mp3", "list.mp3", text(playlist(segment, 1)), decoding_failed},
      {"playlist named .wav", "list.wav", text(playlist(segment, 1)), decoding_failed},
      {"playlist naming its segment relative to itself", "near.ogg", text(playlist("seg.mp3", 1)),
       decoding_failed},
      {"playlist repeating its segment", "loop.mp3", text(playlist(segment, 400)), decoding_failed},
      {"concatenation list named .wav", "concat.wav", text("ffconcat version 1.0\nfile 'seg.mp3'\n"),
       decoding_failed},
      {"concatenation list named .flac", "concat.flac", text("ffconcat version 1.0\nfile 'seg.mp3'\n"),
       decoding_failed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from reset state, so the null audio checked at its end speaks of this load
    // alone.
    reset_application_state();
    reset_window_state();
    const QString path = work.file(c.file);
    ASSERT_TRUE(c.make(path));
    const Outcome out = run_load(path);
    // The order matters as well: the message comes before the final failed result, and each comes
    // exactly once.
    EXPECT_EQ(out.signals_seen.join(" | ").toStdString(), "error | failed");
    EXPECT_TRUE(out.error.toUtf8().startsWith(c.message_start)) << out.error.toStdString();
    // A refusal of the file type has no variable part but the path, so here the whole message can
    // be compared.
    if (c.message_start == not_regular) {
      EXPECT_EQ(out.error, not_regular + path + "'");
    }
    EXPECT_EQ(app_state().audio.load(), nullptr);
  }
  // The segment itself loads: what was refused was the way to it.
  const Outcome direct = run_load(segment);
  EXPECT_EQ(direct.signals_seen.join(" | ").toStdString(), "ok");
}

// The loading worker's body, run on the test's thread so that an allocation
// of it can be made to fail.
class LoadOnThisThread : public AudioLoadWorker {
 public:
  using AudioLoadWorker::AudioLoadWorker;
  using AudioLoadWorker::run;
};

// Whichever allocation of a load fails, the window is told so in words, not
// with the exception's own text.
TEST(HostileLoad, OutOfMemoryIsReportedInWords) {
  ScopedWorkdir work;
  tone(4410, 44100).export_file(work.file("short.wav"));
  int memory_errors = 0;
  // Each round loads the same file again and makes a later allocation fail, from the first to the
  // thirtieth.
  for (long nth = 1; nth <= 30; ++nth) {
    SCOPED_TRACE("allocation " + std::to_string(nth) + " fails");
    LoadOnThisThread worker(work.file("short.wav"));
    QStringList seen;
    // The worker runs on this thread, so the default connection calls the lambda at once and no
    // event loop is needed.
    QObject::connect(&worker, &AudioLoadWorker::finished, &worker,
                     [&](bool ok) { seen << (ok ? "ok" : "failed"); });
    QObject::connect(&worker, &AudioLoadWorker::error, &worker, [&](const QString& m) { seen << m; });
    bool fired = false;
    {
      // The fault lives only around run(), so the strings and checks of the test itself are not
      // hit. Whether it fired has to be read before it goes out of scope.
      const AllocFault fault(nth);
      worker.run();
      fired = fault.failed();
    }
    // The load came through in spite of the fault, so there is no message to check. Any other
    // outcome must be the memory error below.
    if (seen == QStringList{"ok"}) continue;
    EXPECT_TRUE(fired);
    EXPECT_EQ(seen.join(" | ").toStdString(), "Mémoire insuffisante pour décoder le fichier | failed");
    ++memory_errors;
  }
  // Without this the test would pass even if every round had been skipped as a success.
  EXPECT_GT(memory_errors, 0);
}

// Loads through the real window, with its event loop and its list of active threads.
class HostileLoadInWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(copy_project_icons(work_.path()));
    reset_application_state();
    reset_window_state();
    set_theme_mode("dark");
    build_main_window();
  }
  void TearDown() override { cleanup_threads(); }

  // Starts a load and returns once its worker object has been destroyed, not merely finished. The
  // wait runs the event loop, so queued signals and deferred deletions are handled before the
  // caller looks at the labels.
  void load(const QString& path) {
    load_audio_file(path);
    // Taking the last element of an empty list is not allowed, so a load that started no worker
    // must stop here.
    ASSERT_FALSE(window_state().active_threads.isEmpty());
    QPointer<QThread> worker = window_state().active_threads.last();
    ASSERT_TRUE(QTest::qWaitFor([&] { return worker.isNull(); }, kTimeoutMs)) << path.toStdString();
  }

  ScopedWorkdir work_;
};

// A FIFO once blocked the loader for good, and the window, which waits for
// its workers when it closes, could then not be closed.
TEST_F(HostileLoadInWindow, FifoFailsAndTheWindowStillCloses) {
  const QString path = work_.file("x.wav");
  ASSERT_EQ(mkfifo(QFile::encodeName(path).constData(), 0600), 0);
  load(path);
  EXPECT_EQ(ui().file_label->text(), "Failed to load file");
  EXPECT_TRUE(window_state().active_threads.isEmpty());
  // TearDown calls this once more, so it has to bear being called twice.
  cleanup_threads();
}

TEST_F(HostileLoadInWindow, FileNamesAndMessagesAreShownAsPlainText) {
  // The tags are left open because a slash cannot stand in a file name. A label that guesses its
  // text format would take this name for rich text.
  const QString name = "<h1><font color=red>VIRUS DETECTED<br>.wav";
  tone(8000, 8000).export_file(work_.file(name));
  load(work_.file(name));
  Ui& u = ui();
  EXPECT_EQ(u.file_label->text(), "Fichier chargé: " + name);
  for (QLabel* label :
       {u.file_label, u.duration_label, u.channels_label, u.sample_rate_label, u.bit_depth_label})
    EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
}

}  // namespace
